/*
 * Adds the HTTP route that hands a posted message to the emulator's broker link. A request passes
 * the caller check, the JSON checks and the search for a broker in turn, and the first failure
 * decides the status: 403, 400 or 409, then 502 when the publish itself fails.
 */
#include "server/emulator/channel_admin.h"

#include <httplib.h>

#include "server/emulator/broker_link.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/publisher_emulator.h"

namespace server {
namespace {

bool fromLoopback(const httplib::Request& req) {
  const std::string& a = req.remote_addr;
  return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1" || a.rfind("127.", 0) == 0;
}

void answer(httplib::Response& res, int status, const platform::Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

void installChannelAdminRoutes(httplib::Server& http, PublisherEmulator& emulator) {
  // The handler keeps this pointer, so the emulator must outlive the server's use of the route.
  PublisherEmulator* e = &emulator;
  http.Post("/admin/channel/publish", [e](const httplib::Request& req, httplib::Response& res) {
    if (!fromLoopback(req)) return answer(res, 403, {{"error", "the admin interface answers loopback callers only"}});
    std::optional<platform::Json> body = platform::parseJson(req.body);
    if (!body || !body->is_object())
      return answer(res, 400, {{"error", "the body must be a JSON object with \"topic\" and \"message\""}});
    // Indexing adds a null for a missing topic, which the text check refuses. "message" is looked
    // up with contains() so that an explicit JSON null counts as given.
    const platform::Json& topic = (*body)["topic"];
    const platform::Json* message = body->contains("message") ? &(*body)["message"] : nullptr;
    const platform::Json* payload = body->contains("payload") ? &(*body)["payload"] : nullptr;
    if (!topic.is_string() || topic.get<std::string>().empty() || (!message && !(payload && payload->is_string())))
      return answer(res, 400, {{"error", "\"topic\" must be a text and \"message\" a JSON value (or \"payload\" a text)"}});
    const bool retain = body->value("retain", false);
    // The shared pointer is copied out so that the blocking publish runs after withState() has
    // returned.
    std::shared_ptr<BrokerLink> broker;
    e->withState([&](EmulatorState& state) { broker = state.broker(); });
    if (!broker) return answer(res, 409, {{"error", "the emulator runs without a message broker"}});
    std::string error;
    // A message goes out as JSON, so the text hi is sent with its quotes; a payload goes out as it
    // is. With both given, the message wins.
    const std::string bytes = message ? message->dump() : payload->get<std::string>();
    if (!broker->publish(topic.get<std::string>(), bytes, retain, &error)) return answer(res, 502, {{"error", error}});
    answer(res, 200, {{"ok", true}});
  });
}

}  // namespace server
