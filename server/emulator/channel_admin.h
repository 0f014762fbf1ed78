#pragma once
// The admin route of the message channel: POST /admin/channel/publish with
// {"topic": "...", "message": {...}} (or "payload": "text"; "retain": false) publishes
// through the emulator's broker login. Loopback callers only; 409 without a broker.

namespace httplib {
class Server;
}

namespace server {

class PublisherEmulator;

void installChannelAdminRoutes(httplib::Server& http, PublisherEmulator& emulator);

}  // namespace server
