#pragma once
// The WebKitGTK engine lives in a module of its own (libplatform_webkit_gtk.so, beside
// libplatform_webkit.so), opened on the first web engine a process asks for: a process
// that never shows a page never loads WebKit, GTK and the hundred-odd libraries they
// bring, which would cost every start tens of milliseconds in the dynamic loader alone.
// The module answers one C entry point; this header names it for both sides.

#include <memory>

namespace platform {

class Environment;
class WebEngineFactory;

// The module's file name, looked for in the folder of the library that opens it.
inline constexpr const char* kWebKitGtkModuleFile = "libplatform_webkit_gtk.so";
// The entry point: sets `*out` to a new factory on `env` (never null). C linkage for the
// lookup; both sides share one C++ runtime, so the factory is handed over owned.
inline constexpr const char* kWebKitGtkModuleEntryPoint = "gs_webkit_gtk_engine_factory";
using WebKitGtkModuleEntry = void (*)(Environment* env, std::unique_ptr<WebEngineFactory>* out);
// The second one: the web context counts (webkit_gtk_engine.h), for the tests and the
// benchmark.
inline constexpr const char* kWebKitGtkModuleCountsEntryPoint = "gs_webkit_gtk_context_counts";

}  // namespace platform
