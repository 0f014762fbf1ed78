/*
 * Describes the account-choice answer to the model mapping.
 */
#include "sdk/base/phone_account_choice.h"

namespace sdk {

const ModelClass& PhoneAccountChoice::describe() {
  // Only accounts is declared as an array; the other three fields keep the default kind.
  static const ModelClass cls = ModelClass::of<PhoneAccountChoice>(
      "PhoneAccountChoice", "phoneAccountChoiceKeyMap",
      field("accounts", &PhoneAccountChoice::accounts, JsonField::array), field("phone", &PhoneAccountChoice::phone),
      field("code", &PhoneAccountChoice::code), field("areaCode", &PhoneAccountChoice::areaCode));
  return cls;
}

}  // namespace sdk
