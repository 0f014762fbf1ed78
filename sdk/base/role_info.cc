/*
 * Builds the table that ties each role field to its name for the model code.
 */
#include "sdk/base/role_info.h"

namespace sdk {

const ModelClass& RoleInfo::describe() {
  // Built once, on the first call; later calls return the same object.
  static const ModelClass cls = ModelClass::of<RoleInfo>(
      "RoleInfo", "roleInfoKeyMap", field("zoneName", &RoleInfo::zoneName), field("zoneId", &RoleInfo::zoneId),
      field("roleId", &RoleInfo::roleId), field("roleName", &RoleInfo::roleName),
      field("roleLevel", &RoleInfo::roleLevel), field("extra", &RoleInfo::extra, JsonField::dictionary));
  return cls;
}

}  // namespace sdk
