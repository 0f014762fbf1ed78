#pragma once
// The sample game that runs inside the engine: it plays a script against the host game
// framework's agent (the bridge calls a real game makes), acts on what the SDK shows
// (taps, typing, screenshots) and writes every result the game receives through the
// result channel, one JSON line each, to its own output. Script steps are in
// game_script.h; besides the channel's results it writes:
//   {"event":"initUrl","value":...}   {"event":"openUrl","url":...,"handled":bool}
//   {"event":"orientations","mask":N} {"event":"texts","texts":[...]}
//   {"event":"screenshot","path":...} {"event":"scriptDone"}
//   {"event":"broadcast","name":...,"object":...,"t":...}
//   {"event":"window","t":...,"texts":[...]}
//   {"event":"storeTransaction","product":...,"state":N,"id":...,"applicationUsername":...,
//    "error":CODE}                   (after store-pay; id, applicationUsername and error
//                                     only when the transaction has them)
//   {"event":"pay","orderId":...,"productId":...,"amount":N}          (buy)
//   {"event":"webPay","url":...,"status":N}                           (web-pay)
//   {"event":"error","line":N,"step":...,"message":...}
// A step that fails (nothing to tap, a wait that runs out, a screenshot that cannot be
// written) writes the error line and ends the app through its exit path with
// kScriptFailedStatus. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "host/engine/game_script.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"

namespace platform {
class View;
}  // namespace platform

namespace host {

class AppController;
class GameOutput;

class SampleGame {
 public:
  static constexpr int kScriptFailedStatus = 2;
  static constexpr double kDefaultWaitLimit = 30;
  // How often a wait looks again.
  static constexpr double kPollInterval = 0.02;
  // The identifiers the SDK gives the views the payment steps tap: the channel screen's
  // pay button, and the two buttons of the web payment's confirmation alert.
  static constexpr const char* kPayButtonId = "payButton";
  static constexpr const char* kWebPayNotPaidButtonId = "webPayNotPaidButton";
  static constexpr const char* kWebPayPaidButtonId = "webPayPaidButton";
  // The pay JSON members a `buy` step sends besides the product's description.
  static constexpr const char* kBuyZoneId = "1";
  static constexpr const char* kBuyRoleId = "role-1";
  static constexpr const char* kBuyRoleName = "Hero";
  static constexpr const char* kBuyRoleLevel = "1";

  // The controller and the output must outlive the game.
  SampleGame(AppController& controller, GameScript script, GameOutput& output);
  ~SampleGame();
  SampleGame(const SampleGame&) = delete;
  SampleGame& operator=(const SampleGame&) = delete;

  // Starts listening to the result channel and runs the first step on the next turn of
  // the run loop.
  void start();
  // True once the script has ended: every step ran, one failed, or it quit.
  bool finished() const { return stopped_; }

 private:
  void scheduleNext();
  void runNext();
  // Runs one step; false when it waits (it calls scheduleNext itself when done).
  bool run(const GameStep& step);
  void fail(const GameStep& step, const std::string& message);
  // Polls `done` until it holds, then runs `then` (false: it failed the script) and the
  // next step; fails the script after `limit` seconds.
  void waitUntil(const GameStep& step, double limit, std::function<bool()> done, std::string what,
                 std::function<bool()> then = {});
  // Runs the check of the wait under way, if any, now (it also runs at every poll).
  void checkPendingWait();
  bool textOnScreen(const std::string& text) const;
  // The view whose identifier, else shown text, is `target`; null when none is shown.
  std::shared_ptr<platform::View> findTarget(const std::string& target) const;
  // Runs `action` on the target once a tap would reach it; false when it waits or failed.
  bool whenHittable(const GameStep& step, const std::string& target, std::function<bool(platform::View&)> action);
  double elapsed() const;
  void windowBecameKey(const void* window);
  // The store steps.
  bool storePay(const GameStep& step);
  bool storeSheet(const GameStep& step);
  // The payment steps.
  bool buy(const GameStep& step);
  bool chooseChannel(const GameStep& step);
  bool webConfirm(const GameStep& step);
  bool webPay(const GameStep& step);
  // Waits for `target` to show, taps it once it takes touches, and waits until it is gone.
  bool tapWhenShownThenGone(const GameStep& step, const std::string& target, const std::string& what);

  AppController& controller_;
  GameScript script_;
  GameOutput& output_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
  double waitLimit_ = kDefaultWaitLimit;
  // Results received and taken by wait-for, by channel kind.
  std::array<int, 3> received_{};
  std::array<int, 3> taken_{};
  platform::Timer timer_;
  std::shared_ptr<std::function<void()>> pendingCheck_;
  double startTime_ = 0;
  // Every broadcast since start(), shared with the observer (which may run on any thread).
  struct BroadcastLog;
  std::shared_ptr<BroadcastLog> broadcasts_;
  platform::ScopedObserver broadcastObserver_;
  platform::ScopedObserver keyWindowObserver_;
  bool watchingWindows_ = false;
  // Watches the store's payment queue once the script bought something (store-pay).
  class StoreWatcher;
  std::shared_ptr<StoreWatcher> storeWatcher_;
  // Numbers the game orders of `buy` steps.
  int buys_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
