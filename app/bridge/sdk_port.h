#pragma once
// The SDK operations the game bridge uses, as one interface: the product's forwards to
// the SDK facade (SdkFacade); the bridge's tests put a recorder in its place.

#include <memory>
#include <string>

#include "platform/foundation/json.h"

namespace sdk {
class SdkDelegate;
}

namespace app {

class SdkPort {
 public:
  virtual ~SdkPort() = default;

  // The port that calls SdkFacade.
  static std::shared_ptr<SdkPort> facade();

  virtual void setDelegate(std::weak_ptr<sdk::SdkDelegate> delegate) = 0;
  // `launchOptions` is an object; there are no scene connection options.
  virtual void handleLaunch(const platform::Json& launchOptions) = 0;
  // `options` is an object; there are no URL contexts.
  virtual bool handleOpenUrl(const std::string& url, const platform::Json& options) = 0;
  virtual void login() = 0;
  virtual void pay(const platform::Json& orderId, const platform::Json& productId, const platform::Json& amount,
                   const platform::Json& productDescription, const platform::Json& zoneId, const platform::Json& extra,
                   const platform::Json& roleId, const platform::Json& roleName, const platform::Json& roleLevel) = 0;
  virtual void reportRole(const platform::Json& zoneId, const platform::Json& zoneName, const platform::Json& roleId,
                          const platform::Json& roleName, const platform::Json& roleLevel,
                          const platform::Json& extra) = 0;
};

}  // namespace app
