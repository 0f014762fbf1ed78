/*
 * Builds the HTTP routes that control and inspect a running emulator. A request first meets the
 * pre-routing check, which turns away foreign sites, and then the first registered route that
 * matches it. Behind the loopback check a handler parses its body with readBody() where it needs
 * one, calls the emulator and answers JSON through send() or sendError(). httplib tries routes in
 * the order they were added, so the catch-all comes last. The handlers keep a pointer to the
 * emulator, which must outlive them.
 */
#include "server/emulator/admin_api.h"

#include <httplib.h>

#include "sdk/net/credential_filter.h"
#include "server/emulator/admin_console.h"
#include "server/emulator/channel_admin.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/publisher_emulator.h"

namespace server {
namespace {

constexpr const char* kJsonType = "application/json";

bool fromLoopback(const httplib::Request& req) {
  const std::string& a = req.remote_addr;
  return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1" || a.rfind("127.", 0) == 0;
}

void send(httplib::Response& res, int status, const platform::Json& body) {
  res.status = status;
  res.set_content(platform::toPrettyJsonText(body), kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  send(res, status, platform::Json{{"error", message}});
}

// The request's JSON body; false (and a 400 answer) when it has one that does not parse.
bool readBody(const httplib::Request& req, httplib::Response& res, platform::Json& body) {
  // A missing body is accepted and comes out as JSON null, so a handler that needs content has to
  // check for it.
  if (req.body.empty()) {
    body = nullptr;
    return true;
  }
  std::string reason;
  std::optional<platform::Json> parsed = platform::parseJson(req.body, &reason);
  if (!parsed) {
    // The answer is complete at this point, so on false a caller just returns.
    sendError(res, 400, "the body is not JSON: " + reason);
    return false;
  }
  body = std::move(*parsed);
  return true;
}

using Route = std::function<void(const httplib::Request&, httplib::Response&)>;

// Loopback callers only.
Route guarded(Route route) {
  // The closure owns the route, because the server stores it and calls it long after
  // installAdminRoutes() has returned.
  return [route = std::move(route)](const httplib::Request& req, httplib::Response& res) {
    if (!fromLoopback(req)) return sendError(res, 403, "the admin interface answers loopback callers only");
    route(req, res);
  };
}

// The host part of a Host header or of an origin's authority ("127.0.0.1:8480",
// "[::1]:8480", "localhost").
std::string hostPart(std::string authority) {
  // An IPv6 host contains colons itself, so the brackets mark its end: for "[::1]:8480" close is
  // 4, and three characters from index 1 give "::1". Without a closing bracket the text comes back
  // whole, and loopbackName() refuses it.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(1, close - 1);
  }
  std::size_t colon = authority.find(':');
  return colon == std::string::npos ? authority : authority.substr(0, colon);
}

bool loopbackName(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// A browser on this machine can be made to send requests to loopback by any page it
// shows: a cross-site form or script (it sends an Origin of the other site), or a name
// that another site's DNS points at 127.0.0.1 (the Host header names that site). The
// admin interface and its console answer neither; curl and the tests send no Origin.
bool fromForeignSite(const httplib::Request& req) {
  if (req.has_header("Host") && !loopbackName(hostPart(req.get_header_value("Host")))) return true;
  if (!req.has_header("Origin")) return false;
  const std::string origin = req.get_header_value("Origin");
  const std::size_t scheme = origin.find("://");
  if (origin == "null" || scheme == std::string::npos) return true;
  return !loopbackName(hostPart(origin.substr(scheme + 3)));
}

}  // namespace

void installAdminRoutes(httplib::Server& http, PublisherEmulator& emulator, const OperationRegistry& registry) {
  PublisherEmulator* e = &emulator;
  // Runs before routing, so one check covers the console, the channel routes and the registry's
  // endpoints. Unhandled lets routing go on, Handled ends the request with the answer set here. A
  // server holds one such handler: setting another would replace this check.
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/admin", 0) != 0 || !fromForeignSite(req)) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, 403, "the admin interface answers pages of its own origin only");
    return httplib::Server::HandlerResponse::Handled;
  });
  installChannelAdminRoutes(http, emulator);
  installAdminConsole(http);

  http.Get("/admin/health", guarded([e](const httplib::Request&, httplib::Response& res) {
             send(res, 200, platform::Json{{"ok", true}, {"baseUrl", e->baseUrl()}});
           }));

  // Takes a content reader so a bare POST (no body, no Content-Length, as `curl -X POST`
  // sends it) reaches the handler: the server would refuse it while reading the body
  // for a plain handler. Whatever body comes is read and ignored.
  http.Post("/admin/reset", [e](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    // guarded() wraps handlers with two parameters, and this one takes a reader as a third, so the
    // check is repeated here.
    if (!fromLoopback(req)) return sendError(res, 403, "the admin interface answers loopback callers only");
    // The reader is used only when a header announces a body; its callback returns true to keep
    // reading and drops the data.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
      reader([](const char*, std::size_t) { return true; });
    std::string error;
    if (!e->reset(&error)) return sendError(res, 500, "reset failed: " + error);
    send(res, 200, platform::Json{{"ok", true}});
  });

  http.Get("/admin/scenario",
           guarded([e](const httplib::Request&, httplib::Response& res) { send(res, 200, e->scenario()); }));
  // One handler serves POST and PUT. An empty body reaches setScenario() as null, and that call
  // decides whether to accept it.
  auto setScenario = guarded([e](const httplib::Request& req, httplib::Response& res) {
    platform::Json body;
    if (!readBody(req, res, body)) return;
    std::string error;
    if (!e->setScenario(body, &error)) return sendError(res, 400, error);
    send(res, 200, platform::Json{{"ok", true}});
  });
  http.Post("/admin/scenario", setScenario);
  http.Put("/admin/scenario", setScenario);

  http.Get("/admin/requests", guarded([e](const httplib::Request& req, httplib::Response& res) {
             std::int64_t after = 0;
             // Without the parameter after stays 0. stoll throws on text that does not start with
             // a number and on a value out of range; both become a 400.
             if (req.has_param("after")) {
               try {
                 after = std::stoll(req.get_param_value("after"));
               } catch (const std::exception&) {
                 return sendError(res, 400, "after: must be a sequence number");
               }
             }
             // masked=1: credentials replaced (the console shows this form).
             std::optional<sdk::CredentialFilter> mask;
             // The filter is built once per request, and only for masked=1; otherwise the optional
             // stays empty and the exchanges go out as recorded.
             if (req.get_param_value("masked") == "1") mask.emplace(e->texts().table());
             platform::Json list = platform::Json::array();
             for (const Exchange& exchange : e->exchanges(req.get_param_value("path"), after))
               list.push_back(mask ? maskCredentials(exchange.toJson(), *mask) : exchange.toJson());
             send(res, 200, platform::Json{{"requests", std::move(list)}});
           }));

  http.Get("/admin/faults",
           guarded([e](const httplib::Request&, httplib::Response& res) {
             send(res, 200, platform::Json{{"faults", e->pendingFaults()}});
           }));
  http.Post("/admin/faults", guarded([e](const httplib::Request& req, httplib::Response& res) {
              platform::Json body;
              if (!readBody(req, res, body)) return;
              // The order matters: body["path"] needs an object that holds the key, so is_object()
              // and contains() are tested first. The fault's own content is left to addFault().
              if (!body.is_object() || !body.contains("path") || !body["path"].is_string() || !body.contains("fault"))
                return sendError(res, 400, R"(expected {"path": "<path or operation>", "fault": {...}, "count": n})");
              int count = 1;
              if (body.contains("count")) {
                // A fraction such as 1.5 is refused here; get<int>() would silently cut it to 1.
                if (!body["count"].is_number_integer()) return sendError(res, 400, "count: must be a whole number");
                count = body["count"].get<int>();
              }
              std::string error;
              if (!e->addFault(body["path"].get<std::string>(), body["fault"], count, &error))
                return sendError(res, 400, error);
              send(res, 200, platform::Json{{"ok", true}});
            }));
  http.Delete("/admin/faults", guarded([e](const httplib::Request&, httplib::Response& res) {
                e->clearFaults();
                send(res, 200, platform::Json{{"ok", true}});
              }));

  for (const auto& route : registry.adminRoutes()) {
    // Copied out of the registry's entry, since the closure below outlives this loop.
    AdminHandler handler = route.handler;
    std::string method = route.method;
    Route wrapped = guarded([e, handler, method](const httplib::Request& req, httplib::Response& res) {
      AdminRequest request;
      request.method = method;
      request.path = req.path;
      for (const auto& [key, value] : req.params) request.query.emplace(key, value);
      if (!readBody(req, res, request.body)) return;
      AdminResponse response;
      // The handler touches the state only inside withState(); its answer is carried out in
      // response and sent after that call returns.
      e->withState([&](EmulatorState& state) { response = handler(request, state); });
      send(res, response.status, response.body);
    });
    if (method == "GET") http.Get(route.path, wrapped);
    else if (method == "POST") http.Post(route.path, wrapped);
    else if (method == "PUT") http.Put(route.path, wrapped);
    else if (method == "DELETE") http.Delete(route.path, wrapped);
  }

  // Every other admin path, before the operations' catch-all sees it.
  auto unknown = guarded([](const httplib::Request& req, httplib::Response& res) {
    sendError(res, 404, "no admin endpoint " + req.method + " " + req.path);
  });
  // Has to stay behind the specific routes, because the pattern matches their paths too and the
  // first one added wins. "/admin/healthz" matches none of the fixed endpoints above and, unless
  // the registry adds it, ends here.
  http.Get(R"(/admin/.*)", unknown);
  http.Post(R"(/admin/.*)", unknown);
}

}  // namespace server
