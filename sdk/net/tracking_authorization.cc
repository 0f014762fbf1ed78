/*
 * Runs the tracking authorization step as a chain of callbacks on the main loop. request() either
 * finishes at once or leads through an activation wait and a delay to showPrompt(), whose answer
 * goes to promptAnswered() and, if the status lags behind, to poll(). Each of these paths ends in
 * finish(), which hands the text to the completion. The callbacks are bound through anchor_, and
 * started_ lets only the first request in.
 */
#include "sdk/net/tracking_authorization.h"

#include "platform/foundation/device_facts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/tracking_manager.h"
#include "platform/uikit/application.h"
#include "sdk/log/logger.h"
#include "sdk/net/device_info.h"
#include "sdk/net/net_strings.h"

namespace sdk {

using platform::TrackingAuthorizationStatus;

std::unique_ptr<TrackingAuthorization> TrackingAuthorization::create(platform::Environment& env) {
  return std::make_unique<TrackingAuthorization>(env);
}

TrackingAuthorization::TrackingAuthorization(platform::Environment& env) : env_(env) {
  // The objects this one calls are made first, so they outlive it.
  env.shared<platform::Application>();
  env.shared<platform::TrackingManager>();
}

bool TrackingAuthorization::appIsActive() const {
  return env_.shared<platform::Application>().applicationState() == platform::ApplicationState::active;
}

std::string TrackingAuthorization::appStateText() const {
  return DeviceInfo::appStateText(env_.shared<platform::Application>().applicationState());
}

void TrackingAuthorization::request(Completion completion) {
  // started_ is not cleared again, so a completion passed here later is dropped without a call.
  if (started_) {
    if (running_) SDK_LOG(kLogLevelInfo, this, trackingAlreadyRunningLogFormat);
    return;
  }
  started_ = true;
  running_ = true;
  completion_ = std::move(completion);
  // Without tracking authorization there is no status to read; the text is asked for with
  // notDetermined as the input.
  if (!DeviceInfo::hasTrackingAuthorization()) {
    finish(DeviceInfo::trackingStatusText(TrackingAuthorizationStatus::notDetermined));
    return;
  }
  TrackingAuthorizationStatus status = env_.shared<platform::TrackingManager>().status();
  std::string text = DeviceInfo::trackingStatusText(status);
  SDK_LOG(kLogLevelInfo, this, trackingStatusLogFormat, text);
  if (status != TrackingAuthorizationStatus::notDetermined) {
    finish(text);
    return;
  }
  if (appIsActive()) {
    startActivationDelay();
  } else {
    SDK_LOG(kLogLevelInfo, this, trackingWaitLogFormat, appStateText());
    whenNextActive([this] { startActivationDelay(); });
  }
}

void TrackingAuthorization::whenNextActive(std::function<void()> then) {
  activation_ = platform::ScopedObserver(
      env_.notificationCenter(), platform::Application::didBecomeActiveNotification, nullptr,
      anchor_.bind([this, then = std::move(then)](const platform::Notification&) {
        // Runs once: the observer goes before the step it starts.
        auto step = then;
        // The step was copied out first because resetting the observer may destroy the closure
        // that holds it.
        activation_.reset();
        step();
      }));
}

void TrackingAuthorization::startActivationDelay() {
  delay_ = env_.mainLoop().scheduleTimer(kActivationDelaySeconds, false,
                                         anchor_.bind([this] { activationDelayElapsed(); }));
}

// The app may have left the foreground during the delay, so its state is read again. The next
// activation then leads straight to the prompt, not to another delay.
void TrackingAuthorization::activationDelayElapsed() {
  if (appIsActive()) {
    showPrompt();
  } else {
    SDK_LOG(kLogLevelInfo, this, trackingWaitLogFormat, appStateText());
    whenNextActive([this] { showPrompt(); });
  }
}

void TrackingAuthorization::showPrompt() {
  SDK_LOG(kLogLevelInfo, this, trackingPromptLogFormat, appStateText());
  env_.shared<platform::TrackingManager>().requestAuthorization(
      anchor_.bind([this](TrackingAuthorizationStatus answer) { promptAnswered(answer); }));
}

// The answer and the status are separate readings and may disagree for a while. An answer of
// denied with a status still undetermined starts the polling instead of being reported.
void TrackingAuthorization::promptAnswered(TrackingAuthorizationStatus answer) {
  TrackingAuthorizationStatus status = env_.shared<platform::TrackingManager>().status();
  std::string answerText = DeviceInfo::trackingStatusText(answer);
  SDK_LOG(kLogLevelInfo, this, trackingAnswerLogFormat, answerText, DeviceInfo::trackingStatusText(status));
  if (answer == TrackingAuthorizationStatus::authorized || status == TrackingAuthorizationStatus::authorized) {
    finish(answerText);
  } else if (status == TrackingAuthorizationStatus::notDetermined) {
    polls_ = 0;
    // The timer repeats until poll() cancels it; the first poll comes one interval after the
    // answer.
    pollTimer_ = env_.mainLoop().scheduleTimer(kPollIntervalSeconds, true, anchor_.bind([this] { poll(); }));
  } else {
    finish(answerText);
  }
}

void TrackingAuthorization::poll() {
  ++polls_;
  TrackingAuthorizationStatus status = env_.shared<platform::TrackingManager>().status();
  std::string text = DeviceInfo::trackingStatusText(status);
  SDK_LOG(kLogLevelInfo, this, trackingPollLogFormat, polls_, text);
  // A status that changes 3.5 s after the answer is seen by the fourth poll. One that stays open
  // is reported as undetermined by the tenth.
  if (status != TrackingAuthorizationStatus::notDetermined || polls_ >= kPollLimit) {
    // Cancelled before finish() runs the caller's code, so no further poll can report a second
    // time.
    pollTimer_.cancel();
    finish(text);
  }
}

void TrackingAuthorization::finish(const std::string& statusText) {
  running_ = false;
  // Moved out and cleared before the call, so the completion runs once and already finds
  // isRunning() false. The explicit null is needed because a moved-from std::function has an
  // unspecified value.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(statusText);
}

}  // namespace sdk
