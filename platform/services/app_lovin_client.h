#pragma once
// The AppLovin MAX client stand-in and the Meta Audience Network settings beside it.
// AppLovin: an initialisation configuration for an SDK key, the shared SDK's
// initialisation (completing on the main queue), one shared rewarded ad per ad unit with
// its delegate events, ready and show, and the version. What a load and a show do comes
// from `knobs`; every call and every delegate event is recorded under "AppLovin" (the Meta
// settings under "MetaAudienceNetwork"). One per environment (env.shared<AppLovinClient>(),
// env.shared<MetaAdSettings>()). Main thread.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace platform {

class Environment;

struct AppLovinInitConfiguration {
  std::string sdkKey;
  std::string mediationProvider;
  std::optional<std::vector<std::string>> testDeviceAdvertisingIds;
  bool hasUserConsent = false;
};

// The rewarded ad's delegate events.
class RewardedAdDelegate {
 public:
  virtual ~RewardedAdDelegate() = default;
  virtual void didLoad() = 0;
  virtual void didFailToLoad(const std::string& adUnitId, const Error& error) = 0;
  virtual void didDisplay() = 0;
  virtual void didHide() = 0;
  virtual void didClick() = 0;
  virtual void didFailToDisplay(const Error& error) = 0;
  virtual void didRewardUser() = 0;
  virtual void didExpand() = 0;
  virtual void didCollapse() = 0;
};

// What the player does with a shown ad.
enum class AdShowOutcome {
  rewardedThenHidden,   // watches to the end
  hiddenThenRewarded,   // the network reports the reward just after the hide
  closedEarly,          // closes it before the reward
  failsToDisplay,
};

struct AppLovinKnobs {
  // One entry per load, taken in order: true loads, false fails. Empty: loads succeed.
  std::deque<bool> loadResults;
  AdShowOutcome show = AdShowOutcome::rewardedThenHidden;
};

class AppLovinClient;

class MaxRewardedAd {
 public:
  MaxRewardedAd(AppLovinClient& client, std::string adUnitId) : client_(client), adUnitId_(std::move(adUnitId)) {}
  const std::string& adUnitId() const { return adUnitId_; }
  void setDelegate(std::weak_ptr<RewardedAdDelegate> delegate) { delegate_ = std::move(delegate); }
  void load();
  bool isReady() const { return ready_; }
  void show(const std::optional<std::string>& placement, const std::string& customData);
  bool loading() const { return loading_; }

 private:
  void deliver(std::function<void(RewardedAdDelegate&)> event);
  AppLovinClient& client_;
  std::string adUnitId_;
  std::weak_ptr<RewardedAdDelegate> delegate_;
  bool ready_ = false;
  bool loading_ = false;
};

class AppLovinClient {
 public:
  static std::unique_ptr<AppLovinClient> create(Environment& env);
  explicit AppLovinClient(Environment& env) : env_(env) {}

  void initialize(const AppLovinInitConfiguration& configuration, std::function<void()> completion);
  bool initialized() const { return initialized_; }
  // The one rewarded ad of the ad unit (made on first ask).
  std::shared_ptr<MaxRewardedAd> sharedRewardedAd(const std::string& adUnitId);
  std::string version() const { return "12.1.0-standin"; }

  AppLovinKnobs knobs;
  Environment& environment() { return env_; }

 private:
  Environment& env_;
  bool initialized_ = false;
  std::map<std::string, std::shared_ptr<MaxRewardedAd>> ads_;
};

class MetaAdSettings {
 public:
  static std::unique_ptr<MetaAdSettings> create(Environment& env);
  explicit MetaAdSettings(Environment& env) : env_(env) {}
  void setDataProcessingOptions(const std::vector<std::string>& options);
  void setAdvertiserTrackingEnabled(bool enabled);

 private:
  Environment& env_;
};

}  // namespace platform
