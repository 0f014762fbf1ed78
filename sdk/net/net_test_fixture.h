#pragma once
// Test-only: a virtual-time environment with the built resource bundle, a fake URL
// session in place of the real one, and a log destination that keeps every message.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session_fake.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/log_destination.h"
#include "sdk/log/capturing_log_destination.h"
#include "sdk/log/logger.h"
#include "sdk/net/alert_presenter.h"
#include "sdk/net/api_client.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/current_account_source.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}
inline std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An answer body as the server sends it: encoded JSON.
inline std::vector<std::uint8_t> encodedAnswer(const platform::Json& answer) {
  auto encoded = BodyCodec::encode(bytesOf(platform::toJsonText(answer)));
  EXPECT_TRUE(encoded.has_value());
  return encoded.value_or(std::vector<std::uint8_t>{});
}
inline platform::FakeAnswer answerWith(const platform::Json& answer) {
  return platform::FakeAnswer::http(200, encodedAnswer(answer));
}
// The request object a wire body carries.
inline platform::Json decodedBody(const platform::UrlRequest& request) {
  auto json = BodyCodec::decode(request.body);
  if (!json) return nullptr;
  return platform::parseJson(std::span<const std::uint8_t>(*json)).value_or(platform::Json());
}

// What reached an operation's callbacks, in order.
struct Outcome {
  std::vector<platform::Json> answers;
  std::vector<std::optional<platform::Error>> errors;
  std::vector<std::string> events;

  ApiClient::Success success() {
    return [this](const platform::Json& answer) {
      events.push_back("success");
      answers.push_back(answer);
    };
  }
  ApiClient::Failure failure() {
    return [this](const std::optional<platform::Error>& error) {
      events.push_back("failure");
      errors.push_back(error);
    };
  }
  std::size_t calls() const { return events.size(); }
};

class NetFixture : public ::testing::Test {
 protected:
  NetFixture() {
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      ADD_FAILURE() << "the build has no resource bundle";
      return;
    }
    testing_support::writeTestBundle(env->bundleDir(), *files);
    env->shared<SdkRuntimeState>().setBundleName(files->bundleName);
    auto fake = std::make_unique<platform::FakeUrlSession>();
    session = fake.get();
    env->install<platform::UrlSession>(std::move(fake));
    log = std::make_shared<CapturingLogDestination>(env.env());
    Logger::addDestination(log);
  }
  ~NetFixture() override { Logger::removeAllDestinations(); }

  platform::RunLoop& loop() { return env->mainLoop(); }
  SdkRuntimeState& state() { return env->shared<SdkRuntimeState>(); }
  const StringTable& strings() { return state().strings(); }
  RecordingAlertPresenter& alerts() { return dynamic_cast<RecordingAlertPresenter&>(env->shared<AlertPresenter>()); }
  FixedCurrentAccountSource& accounts() {
    return dynamic_cast<FixedCurrentAccountSource&>(env->shared<CurrentAccountSource>());
  }

  // Runs main-queue tasks until `done` holds (a real-time bound of 5 s).
  bool waitFor(const std::function<bool()>& done) { return loop().runUntil(done, 5.0); }
  // Waits until a retry timer is pending (the failed attempt was handled).
  bool waitForRetryTimer() {
    return waitFor([this] { return loop().nextTimerDelay().has_value(); });
  }

  testing_support::TestEnvironment env;
  platform::FakeUrlSession* session = nullptr;
  std::shared_ptr<CapturingLogDestination> log;
};

}  // namespace sdk::testing
