#pragma once
// Test-only: a virtual-time environment with the built resource bundle, the application
// (a notched phone in portrait, active, one window scene), a visible key game window of
// the engine's window class, a UI driver and a log destination that keeps every message.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/uikit/window.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/log_destination.h"
#include "sdk/log/logger.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/sdk_screen_controller.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk::testing {

// Keeps the message of every record.
class UiLogCapture final : public LogDestination {
 public:
  explicit UiLogCapture(platform::Environment& env) : LogDestination(env, currentLogTexts()) {
    setMinLevel(0);
    setAsynchronous(false);
  }
  ~UiLogCapture() override { finishWriting(); }
  std::string write(const LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(std::string_view(record.message));
    return messages_.back();
  }
  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& m : messages_) out += m + "\n";
    return out;
  }
  // How many times `part` stands in the lines caught so far.
  int count(std::string_view part) const {
    const std::string text = all();
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

inline testing_support::TestEnvironmentOptions uiEnvironmentOptions(const std::string& language) {
  testing_support::TestEnvironmentOptions options;
  options.locale.preferredLanguages = {language};
  return options;
}

class UiFixture : public ::testing::Test {
 protected:
  explicit UiFixture(const std::string& language = "en-US") : testEnv(uiEnvironmentOptions(language)) {
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      ADD_FAILURE() << "the build has no resource bundle";
    } else {
      testing_support::writeTestBundle(env.bundleDir(), *files);
      state().setBundleName(files->bundleName);
    }
    log = std::make_shared<UiLogCapture>(env);
    Logger::addDestination(log);
    game = std::make_shared<platform::Window>(app.firstWindowScene());
    game->setClassName(UiStyle::shared().strings().engineWindowClassName());
    game->setBackgroundColor(platform::Color{0.13, 0.35, 0.22, 1});
    game->makeKeyAndVisible();
  }
  ~UiFixture() override { Logger::removeAllDestinations(); }

  platform::RunLoop& loop() { return env.mainLoop(); }
  double now() { return env.clock().now(); }
  SdkRuntimeState& state() { return env.shared<SdkRuntimeState>(); }
  WindowManager& manager() { return env.shared<WindowManager>(); }
  UiStyle& style() { return env.shared<UiStyle>(); }
  // Runs what the main queue holds (never moves time itself).
  void settle() { ui.settle(); }
  // Presents `screen`, with `delegate`, as the root of a new SDK navigation container, as
  // the router opens a screen, and lets it appear.
  std::shared_ptr<SdkNavigationController> presentInContainer(const std::shared_ptr<SdkScreenController>& screen,
                                                              std::weak_ptr<ScreenDelegate> delegate) {
    screen->setDelegate(std::move(delegate));
    auto container = std::make_shared<SdkNavigationController>();
    container->pushViewController(screen, false);
    manager().present(container);
    settle();
    return container;
  }

  testing_support::TestEnvironment testEnv;
  platform::Environment& env = testEnv.env();
  platform::Application& app = env.shared<platform::Application>();
  platform::UiDriver ui{app};
  std::shared_ptr<UiLogCapture> log;
  std::shared_ptr<platform::Window> game;
};

}  // namespace sdk::testing
