/*
 * Each page route of the registry becomes an httplib GET or POST handler that copies the HTTP
 * request into a PageRequest, runs the route's handler on the emulator state under the lock, and
 * sends back the PageResponse it returns.
 */
#include "server/emulator/page_routes.h"

#include <httplib.h>

#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/publisher_emulator.h"

namespace server {

void installPageRoutes(httplib::Server& http, PublisherEmulator& emulator, const OperationRegistry& registry) {
  PublisherEmulator* e = &emulator;
  for (const auto& route : registry.pageRoutes()) {
    // Handler and method are copied into the lambda, which runs long after this loop.
    PageHandler handler = route.handler;
    std::string method = route.method;
    auto serve = [e, handler, method](const httplib::Request& req, httplib::Response& res) {
      PageRequest request;
      request.method = method;
      request.path = req.path;
      // matches[0] is the whole path: "/a/(.*)" on "/a/7" captures just "7".
      for (std::size_t i = 1; i < req.matches.size(); ++i) request.captures.push_back(req.matches[i].str());
      // Query parameters and a form body (httplib reads an url-encoded form into params).
      for (const auto& [key, value] : req.params) request.parameters.emplace(key, value);
      PageResponse response;
      e->withState([&](EmulatorState& state) { response = handler(request, state); });
      res.status = response.status;
      res.set_content(response.body, response.contentType);
    };
    if (method == "GET") http.Get(route.pattern, serve);
    else if (method == "POST") http.Post(route.pattern, serve);
  }
}

}  // namespace server
