/*
 * Finds a framework folder, opens its binary with the dynamic loader and runs the engine that its
 * entry point hands out. runGameEngine drives the whole path: folder check, load, principal class,
 * engine instance, run. A failing step leaves its text in error_ or passes a reason straight to
 * the message, and the caller gets 1. handle_ stays set after a successful load, so later load()
 * calls return at once.
 */
#include "app/bridge/framework_bundle.h"

#include <dlfcn.h>

#include <cstdio>

#include <system_error>

#include "host/engine/unity_framework.h"

namespace app {

std::filesystem::path FrameworkBundle::mainBundlePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::optional<FrameworkBundle> FrameworkBundle::bundleWithPath(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return FrameworkBundle(path);
}

std::filesystem::path FrameworkBundle::executablePath() const {
  const platform::Json& info = info_.infoDictionary();
  // filename() keeps only the last component, so a value of "a/b/Engine" still names Engine
  // directly inside the bundle folder.
  if (auto it = info.find("CFBundleExecutable"); it != info.end() && it->is_string() && !it->get<std::string>().empty())
    return bundlePath() / std::filesystem::path(it->get<std::string>()).filename();
  return bundlePath() / bundlePath().stem();
}

bool FrameworkBundle::isLoaded() const {
  if (handle_) return true;
  // RTLD_NOLOAD yields a handle only when the binary is already resident. That handle adds a
  // reference, which the dlclose below gives back, so asking does not change the count.
  void* handle = ::dlopen(executablePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

bool FrameworkBundle::load() {
  if (handle_) return true;
  std::filesystem::path binary = executablePath();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(binary, ec)) {
    error_ = "its binary " + binary.string() + " is missing";
    return false;
  }
  handle_ = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle_) {
    // dlerror() may return null and clears its message once read, so it is called once and the
    // result kept.
    const char* reason = ::dlerror();
    error_ = reason ? reason : "the binary could not be opened";
    return false;
  }
  error_.clear();
  return true;
}

const void* FrameworkBundle::principalClass() {
  if (!load()) return nullptr;
  std::string entry(host::kPrincipalClassEntryPoint);
  ::dlerror();
  void* symbol = ::dlsym(handle_, entry.c_str());
  if (!symbol) {
    error_ = "its binary exports no " + entry;
    return nullptr;
  }
  using EntryPoint = const void* (*)();
  const void* principal = reinterpret_cast<EntryPoint>(symbol)();
  if (!principal) error_ = entry + " answered no class";
  return principal;
}

int runGameEngine(const char* program, const void* executeHeader, int argc, char** argv) {
  std::string path = FrameworkBundle::mainBundlePath().string() + "/Frameworks/UnityFramework.framework";
  auto cannotStart = [&](const std::string& reason) {
    std::fprintf(stderr, "%s: cannot load the game engine framework %s: %s\n", program, path.c_str(), reason.c_str());
    return 1;
  };
  auto bundle = FrameworkBundle::bundleWithPath(path);
  if (!bundle) return cannotStart("no such folder");
  // The result can be ignored: principalClass() calls load() itself, which retries after a failure
  // and takes a handle of its own when someone else loaded the binary.
  if (!bundle->isLoaded()) bundle->load();
  auto* principal = static_cast<const host::UnityFrameworkClass*>(bundle->principalClass());
  if (!principal) return cannotStart(bundle->loadError());
  host::UnityFramework* engine = principal->getInstance();
  if (!engine) return cannotStart("its principal class gave no engine object");
  if (!engine->appController()) engine->setExecuteHeader(executeHeader);
  engine->runUIApplicationMainWithArgc(argc, argv);
  return 0;
}

}  // namespace app
