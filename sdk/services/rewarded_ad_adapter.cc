/*
 * Drives one AppLovin rewarded ad from initialisation to the answer of each show. start passes the
 * consent settings and, once the client is initialised, attaches this object as the ad's delegate
 * and loads the first ad. The delegate calls then steer the rest: a failed load sets the retry
 * timer, and the end of a display loads the next ad. Display results meet in answer, which owns
 * the rule that a kept completion runs once, whichever of reward, hide, failure or new show comes
 * first.
 */
#include "sdk/services/rewarded_ad_adapter.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/device_facts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/services/services_strings.h"

namespace sdk {
namespace {

// The environment's one adapter, kept in a slot of its own.
struct RewardedAdSlot {
  static std::unique_ptr<RewardedAdSlot> create(platform::Environment& env) {
    auto slot = std::make_unique<RewardedAdSlot>();
    // The adapter must be owned by a shared_ptr: start hands out weak_from_this(), which would be
    // empty for an object owned in another way.
    slot->adapter = std::make_shared<RewardedAdAdapter>(env);
    return slot;
  }
  std::shared_ptr<RewardedAdAdapter> adapter;
};

const ServicesStrings& strings(platform::Environment& env) {
  return env.shared<SdkRuntimeState>().strings().view<ServicesStrings>();
}

}  // namespace

RewardedAdAdapter::RewardedAdAdapter(platform::Environment& env) : env_(env) {}

RewardedAdAdapter::~RewardedAdAdapter() {
  retry_.cancel();
  hiddenGrace_.cancel();
}

std::shared_ptr<RewardedAdAdapter> RewardedAdAdapter::shared() {
  return sharedOfCurrentEnvironment<RewardedAdSlot>("RewardedAdAdapter").adapter;
}

const DynamicClass& RewardedAdAdapter::describe() {
  static const DynamicClass cls(
      "RewardedAdAdapter",
      {classMethod("shared", [] { return RewardedAdAdapter::shared(); }),
       method("start:adUnitId:testDeviceIds:", &RewardedAdAdapter::start),
       method("show:completion:", &RewardedAdAdapter::show), method("version", &RewardedAdAdapter::version)});
  return cls;
}

std::string RewardedAdAdapter::version() const { return env_.shared<platform::AppLovinClient>().version(); }

void RewardedAdAdapter::start(const std::string& sdkKey, const std::string& adUnitId,
                              const platform::Json& testDeviceIds) {
  const std::string& metaName = strings(env_).metaAdSettingsClassName();
  // The Meta settings are reached by class name, so an empty name or an unregistered class skips
  // them without an error. They are set before the client is initialised below.
  if (const DynamicClass* meta = metaName.empty() ? nullptr : env_.shared<ClassRegistry>().find(metaName)) {
    invoke(meta, "setDataProcessingOptions:", platform::Json::array());
    invoke(meta, "setAdvertiserTrackingEnabled:", true);
  }
  platform::AppLovinInitConfiguration configuration;
  configuration.sdkKey = sdkKey;
  configuration.mediationProvider = "max";
  // Null or another non-list leaves the configuration's test devices untouched; entries that are
  // not text are skipped.
  if (testDeviceIds.is_array()) {
    std::vector<std::string> ids;
    for (const platform::Json& id : testDeviceIds)
      if (id.is_string()) ids.push_back(id.get<std::string>());
    configuration.testDeviceAdvertisingIds = std::move(ids);
  }
  platform::Application* app = platform::Application::current();
  // On system version 13 consent counts as given; from 14 on only the authorized tracking status
  // gives it. Without an application object the status decides as well.
  const bool beforeTrackingPrompt = app && !app->device().systemVersionAtLeast(14);
  configuration.hasUserConsent =
      beforeTrackingPrompt || env_.deviceFacts().trackingStatus == platform::TrackingAuthorizationStatus::authorized;
  platform::AppLovinClient& client = env_.shared<platform::AppLovinClient>();
  // Captures the unit id by value, because the caller's string may be gone when initialisation
  // finishes.
  client.initialize(configuration, anchor_.bind([this, adUnitId] {
    rewardedAd_ = env_.shared<platform::AppLovinClient>().sharedRewardedAd(adUnitId);
    // The delegate is set before the load, so that the first load's result reaches didLoad or
    // didFailToLoad.
    rewardedAd_->setDelegate(weak_from_this());
    load();
  }));
}

void RewardedAdAdapter::load() {
  // There is no ad object until initialisation has finished; a load before that does nothing.
  if (rewardedAd_) rewardedAd_->load();
}

void RewardedAdAdapter::show(const std::string& customData, std::function<void(bool)> completion) {
  // A show that replaces one still unanswered answers that one first: every caller hears
  // once.
  answer(false);
  customData_ = customData;
  completion_ = std::move(completion);
  if (rewardedAd_ && rewardedAd_->isReady()) {
    rewardedAd_->show(std::nullopt, customData_);
    return;
  }
  SDK_LOG(kLogLevelWarning, this, adNotReadyLogFormat);
  // The request is not kept for later: an ad that finishes loading afterwards is not shown for it.
  answer(false);
}

void RewardedAdAdapter::answer(bool rewarded) {
  // Stops the timer of a finished display, which could otherwise answer false to the completion of
  // the next show.
  hiddenGrace_.cancel();
  if (!completion_) return;
  // Moved out and cleared before it runs, so the completion may call show again and its new
  // completion stays in place.
  std::function<void(bool)> completion = std::move(completion_);
  completion_ = nullptr;
  completion(rewarded);
}

void RewardedAdAdapter::didLoad() { loadRetries_ = 0; }

void RewardedAdAdapter::didFailToLoad(const std::string&, const platform::Error&) {
  ++loadRetries_;
  // The counter is already raised: the first failure waits 2^1 = 2 seconds, the fifth 32, the
  // sixth and later ones 64.
  const double delay = std::pow(2.0, std::min(loadRetries_, 6));
  SDK_LOG(kLogLevelWarning, this, adLoadFailedLogFormat, loadRetries_, delay);
  retry_.cancel();
  retry_ = env_.mainLoop().after(delay, anchor_.bind([this] { load(); }));
}

void RewardedAdAdapter::didHide() {
  load();
  // No completion is left when the reward came before the hide, so no grace timer is needed.
  if (!completion_) return;
  const double grace = strings(env_).adHiddenRewardGraceSeconds();
  hiddenGrace_.cancel();
  // A grace of zero or less falls back to 1 second. A reward within that time answers true and
  // cancels this timer.
  hiddenGrace_ = env_.mainLoop().after(grace > 0 ? grace : 1.0, anchor_.bind([this] { answer(false); }));
}

void RewardedAdAdapter::didFailToDisplay(const platform::Error&) {
  // The next load is requested before the completion runs, so a caller that reacts by calling show
  // finds it already under way.
  load();
  answer(false);
}

void RewardedAdAdapter::didRewardUser() { answer(true); }

}  // namespace sdk
