#pragma once
// Rewarded video ads through the AppLovin client: keeps one rewarded ad loaded (loaded
// at start, again after every display, and after load failures with delays of
// 2^min(n, 6) seconds on the main queue), shows it with the caller's custom data and
// answers each show exactly once: true when the player earned the reward; false when no
// ad was ready, the display failed, a newer show replaced it, or the ad was hidden
// without a reward (after a short grace, as some networks report the reward just after
// the hide). One per environment, reached by the ads bridge through "shared". Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/services/app_lovin_client.h"
#include "sdk/base/dynamic_invocation.h"

namespace sdk {

class RewardedAdAdapter final : public DynamicObject,
                                public platform::RewardedAdDelegate,
                                public std::enable_shared_from_this<RewardedAdAdapter> {
 public:
  explicit RewardedAdAdapter(platform::Environment& env);
  ~RewardedAdAdapter() override;

  // The environment's adapter.
  static std::shared_ptr<RewardedAdAdapter> shared();
  static const DynamicClass& describe();
  const DynamicClass& dynamicClass() const override { return describe(); }

  // testDeviceIds: a list of advertising ids, or null.
  void start(const std::string& sdkKey, const std::string& adUnitId, const platform::Json& testDeviceIds);
  void show(const std::string& customData, std::function<void(bool rewarded)> completion);
  std::string version() const;

  int loadRetries() const { return loadRetries_; }
  const std::string& customData() const { return customData_; }

  // RewardedAdDelegate
  void didLoad() override;
  void didFailToLoad(const std::string& adUnitId, const platform::Error& error) override;
  void didDisplay() override {}
  void didHide() override;
  void didClick() override {}
  void didFailToDisplay(const platform::Error& error) override;
  void didRewardUser() override;
  void didExpand() override {}
  void didCollapse() override {}

 private:
  void load();
  // Answers the kept completion, if any, and drops it.
  void answer(bool rewarded);

  platform::Environment& env_;
  std::shared_ptr<platform::MaxRewardedAd> rewardedAd_;
  int loadRetries_ = 0;
  std::string customData_;
  std::function<void(bool)> completion_;
  platform::TaskHandle retry_;
  platform::TaskHandle hiddenGrace_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
