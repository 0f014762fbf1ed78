#pragma once
// Test-only: a virtual-time world for the device information and the account store: the
// built resource bundle inside a main bundle with a given Info dictionary, a path monitor
// the test drives, and a log destination that keeps every message.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/device_facts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/path_monitor_fake.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/log_destination.h"
#include "sdk/log/capturing_log_destination.h"
#include "sdk/log/logger.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk::testing {

// The main bundle's Info dictionary of a DeviceWorld unless a test gives its own.
inline platform::Json defaultTestInfo() {
  return platform::Json{{"CFBundleIdentifier", "com.example.game"},
                        {"CFBundleName", "Game"},
                        {"CFBundleDisplayName", "Game Shown"},
                        {"CFBundleShortVersionString", "2.3.4"}};
}

struct DeviceWorldOptions {
  platform::Json info = defaultTestInfo();
  platform::LocaleSettings locale;
  // The path the monitor reports first.
  platform::NetworkPath path = platform::NetworkPath::wifi();
};

class DeviceWorld {
 public:
  explicit DeviceWorld(DeviceWorldOptions options = {}) : env_(environmentOptions(options)) {
    testing_support::writeTestFile(env_->bundleDir() / "Info.json", platform::toJsonText(options.info));
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      ADD_FAILURE() << "the build has no resource bundle";
      return;
    }
    testing_support::writeTestBundle(env_->bundleDir(), *files);
    env_->shared<SdkRuntimeState>().setBundleName(files->bundleName);
    auto monitor = std::make_unique<platform::FakePathMonitor>(options.path);
    monitor_ = monitor.get();
    env_->install<platform::PathMonitor>(std::move(monitor));
    log_ = std::make_shared<CapturingLogDestination>(env_.env());
    Logger::addDestination(log_);
  }
  ~DeviceWorld() { Logger::removeAllDestinations(); }

  platform::Environment& env() { return env_.env(); }
  platform::RunLoop& loop() { return env_->mainLoop(); }
  platform::DeviceFacts& facts() { return env_->deviceFacts(); }
  platform::FakePathMonitor& monitor() { return *monitor_; }
  SdkRuntimeState& state() { return env_->shared<SdkRuntimeState>(); }
  const StringTable& strings() { return state().strings(); }
  CapturingLogDestination& log() { return *log_; }

 private:
  static testing_support::TestEnvironmentOptions environmentOptions(const DeviceWorldOptions& options) {
    testing_support::TestEnvironmentOptions o;
    o.locale = options.locale;
    return o;
  }

  testing_support::TestEnvironment env_;
  platform::FakePathMonitor* monitor_ = nullptr;
  std::shared_ptr<CapturingLogDestination> log_;
};

}  // namespace sdk::testing
