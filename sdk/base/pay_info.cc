/*
 * Builds the one description of the pay request, pairing each JSON field name with its member and
 * naming the key map that can rename them.
 */
#include "sdk/base/pay_info.h"

namespace sdk {

const ModelClass& PayInfo::describe() {
  // Built on the first call and then shared, so returned references stay valid.
  static const ModelClass cls = ModelClass::of<PayInfo>(
      "PayInfo", "payInfoKeyMap", field("gameOrderId", &PayInfo::gameOrderId),
      field("productId", &PayInfo::productId), field("amount", &PayInfo::amount),
      field("productDescription", &PayInfo::productDescription), field("zoneId", &PayInfo::zoneId),
      field("extra", &PayInfo::extra), field("roleId", &PayInfo::roleId), field("roleName", &PayInfo::roleName),
      field("roleLevel", &PayInfo::roleLevel), field("orderId", &PayInfo::orderId),
      field("currency", &PayInfo::currency));
  return cls;
}

}  // namespace sdk
