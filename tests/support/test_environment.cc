/*
 * Gives each test its own temporary root folder, builds the platform environment on paths inside
 * it, and deletes the root once that environment is gone.
 */
#include "tests/support/test_environment.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace testing_support {

std::filesystem::path makeTempDir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

TestEnvironment::TestEnvironment(TestEnvironmentOptions options)
    : root_(makeTempDir()), keep_(options.keepContainer) {
  platform::EnvironmentOptions env;
  env.containerDir = root_ / "container";
  env.bundleDir = options.bundleDir.empty() ? root_ / "bundle" : options.bundleDir;
  std::error_code ec;
  std::filesystem::create_directories(env.bundleDir, ec);
  env.virtualTime = options.virtualTime;
  env.locale = std::move(options.locale);
  env_ = std::make_unique<platform::Environment>(std::move(env));
}

TestEnvironment::~TestEnvironment() {
  // The environment goes first, because its container lies under the folder removed next.
  env_.reset();
  if (!keep_) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

}  // namespace testing_support
