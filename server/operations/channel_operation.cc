#include "server/operations/channel_operation.h"

#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/account_rules.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

using platform::Json;

Json withUserId(const Json& value, const std::string& userId) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    const std::string marker = "{userId}";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + userId.size()))
      text.replace(at, marker.size(), userId);
    return text;
  }
  if (value.is_structured()) {
    Json out = value;
    for (auto it = out.begin(); it != out.end(); ++it) *it = withUserId(*it, userId);
    return out;
  }
  return value;
}

Json channelConfig(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  const Json& section = c.state.scenario().section("channel");
  if (!section.is_object())
    return c.state.refusal("This scenario has no message channel: add a \"channel\" section (see server/README.md)");
  Json data = Json::object();
  for (auto it = section.begin(); it != section.end(); ++it)
    data[wireName(c.state, "channelConfigKeyMap", it.key())] = withUserId(it.value(), session.account->userId);
  return c.state.success(std::move(data));
}

}  // namespace

void registerChannelOperation(OperationRegistry& registry) { registry.add("channelConfigUrl", channelConfig); }

}  // namespace server
