#pragma once
// The reports the SDK sends: role events, single values, value pairs and text lists,
// and the player's account request. Each is recorded (decoded, with the reporting
// account when the request carries a valid session) and listed by GET /admin/reports.

#include <string>

#include "platform/foundation/json.h"

namespace server {

class EmulatorState;
class OperationRegistry;

void registerReportOperations(OperationRegistry& registry);

// Records one report of `kind` ("role", "value", "pair", "textList", "accountRequest").
bool recordReport(EmulatorState& state, const std::string& kind, const std::string& userId,
                  const platform::Json& payload);

}  // namespace server
