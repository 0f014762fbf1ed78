#include "platform/foundation/app_container.h"

#include <system_error>

#include "platform/foundation/environment.h"

namespace platform {
namespace {

std::filesystem::path ensured(std::filesystem::path dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace

std::filesystem::path homeDirectory(const Environment& env) { return ensured(env.containerDir()); }
std::filesystem::path libraryDirectory(const Environment& env) { return env.libraryDir(); }
std::filesystem::path cachesDirectory(const Environment& env) { return env.cachesDir(); }
std::filesystem::path documentsDirectory(const Environment& env) {
  return ensured(env.containerDir() / "Documents");
}
std::filesystem::path temporaryDirectory(const Environment& env) {
  return ensured(env.containerDir() / "tmp");
}

}  // namespace platform
