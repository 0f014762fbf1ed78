#pragma once
// The one-time app-tracking authorization step of the start-up. The first request reads
// the status: a decided status (or a system without tracking authorization) answers at
// once. An undetermined one waits until the app is active (from the request when it is
// active already, else from its next activation), then 6 seconds more; if the app is
// active then the system prompt is shown, otherwise the prompt waits for the next
// activation. The prompt's answer is reported at once when it or the status is
// "authorized"; while the status still reads "not determined" it is polled every second,
// up to 10 times, and its text is reported when it changes (or after the tenth poll);
// any other answer is reported as it is.
//
// One per environment (env.shared<TrackingAuthorization>()), so once per process: a
// request while the first one runs is logged and ignored, and any later request does
// nothing; neither calls back. Main thread; the prompt's answer, the timers and the
// activation broadcasts all run on the main queue, and destroying the object cancels them.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"

namespace platform {
class Environment;
enum class TrackingAuthorizationStatus : int;
}  // namespace platform

namespace sdk {

class TrackingAuthorization {
 public:
  using Completion = std::function<void(const std::string& statusText)>;

  static constexpr double kActivationDelaySeconds = 6;
  static constexpr double kPollIntervalSeconds = 1;
  static constexpr int kPollLimit = 10;

  static std::unique_ptr<TrackingAuthorization> create(platform::Environment& env);
  explicit TrackingAuthorization(platform::Environment& env);
  TrackingAuthorization(const TrackingAuthorization&) = delete;
  TrackingAuthorization& operator=(const TrackingAuthorization&) = delete;

  void request(Completion completion);

  // The first request was made / is still waiting for its answer.
  bool hasStarted() const { return started_; }
  bool isRunning() const { return running_; }

 private:
  bool appIsActive() const;
  std::string appStateText() const;
  void whenNextActive(std::function<void()> then);
  void startActivationDelay();
  void activationDelayElapsed();
  void showPrompt();
  void promptAnswered(platform::TrackingAuthorizationStatus answer);
  void poll();
  void finish(const std::string& statusText);

  platform::Environment& env_;
  bool started_ = false;
  bool running_ = false;
  Completion completion_;
  platform::ScopedObserver activation_;
  platform::Timer delay_;
  platform::Timer pollTimer_;
  int polls_ = 0;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
