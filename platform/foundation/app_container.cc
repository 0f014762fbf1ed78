/*
 * Derives the standard folders of the app's container from an environment. Home, Documents and tmp
 * are built from containerDir() and pass through ensured(), which creates them before the path is
 * returned.
 */
#include "platform/foundation/app_container.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"

namespace platform {
namespace {

// Created 0700, as every folder of the container.
std::filesystem::path ensured(std::filesystem::path dir) {
  createPrivateFolders(dir);
  return dir;
}

}  // namespace

std::filesystem::path homeDirectory(const Environment& env) { return ensured(env.containerDir()); }
// Library and Caches come from the environment's own accessors and do not pass through ensured().
std::filesystem::path libraryDirectory(const Environment& env) { return env.libraryDir(); }
std::filesystem::path cachesDirectory(const Environment& env) { return env.cachesDir(); }
std::filesystem::path documentsDirectory(const Environment& env) {
  return ensured(env.containerDir() / "Documents");
}
std::filesystem::path temporaryDirectory(const Environment& env) {
  return ensured(env.containerDir() / "tmp");
}

}  // namespace platform
