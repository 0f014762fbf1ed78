#pragma once
// Installs the operations' page routes (OperationRegistry::addPageRoute) on the HTTP
// server, before the operations' catch-all.

namespace httplib {
class Server;
}

namespace server {

class OperationRegistry;
class PublisherEmulator;

void installPageRoutes(httplib::Server& http, PublisherEmulator& emulator, const OperationRegistry& registry);

}  // namespace server
