// Leak checking in sanitizer builds of the simulator: the app's suppressions
// (cmake/sanitizer_options.cc, taken in under another name) and the window system's.
// SDL connects to the session bus, and libdbus keeps its connection data for the life of
// the process unless dbus_shutdown runs, which SDL 2.26 does not call.

#include <string>

#define __lsan_default_suppressions gs_app_lsan_suppressions
#include "cmake/sanitizer_options.cc"
#undef __lsan_default_suppressions

extern "C" const char* __lsan_default_suppressions() {
  static const std::string all = std::string(gs_app_lsan_suppressions()) + "leak:libdbus-1.so\n";
  return all.c_str();
}
