/*
 * Describes how the keys, ids and event names of the outside services are mapped from JSON. The
 * description is built on the first call and shared afterwards, with the JSON keys taken from the
 * string table's serviceSettingsKeyMap.
 */
#include "sdk/base/service_settings.h"

namespace sdk {

const ModelClass& ServiceSettings::describe() {
  using S = ServiceSettings;
  // Each field is paired with its name as text, which the compiler can't check against the member.
  // A new setting must be added here too, or the mapping won't know it.
  static const ModelClass cls = ModelClass::of<S>(
      "ServiceSettings", "serviceSettingsKeyMap", field("appsFlyerDevKey", &S::appsFlyerDevKey),
      field("appsFlyerAppId", &S::appsFlyerAppId), field("appsFlyerStartEvent", &S::appsFlyerStartEvent),
      field("firebaseStartEvent", &S::firebaseStartEvent), field("vkClientId", &S::vkClientId),
      field("vkClientSecret", &S::vkClientSecret), field("auxToken", &S::auxToken),
      field("auxSecondValue", &S::auxSecondValue), field("appLovinKey", &S::appLovinKey),
      field("appLovinAdUnitId", &S::appLovinAdUnitId), field("outsidePlatformAppId", &S::outsidePlatformAppId),
      field("facebookPayStartName", &S::facebookPayStartName),
      field("appsFlyerPayStartName", &S::appsFlyerPayStartName),
      field("firebasePayStartName", &S::firebasePayStartName), field("auxPayStartName", &S::auxPayStartName),
      field("facebookPurchaseName", &S::facebookPurchaseName),
      field("appsFlyerPurchaseName", &S::appsFlyerPurchaseName),
      field("firebasePurchaseName", &S::firebasePurchaseName), field("auxPurchaseName", &S::auxPurchaseName),
      field("auxLoginName", &S::auxLoginName), field("auxRegisterName", &S::auxRegisterName));
  return cls;
}

}  // namespace sdk
