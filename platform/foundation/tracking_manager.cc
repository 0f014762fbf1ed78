/*
 * Answers authorization requests from the environment's device facts, which hold the status
 * itself; the manager keeps the prompt state and the queued completions. A request made while the
 * status is undecided queues its completion and starts a one-shot timer. When that fires, the
 * status is set, scheduled or left alone, and then the whole queue gets the answer.
 */
#include "platform/foundation/tracking_manager.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace platform {

std::unique_ptr<TrackingManager> TrackingManager::create(Environment& env) {
  return std::make_unique<TrackingManager>(env);
}

TrackingManager::TrackingManager(Environment& env) : env_(env) {}

TrackingAuthorizationStatus TrackingManager::status() const { return env_.deviceFacts().trackingStatus; }

void TrackingManager::requestAuthorization(Completion completion) {
  if (!completion) completion = [](TrackingAuthorizationStatus) {};
  // While a prompt is up, a request joins the queue even if the status has been decided in the
  // meantime.
  if (!promptShowing_ && status() != TrackingAuthorizationStatus::notDetermined) {
    // Answered on a later turn, as the platform answers: never inside the call.
    env_.mainLoop().async([completion = std::move(completion), status = status()] { completion(status); });
    return;
  }
  waiting_.push_back(std::move(completion));
  if (promptShowing_) return;
  promptShowing_ = true;
  ++promptCount_;
  answerTimer_ = env_.mainLoop().scheduleTimer(env_.deviceFacts().trackingPrompt.answerAfterSeconds, false,
                                               [this] { answerPrompt(); });
}

void TrackingManager::answerPrompt() {
  promptShowing_ = false;
  const TrackingPromptBehaviour behaviour = env_.deviceFacts().trackingPrompt;
  if (behaviour.statusSettlesAfterSeconds) {
    // Zero or less settles the status before the completions run, so they already read the answer
    // from status().
    if (*behaviour.statusSettlesAfterSeconds <= 0) {
      env_.deviceFacts().trackingStatus = behaviour.answer;
    } else {
      settleTimer_ = env_.mainLoop().scheduleTimer(*behaviour.statusSettlesAfterSeconds, false,
                                                   [this, answer = behaviour.answer] {
                                                     env_.deviceFacts().trackingStatus = answer;
                                                   });
    }
  }
  // A completion may request again and append to waiting_; swapping first keeps the vector being
  // looped over unchanged.
  std::vector<Completion> waiting;
  waiting.swap(waiting_);
  for (auto& completion : waiting) completion(behaviour.answer);
}

}  // namespace platform
