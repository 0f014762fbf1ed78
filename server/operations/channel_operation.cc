/*
 * Answers a signed-in player's request for the message channel's settings. channelConfig copies
 * the scenario's section with the user id filled in; when the emulator has a broker, it then puts
 * the broker's address and a login made for this player over those values. The player's first
 * fetch also schedules the scenario's announcements on that broker.
 */
#include "server/operations/channel_operation.h"

#include "server/emulator/broker_link.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/account_rules.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

using platform::Json;

// Walks dictionaries and lists recursively and rebuilds them with the marker replaced in their
// texts. Member names are left as they are, and numbers, booleans and null come back unchanged.
Json withUserId(const Json& value, const std::string& userId) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    const std::string marker = "{userId}";
    // The search goes on after the inserted id, so an id that itself contained the marker could
    // not make the loop run for ever.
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

// The player's own broker login, reading the topics its settings name; with a broker, the
// scenario's host and port are the broker's own.
std::optional<Json> playerLogin(BrokerLink& broker, const Json& section, const std::string& userId) {
  std::vector<std::string> topics;
  // Entries without a text topic are skipped; if none is left, the login is requested with an
  // empty topic list.
  if (const Json* list = section.contains("topics") ? &section["topics"] : nullptr; list && list->is_array())
    for (const Json& entry : *list)
      if (entry.is_object() && entry.contains("topic") && entry["topic"].is_string())
        topics.push_back(entry["topic"].get<std::string>());
  std::optional<BrokerLink::Login> login = broker.loginFor(userId, topics);
  if (!login) return std::nullopt;
  return Json{{"userName", login->userName}, {"password", login->password}};
}

// The scenario's "channelPublish" list: [{"topic": ..., "message": {...}, "delayMs": 1500}],
// published once per player after its first settings fetch ("{userId}" replaced).
void announce(BrokerLink& broker, const Json& list, const std::string& userId) {
  if (!list.is_array()) return;
  for (const Json& raw : list) {
    Json entry = withUserId(raw, userId);
    // Checked after the replacement, on the entry as it will be published; an incomplete entry is
    // skipped and the rest of the list still goes out.
    if (!entry.is_object() || !entry.contains("topic") || !entry["topic"].is_string() || !entry.contains("message"))
      continue;
    // Milliseconds become seconds: an entry without delayMs waits 1500 / 1000 = 1.5 seconds.
    const double delay = entry.value("delayMs", 1500.0) / 1000.0;
    broker.publishLater(delay, entry["topic"].get<std::string>(), entry["message"].dump());
  }
}

Json channelConfig(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  const Json& section = c.state.scenario().section("channel");
  if (!section.is_object())
    return c.state.refusal("This scenario has no message channel: add a \"channel\" section (see server/README.md)");
  const std::string& userId = session.account->userId;
  Json data = Json::object();
  for (auto it = section.begin(); it != section.end(); ++it)
    data[wireName(c.state, "channelConfigKeyMap", it.key())] = withUserId(it.value(), userId);
  if (const std::shared_ptr<BrokerLink>& broker = c.state.broker()) {
    // The section is expanded before its topics are read, so the login is made for the same topics
    // the player is told: "chat/{userId}" is "chat/42" in both for user 42.
    std::optional<Json> login = playerLogin(*broker, withUserId(section, userId), userId);
    if (!login) return c.state.refusal("The message broker's login files could not be written");
    // These four must follow the copying loop, because they replace what the scenario gave under
    // the same wire names. The port goes out as text.
    data[wireName(c.state, "channelConfigKeyMap", "host")] = broker->options().host;
    data[wireName(c.state, "channelConfigKeyMap", "port")] = std::to_string(broker->options().port);
    data[wireName(c.state, "channelConfigKeyMap", "userName")] = (*login)["userName"];
    data[wireName(c.state, "channelConfigKeyMap", "password")] = (*login)["password"];
    // Reached only once the login exists, so a fetch refused above announces nothing.
    if (broker->firstTimeFor(userId)) announce(*broker, c.state.scenario().section("channelPublish"), userId);
  }
  return c.state.success(std::move(data));
}

}  // namespace

void registerChannelOperation(OperationRegistry& registry) { registry.add("channelConfigUrl", channelConfig); }

}  // namespace server
