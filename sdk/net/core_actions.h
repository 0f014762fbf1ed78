#pragma once
// What the server operations ask of the SDK core: log the player out (a failed re-login
// that the server refused) and open one of the login-area screens (the guest-credentials
// screen, kind 7, after a guest quick login). The core installs its own implementation
// in the environment at start-up (env.install<CoreActions>(...)); until then, and in
// tests, the default only records what it was asked to do.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {
class Environment;
}

namespace sdk {

class CoreActions {
 public:
  // The screen kind of the guest-credentials screen.
  static constexpr std::int64_t kGuestCredentialsScreen = 7;

  virtual ~CoreActions() = default;

  // Logs the player out (the core's logout). Main thread.
  virtual void logout() = 0;
  // Opens a login-area screen of `kind` with `value` as its parameters. Main thread.
  virtual void openLoginAreaScreen(std::int64_t kind, const platform::Json& value) = 0;

  // The default: a RecordingCoreActions.
  static std::unique_ptr<CoreActions> create(platform::Environment& env);
  // The current environment's actions (created on first use); the process ends with a
  // message when there is no environment.
  static CoreActions& shared();
};

// Records every call in order; does nothing else.
class RecordingCoreActions final : public CoreActions {
 public:
  struct ScreenRequest {
    std::int64_t kind;
    platform::Json value;
  };

  void logout() override { ++logouts_; }
  void openLoginAreaScreen(std::int64_t kind, const platform::Json& value) override {
    screens_.push_back({kind, value});
  }

  int logoutCount() const { return logouts_; }
  const std::vector<ScreenRequest>& screenRequests() const { return screens_; }

 private:
  int logouts_ = 0;
  std::vector<ScreenRequest> screens_;
};

}  // namespace sdk
