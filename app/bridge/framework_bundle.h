#pragma once
// A framework folder of the app bundle whose binary is loaded at run time (the engine):
// its Info dictionary names the binary; loading opens it into the process, which keeps it
// for good; the principal class comes from the binary's one exported entry point.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/bundle.h"

namespace app {

class FrameworkBundle {
 public:
  // The main bundle's folder: the executable's own (as the environment will take it).
  static std::filesystem::path mainBundlePath();
  // The bundle at `path`; nullopt when the path is not a folder.
  static std::optional<FrameworkBundle> bundleWithPath(const std::filesystem::path& path);

  const std::filesystem::path& bundlePath() const { return info_.path(); }
  // The binary: the Info dictionary's "CFBundleExecutable", else the folder's name less
  // its extension ("UnityFramework.framework" -> "UnityFramework").
  std::filesystem::path executablePath() const;

  // Whether the binary is in the process already (loaded by anyone).
  bool isLoaded() const;
  // Opens the binary (it stays for the life of the process). False, with the reason in
  // loadError(), when it cannot be opened.
  bool load();
  // The principal class the binary's entry point answers; loads first when needed. Null,
  // with the reason in loadError(), when the binary cannot be loaded, has no entry point,
  // or the entry point answers none. Cast it to the class type the framework documents.
  const void* principalClass();
  const std::string& loadError() const { return error_; }

 private:
  explicit FrameworkBundle(const std::filesystem::path& path) : info_(path) {}

  platform::Bundle info_;
  void* handle_ = nullptr;
  std::string error_;
};

// Loads the engine framework of the main bundle and runs the engine with these arguments
// (they must outlive the run); `executeHeader` is the calling executable's ELF header.
// Returns 0 after the run, or 1 with the reason on standard error (under `program`'s name)
// when the framework cannot be loaded or gives no engine.
int runGameEngine(const char* program, const void* executeHeader, int argc, char** argv);

}  // namespace app
