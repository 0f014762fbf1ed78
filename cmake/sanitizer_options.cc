// Leak checking in sanitizer builds, linked into every test binary (see gs_test_binary)
// and into the app's executable: the toolkit's text engine keeps one font map
// (fontconfig, Pango, Cairo, HarfBuzz and GLib caches) for the life of the process on
// purpose; those are not leaks of ours. So do the web engine's libraries (JavaScriptCore's
// process-wide heap, the D-Bus connection GTK opens), which a binary with a real web view
// loads. A binary that never draws text or shows a page simply never matches these.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libdbus-1.so\n";
}

// An undefined-behaviour report with the stack that led to it, so a rare one seen in a
// busy run can be told where it came from.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
