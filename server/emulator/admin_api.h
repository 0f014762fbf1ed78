#pragma once
// The emulator's admin interface: plain JSON over HTTP under /admin/, answered only to
// loopback callers. Reset, scenario, received requests, faults, and the endpoints the
// operations add. See server/README.md for the endpoints.

namespace httplib {
class Server;
}

namespace server {

class OperationRegistry;
class PublisherEmulator;

void installAdminRoutes(httplib::Server& http, PublisherEmulator& emulator, const OperationRegistry& registry);

}  // namespace server
