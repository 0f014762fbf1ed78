/*
 * Turns calls on an SdkPort object into calls on SdkFacade's static functions, one for one. The
 * adapter holds no state of its own, so the objects that facade() makes are interchangeable.
 */
#include "app/bridge/sdk_port.h"

#include "sdk/core/sdk_delegate.h"
#include "sdk/core/sdk_facade.h"

namespace app {
namespace {

class FacadePort final : public SdkPort {
 public:
  // Only a weak reference passes through here, so the port does not keep the delegate alive.
  void setDelegate(std::weak_ptr<sdk::SdkDelegate> delegate) override { sdk::SdkFacade::setDelegate(std::move(delegate)); }
  void handleLaunch(const platform::Json& launchOptions) override {
    sdk::SdkFacade::handleLaunch(launchOptions, std::nullopt);
  }
  bool handleOpenUrl(const std::string& url, const platform::Json& options) override {
    return sdk::SdkFacade::handleOpenUrl(url, options, std::nullopt);
  }
  void login() override { sdk::SdkFacade::login(); }
  void pay(const platform::Json& orderId, const platform::Json& productId, const platform::Json& amount,
           const platform::Json& productDescription, const platform::Json& zoneId, const platform::Json& extra,
           const platform::Json& roleId, const platform::Json& roleName, const platform::Json& roleLevel) override {
    // All nine arguments share one type, so the compiler cannot catch a swap. Here `extra` comes
    // before the role values; in reportRole it comes last.
    sdk::SdkFacade::pay(orderId, productId, amount, productDescription, zoneId, extra, roleId, roleName, roleLevel);
  }
  void reportRole(const platform::Json& zoneId, const platform::Json& zoneName, const platform::Json& roleId,
                  const platform::Json& roleName, const platform::Json& roleLevel, const platform::Json& extra) override {
    sdk::SdkFacade::reportRole(zoneId, zoneName, roleId, roleName, roleLevel, extra);
  }
};

}  // namespace

std::shared_ptr<SdkPort> SdkPort::facade() { return std::make_shared<FacadePort>(); }

}  // namespace app
