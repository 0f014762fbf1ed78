#pragma once
// The system's app-tracking authorization (the platform's tracking manager): the status
// the device holds, and the prompt that asks the player, answered as the device facts'
// TrackingPromptBehaviour says. One per environment (env.shared<TrackingManager>()).
// Main thread only; completions run on the main run loop, never inside the call.

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/device_facts.h"
#include "platform/foundation/timer.h"

namespace platform {

class Environment;

class TrackingManager {
 public:
  using Completion = std::function<void(TrackingAuthorizationStatus)>;

  static std::unique_ptr<TrackingManager> create(Environment& env);
  explicit TrackingManager(Environment& env);
  TrackingManager(const TrackingManager&) = delete;
  TrackingManager& operator=(const TrackingManager&) = delete;

  // The status the device holds now (env.deviceFacts().trackingStatus).
  TrackingAuthorizationStatus status() const;

  // While the status is not determined: shows the prompt (one prompt at a time; a call
  // while it is up waits for the same answer), and calls back with the player's answer.
  // The status takes the answer when the behaviour says it settles (possibly after the
  // completion ran). Otherwise calls back with the current status without a prompt.
  void requestAuthorization(Completion completion);

  // Prompts shown so far, and whether one is up now.
  int promptCount() const { return promptCount_; }
  bool isPromptShowing() const { return promptShowing_; }

 private:
  void answerPrompt();

  Environment& env_;
  int promptCount_ = 0;
  bool promptShowing_ = false;
  std::vector<Completion> waiting_;
  Timer answerTimer_;
  Timer settleTimer_;
};

}  // namespace platform
