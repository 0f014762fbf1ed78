#pragma once
// Keys, ids and event names of the outside services and the outside platform's app id,
// from the start-up answer (held by the runtime state). All texts; a service or event
// whose text is blank is not used.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct ServiceSettings : ModelOf<ServiceSettings> {
  std::optional<std::string> appsFlyerDevKey;
  std::optional<std::string> appsFlyerAppId;
  std::optional<std::string> appsFlyerStartEvent;
  std::optional<std::string> firebaseStartEvent;
  std::optional<std::string> vkClientId;
  std::optional<std::string> vkClientSecret;
  std::optional<std::string> auxToken;
  std::optional<std::string> auxSecondValue;
  std::optional<std::string> appLovinKey;
  std::optional<std::string> appLovinAdUnitId;
  // Not blank: the outside platform is active (SdkRuntimeState::outsidePlatformActive).
  std::optional<std::string> outsidePlatformAppId;
  // Event names of a payment start, per service.
  std::optional<std::string> facebookPayStartName;
  std::optional<std::string> appsFlyerPayStartName;
  std::optional<std::string> firebasePayStartName;
  std::optional<std::string> auxPayStartName;
  // Event names of a purchase, per service (Facebook's is only a switch).
  std::optional<std::string> facebookPurchaseName;
  std::optional<std::string> appsFlyerPurchaseName;
  std::optional<std::string> firebasePurchaseName;
  std::optional<std::string> auxPurchaseName;
  // Login and registration event names of the auxiliary service.
  std::optional<std::string> auxLoginName;
  std::optional<std::string> auxRegisterName;

  static const ModelClass& describe();
};

}  // namespace sdk
