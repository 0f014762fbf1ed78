#pragma once
// A fresh world for one test: a temporary app container (removed afterwards), virtual
// time, and the default device locale. Tests that need a bundle point bundleDir at one.

#include <filesystem>
#include <memory>

#include "platform/foundation/environment.h"

namespace testing_support {

struct TestEnvironmentOptions {
  bool virtualTime = true;
  std::filesystem::path bundleDir;  // empty: an empty temporary folder
  platform::LocaleSettings locale;
  // Keep the container after the test (for debugging a failure).
  bool keepContainer = false;
};

class TestEnvironment {
 public:
  TestEnvironment() : TestEnvironment(TestEnvironmentOptions{}) {}
  explicit TestEnvironment(TestEnvironmentOptions options);
  ~TestEnvironment();

  platform::Environment& env() { return *env_; }
  platform::Environment* operator->() { return env_.get(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  bool keep_;
  std::unique_ptr<platform::Environment> env_;
};

// A new, empty temporary directory (mkdtemp under TMPDIR).
std::filesystem::path makeTempDir(const char* prefix = "gs-test-");

// A fresh temporary folder (makeTempDir), removed with everything in it when this goes.
struct ScopedTempDir {
  explicit ScopedTempDir(const char* prefix = "gs-test-") : path(makeTempDir(prefix)) {}
  ~ScopedTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace testing_support
