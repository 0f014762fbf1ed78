#pragma once
// What the core asks of the floating ball over the game: show it after a login (with
// what a tap does), hide it at logout; what the message channel asks: a badge message. The environment's ball
// (env.shared<FloatingBallInterface>()) is a recording stand-in until the floating ball
// takes its place in create(). Main thread.

#include <functional>
#include <memory>

#include "platform/foundation/json.h"
#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
}

namespace sdk {

class FloatingBallInterface {
 public:
  // Receives a tap's payload (a page address, or null/blank for the user centre).
  using TapHandler = std::function<void(const platform::Json& payload)>;

  virtual ~FloatingBallInterface() = default;
  // Shows the ball at its saved (or default) place.
  virtual void showDefault() = 0;
  virtual void hide() = 0;
  virtual void setTapHandler(TapHandler handler) = 0;
  // Keeps a channel message for the badge (also while the ball is hidden); its type
  // shows or hides the badge dot.
  virtual void setBadgeMessage(const platform::Json& message) = 0;

  // The default: a FloatingBall.
  static std::unique_ptr<FloatingBallInterface> create(platform::Environment& env);
  static FloatingBallInterface& shared();
};

// Records "showDefault", "hide", "setTapHandler", "setBadgeMessage" [message]; tap()
// plays a tap.
class RecordingFloatingBall final : public FloatingBallInterface {
 public:
  void showDefault() override { recorder.record("showDefault"); }
  void hide() override { recorder.record("hide"); }
  void setTapHandler(TapHandler handler) override {
    handler_ = std::move(handler);
    recorder.record("setTapHandler");
  }
  void setBadgeMessage(const platform::Json& message) override { recorder.record("setBadgeMessage", message); }
  // Calls the tap handler (when one was set) with the payload.
  void tap(const platform::Json& payload) const {
    if (handler_) handler_(payload);
  }
  CallRecorder recorder;

 private:
  TapHandler handler_;
};

}  // namespace sdk
