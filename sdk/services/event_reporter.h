#pragma once
// The fan-out of the player's life cycle to the outside analytics services: the start of
// the services once start-up has finished, the login or registration once logged in, the
// payment start, the purchase, and the game's own events. Which service gets what is
// decided by the start-up answer's switches and event names; each service is reached
// through its bridge (service_bridges.h). Holds no state of its own beyond its two
// broadcast subscriptions. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "sdk/services/event_reporter_interface.h"

namespace sdk {

class EventReporter final : public EventReporterInterface {
 public:
  explicit EventReporter(platform::Environment& env);

  void applicationLaunched(const std::optional<platform::Json>& launchOptions,
                           const std::optional<SceneConnectionOptions>& connectionOptions) override;
  // Always true, whether or not a service took the URL.
  bool openUrl(const std::string& url, const std::optional<platform::Json>& options,
               const std::optional<std::vector<std::string>>& urlContexts) override;
  void reportPaymentStart() override;
  void reportPurchase(const std::string& orderNumber, const std::string& currency, double amount) override;
  void logFacebookEvent(const std::string& name, const platform::Json& parameters) override;
  void logAppsFlyerEvent(const std::string& name, const platform::Json& parameters) override;
  void logFirebaseEvent(const std::string& name, const platform::Json& parameters) override;
  void logAuxEvent(const std::string& name, const platform::Json& parameters) override;

  // On initStatus 2, in this order: AppsFlyer, Firebase's start event, VK, the auxiliary
  // service, ads, the outside platform, the extra bridge.
  void startServices();
  // On loginStatus 3: a registration or a login to each service switched on, then the
  // phone conversion for a phone account.
  void reportLogin();

 private:
  platform::Environment& env_;
  platform::ScopedObserver initObserver_;
  platform::ScopedObserver loginObserver_;
};

}  // namespace sdk
