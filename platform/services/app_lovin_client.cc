/*
 * Records initialisation, load, show and Meta settings calls in the environment's ServiceCallLog
 * and plays back the outcomes set in the client's knobs. The client keeps one ad object per ad
 * unit, and each ad reads the knobs through its reference to the client. State changes and
 * delegate events are posted to the main loop, so a load takes effect after the loop has run.
 */
#include "platform/services/app_lovin_client.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "AppLovin";
}

std::unique_ptr<AppLovinClient> AppLovinClient::create(Environment& env) { return std::make_unique<AppLovinClient>(env); }

void AppLovinClient::initialize(const AppLovinInitConfiguration& configuration, std::function<void()> completion) {
  Json args{{"sdk_key", configuration.sdkKey},
            {"mediationProvider", configuration.mediationProvider},
            {"hasUserConsent", configuration.hasUserConsent}};
  args["testDeviceAdvertisingIds"] =
      configuration.testDeviceAdvertisingIds ? Json(*configuration.testDeviceAdvertisingIds) : Json();
  env_.shared<ServiceCallLog>().record(kService, "initialize", std::move(args));
  env_.mainLoop().async([this, completion = std::move(completion)] {
    initialized_ = true;
    if (completion) completion();
  });
}

std::shared_ptr<MaxRewardedAd> AppLovinClient::sharedRewardedAd(const std::string& adUnitId) {
  // The reference points into the map, so assigning to it stores the new ad, and a later ask for
  // the same unit gets the same object with its delegate and ready state.
  std::shared_ptr<MaxRewardedAd>& ad = ads_[adUnitId];
  if (!ad) ad = std::make_shared<MaxRewardedAd>(*this, adUnitId);
  return ad;
}

// The delegate is captured weakly when the event is posted: one destroyed before the task runs
// misses the event, and one set in between does not receive it.
void MaxRewardedAd::deliver(std::function<void(RewardedAdDelegate&)> event) {
  client_.environment().mainLoop().async([weak = delegate_, event = std::move(event)] {
    if (auto delegate = weak.lock()) event(*delegate);
  });
}

// The result is taken from the knobs at once, not when the task runs. With loadResults {false,
// true} the first load fails, the second succeeds, and a third finds the queue empty and succeeds.
void MaxRewardedAd::load() {
  ServiceCallLog& log = client_.environment().shared<ServiceCallLog>();
  log.record(kService, "load", Json{{"adUnitId", adUnitId_}});
  bool loads = true;
  if (!client_.knobs.loadResults.empty()) {
    loads = client_.knobs.loadResults.front();
    client_.knobs.loadResults.pop_front();
  }
  loading_ = true;
  ready_ = false;
  // Posted ahead of the delegate event, so that in posting order didLoad finds isReady() true and
  // may call show.
  client_.environment().mainLoop().async([this, loads] {
    loading_ = false;
    ready_ = loads;
  });
  if (loads) {
    deliver([](RewardedAdDelegate& d) { d.didLoad(); });
  } else {
    deliver([unit = adUnitId_](RewardedAdDelegate& d) {
      d.didFailToLoad(unit, Error::make("AppLovinSdk", 204, "No fill"));
    });
  }
}

void MaxRewardedAd::show(const std::optional<std::string>& placement, const std::string& customData) {
  client_.environment().shared<ServiceCallLog>().record(
      kService, "show", Json{{"placement", placement ? Json(*placement) : Json()}, {"customData", customData}});
  // A show uses up the ad: a second one without another load stops here, recorded but with no
  // delegate event.
  if (!ready_) return;
  ready_ = false;
  switch (client_.knobs.show) {
    case AdShowOutcome::failsToDisplay:
      deliver([](RewardedAdDelegate& d) { d.didFailToDisplay(Error::make("AppLovinSdk", -23, "Display failed")); });
      return;
    case AdShowOutcome::rewardedThenHidden:
      deliver([](RewardedAdDelegate& d) { d.didDisplay(); });
      deliver([](RewardedAdDelegate& d) { d.didRewardUser(); });
      deliver([](RewardedAdDelegate& d) { d.didHide(); });
      return;
    // A delegate that settles the outcome on didHide would miss this reward.
    case AdShowOutcome::hiddenThenRewarded:
      deliver([](RewardedAdDelegate& d) { d.didDisplay(); });
      deliver([](RewardedAdDelegate& d) { d.didHide(); });
      deliver([](RewardedAdDelegate& d) { d.didRewardUser(); });
      return;
    case AdShowOutcome::closedEarly:
      deliver([](RewardedAdDelegate& d) { d.didDisplay(); });
      deliver([](RewardedAdDelegate& d) { d.didHide(); });
      return;
  }
}

std::unique_ptr<MetaAdSettings> MetaAdSettings::create(Environment& env) { return std::make_unique<MetaAdSettings>(env); }

void MetaAdSettings::setDataProcessingOptions(const std::vector<std::string>& options) {
  env_.shared<ServiceCallLog>().record("MetaAudienceNetwork", "setDataProcessingOptions", Json{{"options", options}});
}
void MetaAdSettings::setAdvertiserTrackingEnabled(bool enabled) {
  env_.shared<ServiceCallLog>().record("MetaAudienceNetwork", "setAdvertiserTrackingEnabled", Json{{"enabled", enabled}});
}

}  // namespace platform
