// The process's web engine factory: the WebKitGTK module (webkit_gtk_module.h), opened on
// the first engine asked for. Until then the process has not loaded WebKit or GTK.

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/webkit/unavailable_web_engine.h"
#include "platform/webkit/web_view.h"
#include "platform/webkit/webkit_gtk_engine.h"
#include "platform/webkit/webkit_gtk_module.h"

namespace platform {
namespace {

// The module beside the library this function is in (lib/ in a build or an install, the
// bundle's Frameworks/); the bare name (the loader's search path) only when the library's
// own path cannot be told.
std::string modulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&modulePath), &info) != 0 && info.dli_fname && *info.dli_fname) {
    return (std::filesystem::path(info.dli_fname).parent_path() / kWebKitGtkModuleFile).string();
  }
  return kWebKitGtkModuleFile;
}

// Opens the module once per process; it stays loaded for good (GLib types it registers
// cannot be unregistered). Null, with the reason, when it cannot be opened or lacks its
// entry point.
std::once_flag moduleOnce;
std::atomic<void*> moduleHandle{nullptr};  // set once, under moduleOnce

WebKitGtkModuleEntry moduleEntry(std::string* reason) {
  static WebKitGtkModuleEntry entry = nullptr;
  static std::string failure;
  std::call_once(moduleOnce, [] {
    const std::string path = modulePath();
    // Only the module beside this library: no search path picks another one.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    moduleHandle = handle;
    if (!handle) {
      const char* why = ::dlerror();
      failure = why ? why : path;
    } else if (void* symbol = ::dlsym(handle, kWebKitGtkModuleEntryPoint)) {
      entry = reinterpret_cast<WebKitGtkModuleEntry>(symbol);
    } else {
      failure = path + ": no " + kWebKitGtkModuleEntryPoint;
    }
  });
  if (!entry) *reason = failure;
  return entry;
}

class ModuleWebEngineFactory : public WebEngineFactory {
 public:
  explicit ModuleWebEngineFactory(Environment& env) : env_(env) {}

  std::unique_ptr<WebEngine> makeEngine() override {
    if (!engines_) {
      std::string reason;
      if (WebKitGtkModuleEntry entry = moduleEntry(&reason)) {
        entry(&env_, &engines_);
      }
      if (!engines_) return makeUnavailableWebEngine(env_.mainLoop(), reason.empty() ? kWebKitGtkModuleFile : reason);
    }
    return engines_->makeEngine();
  }

 private:
  Environment& env_;
  std::unique_ptr<WebEngineFactory> engines_;  // the module's, made on the first engine
};

}  // namespace

std::unique_ptr<WebEngineFactory> WebEngineFactory::create(Environment& env) {
  return std::make_unique<ModuleWebEngineFactory>(env);
}

// Nothing made yet while the module has not been opened; it is not opened for this.
webkit_gtk::WebContextCounts webkit_gtk::webContextCounts() {
  WebContextCounts counts;
  void* handle = moduleHandle.load();
  if (!handle) return counts;
  using CountsEntry = void (*)(WebContextCounts*);
  if (void* symbol = ::dlsym(handle, kWebKitGtkModuleCountsEntryPoint))
    reinterpret_cast<CountsEntry>(symbol)(&counts);
  return counts;
}

}  // namespace platform
