/*
 * Describes AccountRecord to the model layer as a table that pairs field names with member
 * pointers.
 */
#include "sdk/base/account_record.h"

namespace sdk {

const ModelClass& AccountRecord::describe() {
  using A = AccountRecord;
  // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe.
  // accountChoices holds raw JSON, so its entry also names the expected shape, an array. A new
  // member needs an entry here to be part of the description.
  static const ModelClass cls = ModelClass::of<A>(
      "AccountRecord", "accountRecordKeyMap", field("userId", &A::userId), field("userName", &A::userName),
      field("passwordDigest", &A::passwordDigest), field("token", &A::token), field("phone", &A::phone),
      field("lastLoginTime", &A::lastLoginTime), field("loginType", &A::loginType),
      field("isNewAccount", &A::isNewAccount), field("facebookBound", &A::facebookBound),
      field("vkBound", &A::vkBound), field("phoneBound", &A::phoneBound),
      field("facebookUserId", &A::facebookUserId), field("facebookAccessToken", &A::facebookAccessToken),
      field("facebookAuthToken", &A::facebookAuthToken), field("facebookNonce", &A::facebookNonce),
      field("vkUserId", &A::vkUserId), field("vkAccessToken", &A::vkAccessToken), field("extraId", &A::extraId),
      field("extraToken", &A::extraToken), field("accountChoices", &A::accountChoices, JsonField::array));
  return cls;
}

}  // namespace sdk
