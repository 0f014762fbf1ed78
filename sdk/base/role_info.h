#pragma once
// A role report of the game (zone, role, level), built by the facade and sent to the
// server.

#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

struct RoleInfo : ModelOf<RoleInfo> {
  std::optional<std::string> zoneName;
  std::optional<std::string> zoneId;
  std::optional<std::string> roleId;
  std::optional<std::string> roleName;
  std::optional<std::string> roleLevel;
  std::optional<platform::Json> extra;  // a dictionary

  static const ModelClass& describe();
};

}  // namespace sdk
