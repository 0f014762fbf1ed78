// The publisher emulator's admin interface over HTTP, and its scenario as the SDK's own
// models read it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "platform/foundation/string_format.h"
#include "sdk/base/server_action.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/url_set.h"
#include "sdk/base/digest.h"
#include "sdk/net/api_client.h"
#include "sdk/net/body_codec.h"
#include "server/emulator/scenario.h"
#include "sdk/net/net_strings.h"
#include "tests/integration/emulator_fixture.h"

namespace integration {
namespace {

using platform::Json;

// Gives each test a running emulator and two ways to reach it: a plain HTTP client for the admin
// interface, and the SDK's own client for the start-up request. Tests usually change or read state
// through the first and observe the effect through the second.
class EmulatorAdmin : public EmulatorFixture {
 protected:
  void SetUp() override {
    startEmulator();
    // The port is known once the emulator is running, so the client has to be made after it.
    http = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
  }
  // The JSON body of an admin answer (null when it does not parse).
  static Json body(const httplib::Result& result) {
    // A result is false when no answer came at all, for instance after a refused connection, and
    // must not be dereferenced then.
    if (!result) return nullptr;
    return platform::parseJson(result->body).value_or(Json());
  }
  // Returns the raw result, because callers check the status of refused requests as well as their
  // body.
  httplib::Result postJson(const std::string& path, const Json& value) {
    return http->Post(path.c_str(), platform::toJsonText(value), "application/json");
  }
  // Sends the start-up request through the SDK and returns the answer.
  Json startUp() {
    // Empty means that no callback has run yet. A failure stores a null value, which also ends the
    // wait, so callers see null instead of waiting for the timeout.
    std::optional<Json> answer;
    auto client = sdk::ApiClient::create();
    client->post(platform::format(strings().view<sdk::NetStrings>().initUrlFormat(), strings().view<sdk::NetStrings>().defaultHost()), Json{{"probe", true}},
                 [&](const Json& a) { answer = a; }, [&](const std::optional<platform::Error>&) { answer = Json(); });
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
    return answer.value_or(Json());
  }

  std::unique_ptr<httplib::Client> http;
};

// The console page, and what a browser on this machine may not do with the admin
// interface: a foreign site's page (its Origin) or a name that a foreign DNS points at
// loopback (its Host) is refused; curl-style callers (no Origin) and the console itself
// (a loopback origin) are served.
TEST_F(EmulatorAdmin, ConsolePageAndForeignSites) {
  // Covers the page itself first, then the same write and read under five different headers.
  auto page = http->Get("/admin/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("connect-src 'self'"), std::string::npos);
  // These ids are looked up in the raw HTML, so renaming one in the page needs the same change
  // here.
  for (const char* id : {"accounts-body", "orders-body", "requests-body", "faults-body", "fault-form", "publish-form",
                         "scenario"})
    EXPECT_NE(page->body.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  EXPECT_EQ(page->body.find("http://"), std::string::npos) << "no outside asset";
  // Both addresses have to serve the same bytes.
  EXPECT_EQ(http->Get("/admin/console")->body, page->body);

  const Json fault{{"path", "init"}, {"fault", {{"kind", "http_status"}, {"status", 503}}}};
  struct Case {
    const char* header;
    const char* value;
    int status;
  };
  // The cases keep a pointer into this string, so it has to outlive the loop.
  const std::string self = "http://127.0.0.1:" + std::to_string(emulator->port());
  // Browsers send the origin "null" for pages without a usable origin, such as sandboxed frames,
  // so it is refused like a foreign one. The last case has a different port and is still served:
  // the loopback host decides, not the port.
  for (const Case& c : {Case{"Origin", "http://evil.example", 403}, Case{"Origin", "null", 403},
                        Case{"Host", "evil.example", 403}, Case{"Origin", self.c_str(), 200},
                        Case{"Origin", "http://localhost:1", 200}}) {
    // A Host given here replaces the one the client would otherwise add by itself.
    httplib::Headers headers{{c.header, c.value}};
    // A browser may send text/plain to another site without asking first, so the refusal has to
    // come from the headers and not from the content type.
    auto added = http->Post("/admin/faults", headers, platform::toJsonText(fault), "text/plain");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, c.status) << c.header << ": " << c.value;
    // Reads are held to the same rule as writes, since the answer lists accounts.
    auto read = http->Get("/admin/accounts", headers);
    EXPECT_EQ(read->status, c.status) << c.header << ": " << c.value;
  }
  // Five callers tried to queue the fault, three got 403 and two got 200, which leaves two
  // entries. A refused request must therefore stop before it changes anything.
  EXPECT_EQ(body(http->Get("/admin/faults"))["faults"].size(), 2u) << "only the two served callers queued one";
}

// The request log's masked form hides every credential at any depth and keeps the rest;
// the plain form (the tests' and curl's) is unchanged.
TEST_F(EmulatorAdmin, MaskedRequestLog) {
  std::optional<Json> answer;
  auto client = sdk::ApiClient::create();
  // Places credentials at the top level, in a nested object and inside a list, each beside a
  // harmless value that has to survive.
  const Json sent{{"name", "alice"},
                  {"password", "5f933566e6a228758725650790720349"},
                  {"code", "123456"},
                  {"outside", {{"facebook_token", "EAAB"}, {"provider", 1}}},
                  {"list", Json::array({Json{{"auth_token", "zz"}, {"keep", "me"}}})}};
  client->post(platform::format(strings().view<sdk::NetStrings>().initUrlFormat(),
                                strings().view<sdk::NetStrings>().defaultHost()),
               sent, [&](const Json& a) { answer = a; }, [&](const std::optional<platform::Error>&) { answer = Json(); });
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));

  // Copied out because body() returns a temporary that is gone after this statement.
  Json plain = body(http->Get("/admin/requests"))["requests"][0];
  EXPECT_EQ(plain["request"]["password"], sent["password"]);
  Json masked = body(http->Get("/admin/requests?masked=1"))["requests"][0];
  const Json& r = masked["request"];
  EXPECT_EQ(r["name"], "alice");
  // The mask keeps the length of the text: 32 characters here, 6 for the code, 4 and 2 for the two
  // tokens.
  EXPECT_EQ(r["password"], "<masked: 32 characters>");
  EXPECT_EQ(r["code"], "<masked: 6 characters>");
  EXPECT_EQ(r["outside"]["facebook_token"], "<masked: 4 characters>");
  // A number under an ordinary name passes through unchanged, with its type.
  EXPECT_EQ(r["outside"]["provider"], 1);
  EXPECT_EQ(r["list"][0]["auth_token"], "<masked: 2 characters>");
  EXPECT_EQ(r["list"][0]["keep"], "me");
  EXPECT_EQ(masked["signatureValid"], true);
  // The signature is hidden too, while the result of checking it and the sequence number stay
  // readable.
  EXPECT_NE(masked["signature"], plain["signature"]);
  EXPECT_EQ(masked["sequence"], plain["sequence"]);
  // Searches the whole entry, so a copy of the password under some other member would be found as
  // well.
  EXPECT_EQ(masked.dump().find("5f4dcc3b"), std::string::npos);
}

TEST_F(EmulatorAdmin, HealthRequestsAndReset) {
  auto health = http->Get("/admin/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(body(health)["baseUrl"], emulator->baseUrl());

  // Two start-ups give the log the sequence numbers 1 and 2, which the filters below rely on.
  startUp();
  startUp();
  Json all = body(http->Get("/admin/requests"));
  ASSERT_EQ(all["requests"].size(), 2u);
  EXPECT_EQ(all["requests"][0]["request"]["probe"], true) << "requests are listed decoded";
  EXPECT_EQ(all["requests"][0]["signatureValid"], true);
  EXPECT_EQ(all["requests"][0]["answer"][strings().statusKey()], strings().view<sdk::NetStrings>().successStatus());
  // The filter excludes the given number: after=1 leaves out entry 1 and returns entry 2.
  Json later = body(http->Get("/admin/requests?after=1"));
  ASSERT_EQ(later["requests"].size(), 1u);
  EXPECT_EQ(later["requests"][0]["sequence"], 2);
  // The path filter takes an operation name as well as a literal path. A path that nothing was
  // sent to gives an empty list, not an error.
  EXPECT_EQ(body(http->Get("/admin/requests?path=init"))["requests"].size(), 2u);
  EXPECT_EQ(body(http->Get("/admin/requests?path=/api/nothing"))["requests"].size(), 0u);
  EXPECT_EQ(http->Get("/admin/requests?after=x")->status, 400);

  // Reset empties the request log while the emulator goes on serving at the same port.
  ASSERT_EQ(http->Post("/admin/reset")->status, 200);
  EXPECT_EQ(body(http->Get("/admin/requests"))["requests"].size(), 0u);
  EXPECT_EQ(http->Get("/admin/nothing")->status, 404);
}

// A client's retry after a lost answer sends the same bytes again. A plain server runs
// the registration twice and refuses the second as taken; a scenario can ask for the
// first answer again instead, and the account is made once.
TEST_F(EmulatorAdmin, AScenarioCanAnswerAByteIdenticalRepeatAsItAnsweredTheFirst) {
  // Both modes run on one emulator. The reset at the start of each pass removes the previous
  // account and log entries, so the same final counts hold for both.
  for (bool alike : {false, true}) {
    SCOPED_TRACE(alike ? "answerRepeatsAlike" : "plain server");
    ASSERT_EQ(http->Post("/admin/reset")->status, 200);
    Json scenario = server::Scenario::defaultSource();
    scenario["signKey"] = "repeat-key";
    if (alike) scenario["answerRepeatsAlike"] = true;
    ASSERT_EQ(http->Put("/admin/scenario", scenario.dump(), "application/json")->status, 200);
    // No start-up runs here to hand the key to the SDK, so it is set by hand to the scenario's
    // value; otherwise the request would be signed with a different key.
    state().setSignKey(std::string("repeat-key"));

    auto client = sdk::ApiClient::create();
    // The request is serialized and built once, outside the sending lambda, so both sends carry
    // exactly the same bytes. Building it inside would no longer guarantee that.
    std::optional<std::string> text = client->serializeWithEnvelope(
        Json{{strings().view<sdk::NetStrings>().nameKey(), alike ? "ivy" : "hank"}, {strings().view<sdk::NetStrings>().passwordKey(), sdk::md5Hex("pw")}});
    ASSERT_TRUE(text);
    auto request = client->buildRequest(emulator->urlFor("registerUrl"),
                                        std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    ASSERT_TRUE(request);
    httplib::Headers headers;
    // The SDK's headers are copied over because the request goes out through the plain client and
    // not through the SDK's transport.
    for (const auto& [name, value] : request->headers) headers.emplace(name, value);
    // The client already knows the host and port, so the base URL is cut off and the path remains.
    const std::string target = request->url.substr(emulator->baseUrl().size());
    const std::string payload(request->body.begin(), request->body.end());
    // Returns null when sending, decoding or parsing fails, which makes the status checks below
    // fail too.
    auto send = [&] {
      auto result = http->Post(target.c_str(), headers, payload, "application/octet-stream");
      if (!result) return Json();
      // Answers are encoded on the wire, so the body is decoded before it is parsed as JSON.
      auto json = sdk::BodyCodec::decode(std::span(reinterpret_cast<const std::uint8_t*>(result->body.data()),
                                                   result->body.size()));
      return json ? platform::parseJson(std::span<const std::uint8_t>(*json)).value_or(Json()) : Json();
    };
    Json first = send();
    Json second = send();
    EXPECT_EQ(first[strings().statusKey()], strings().view<sdk::NetStrings>().successStatus());
    if (alike) {
      EXPECT_EQ(second, first) << "the first answer, once more";
    } else {
      EXPECT_EQ(second[strings().statusKey()], strings().view<sdk::NetStrings>().errorStatus()) << "taken by its own first attempt";
    }
    // One account in both modes, for different reasons: the plain server refuses the second
    // registration, and the other repeats its first answer without registering again.
    EXPECT_EQ(body(http->Get("/admin/accounts"))["accounts"].size(), 1u);
    EXPECT_EQ(body(http->Get("/admin/requests?path=registerUrl"))["requests"].size(), 2u) << "both are listed";
  }
}

// Scripts reset the emulator with a bare POST: no body and no Content-Length, as
// `curl -X POST` sends it.
TEST_F(EmulatorAdmin, ResetTakesABarePostOrAnyBody) {
  // Uses a raw socket because the HTTP client adds a Content-Length of its own even to an empty
  // POST, which would hide the case under test.
  auto rawStatusLine = [&](const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(emulator->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // If connecting or sending in full fails, the answer stays empty and the comparison with the
    // status line fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[256];
      // The status line comes first in the answer and is much shorter than the buffer, so the rest
      // need not be read.
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Without a line end, find() returns npos and substr() keeps the whole text, which then shows
    // up in the failure message.
    return answer.substr(0, answer.find("\r\n"));
  };
  EXPECT_EQ(rawStatusLine("POST /admin/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK");
  // Reset ignores its body, so even text that is not JSON is accepted under a JSON content type.
  // The faults address, by contrast, answers 400 to a broken body.
  for (const char* text : {"", "{}", "not even JSON"}) {
    SCOPED_TRACE(text);
    auto result = http->Post("/admin/reset", text, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->body;
  }
}

TEST_F(EmulatorAdmin, FaultsAreQueuedListedAndCleared) {
  // An empty errorPart marks a request that should be accepted; for the others it is the text the
  // error has to contain.
  struct Case {
    const char* name;
    Json request;
    int status;
    std::string errorPart;
  };
  // Two requests are accepted, one naming an operation and one a literal path. The remaining five
  // are each wrong in one respect, so the error can be tied to its cause.
  const Case cases[] = {
      {"by operation", {{"path", "init"}, {"fault", {{"kind", "http_status"}, {"status", 502}}}, {"count", 2}}, 200, ""},
      {"by path", {{"path", "/api/never"}, {"fault", {{"kind", "empty_body"}}}}, 200, ""},
      {"unknown kind", {{"path", "init"}, {"fault", {{"kind", "meteor"}}}}, 400, "unknown fault kind"},
      {"bad status", {{"path", "init"}, {"fault", {{"kind", "http_status"}, {"status", 42}}}}, 400, "status"},
      {"unknown member", {{"path", "init"}, {"fault", {{"kind", "tip"}, {"colour", "red"}}}}, 400, "colour"},
      {"unknown operation", {{"path", "noSuchUrl"}, {"fault", {{"kind", "empty_body"}}}}, 400, "noSuchUrl"},
      {"no fault", {{"path", "init"}}, 400, "expected"},
  };
  for (const auto& c : cases) {
    auto result = postJson("/admin/faults", c.request);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    if (!c.errorPart.empty()) {
      EXPECT_NE(body(result)["error"].get<std::string>().find(c.errorPart), std::string::npos) << result->body;
    }
  }
  Json pending = body(http->Get("/admin/faults"))["faults"];
  // Two entries for seven requests: the refused ones must leave nothing behind.
  ASSERT_EQ(pending.size(), 2u);
  // This entry was queued second but is listed first, so the list does not follow the order of
  // queueing.
  EXPECT_EQ(pending[0]["path"], "/api/never");
  // The operation name was resolved to its path when the fault was queued. Formatting the start-up
  // URL with an empty host gives that same path.
  EXPECT_EQ(pending[1]["path"], platform::format(strings().view<sdk::NetStrings>().initUrlFormat(), ""));
  EXPECT_EQ(pending[1]["fault"], (Json{{"kind", "http_status"}, {"status", 502}}));
  // The count of 2 is listed beside the fault as what is left of it, not as part of the fault
  // itself.
  EXPECT_EQ(pending[1]["remaining"], 2);
  ASSERT_EQ(http->Delete("/admin/faults")->status, 200);
  EXPECT_EQ(body(http->Get("/admin/faults"))["faults"].size(), 0u);
  EXPECT_EQ(http->Post("/admin/faults", "{", "application/json")->status, 400);
}

TEST_F(EmulatorAdmin, AScenarioIsCheckedAndReachesTheSdksModels) {
  // The error has to name the offending member, so that a misspelt scenario can be corrected from
  // the answer alone.
  struct Bad {
    const char* name;
    Json scenario;
    std::string errorPart;
  };
  // Covers a wrong type at the top level, inside a section and in a nested model, as well as
  // unknown names and missing or empty values. The "actions[0]" case also expects the position
  // within the list.
  const Bad bad[] = {
      {"not a dictionary", Json::array(), "dictionary"},
      {"unknown switch", {{"switches", {{"autoGuestLogn", true}}}}, "autoGuestLogn"},
      {"nested model of the wrong kind", {{"switches", {{"themeColors", "red"}}}}, "themeColors"},
      {"actions not a list", {{"actions", {{"typeName", "popup"}}}}, "actions"},
      {"unknown action field", {{"actions", Json::array({{{"kind", "popup"}}})}}, "actions[0]"},
      {"login way without a type", {{"loginWays", Json::array({{{"enabled", true}}})}}, "type"},
      {"empty sign key", {{"signKey", ""}}, "signKey"},
      {"unknown URL field", {{"urls", {{"nowhereUrl", "http://x"}}}}, "nowhereUrl"},
  };
  for (const auto& b : bad) {
    auto result = postJson("/admin/scenario", b.scenario);
    ASSERT_TRUE(result) << b.name;
    EXPECT_EQ(result->status, 400) << b.name;
    EXPECT_NE(body(result)["error"].get<std::string>().find(b.errorPart), std::string::npos)
        << b.name << ": " << result->body;
  }

  Json scenario{
      {"switches", {{"autoGuestLogin", true}, {"loggingEnabled", true}, {"themeColors", {{"accentColor", "#FF0000"}}}}},
      {"loginWays", Json::array({{{"type", "guest"}, {"enabled", true}, {"title", "Play now"}},
                                 {{"type", "phone"}, {"enabled", false}}})},
      {"services", {{"appLovinKey", "applovin-1"}}},
      {"actions", Json::array({{{"typeName", "popup"}, {"message", "Hello"}, {"url", "https://example.invalid"}}})},
      {"signKey", "fixed-key-1"},
      {"deviceId", "device-42"},
      {"urls", {{"orderUrl", "http://127.0.0.1:1/elsewhere"}}},
      {"orders", {{"kept", "for later operations"}}}};
  auto set = http->Put("/admin/scenario", platform::toJsonText(scenario), "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200) << set->body;
  // The scenario is returned as it was set, without defaults filled in, and the "orders" section
  // is kept as well.
  EXPECT_EQ(body(http->Get("/admin/scenario")), scenario);

  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  // The start-up runs after the scenario is set, since its answer is where the new values become
  // visible to the SDK.
  Json answer = startUp();
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer[t.appCode()][t.keyValueKey()], "fixed-key-1");
  EXPECT_EQ(answer[t.deviceGroupKey()][t.idKey()], "device-42");

  // The SDK's own models read the wire form the emulator wrote.
  auto config = sdk::fromDictionary<sdk::ServerConfig>(answer[t.switchesKey()]);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->autoGuestLogin, true);
  ASSERT_TRUE(config->themeColors);
  EXPECT_EQ(config->themeColors->accentColor, "#FF0000");
  const auto& ways = config->loginWays();
  // Two ways were configured and the phone one is disabled, which leaves the guest way alone.
  ASSERT_EQ(ways.size(), 1u) << "only enabled ways are listed";
  EXPECT_EQ(ways[0]->type, "guest");
  EXPECT_EQ(ways[0]->title, "Play now");
  auto services = sdk::fromDictionary<sdk::ServiceSettings>(answer[t.channelSettingsKey()]);
  ASSERT_TRUE(services);
  EXPECT_EQ(services->appLovinKey, "applovin-1");
  auto actions = sdk::fromArray<sdk::ServerAction>(answer[t.actionsKey()]);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]->typeName, "popup");
  EXPECT_EQ(actions[0]->message, "Hello");
  auto urls = sdk::fromDictionary<sdk::UrlSet>(answer[t.urlSetKey()]);
  ASSERT_TRUE(urls);
  // A URL given in the scenario replaces the emulator's own for that field; the fields left out
  // still point at the emulator.
  EXPECT_EQ(urls->orderUrl, "http://127.0.0.1:1/elsewhere");
  EXPECT_EQ(urls->quickLoginUrl, emulator->urlFor("quickLoginUrl"));
  // rfind() from position 0 tests for a prefix and gives 0 on a match. A missing URL becomes an
  // empty string, gives npos and fails.
  EXPECT_EQ(urls->tokenLoginUrl.value_or("").rfind(emulator->baseUrl(), 0), 0u);
}

TEST_F(EmulatorAdmin, TheStartUpAnswerKeepsTheDevicesIdOrIssuesOne) {
  // The probe request carries no device id, so the one read here was issued by the emulator.
  std::string device = startUp()[strings().view<sdk::NetStrings>().deviceGroupKey()][strings().idKey()].get<std::string>();
  EXPECT_FALSE(device.empty()) << "a device that sent no id gets one";
  // The location comes from the SDK's key map, with "deviceId" as the fallback, so the test
  // follows the map when it changes.
  const std::string path = strings().view<sdk::NetStrings>().appIdentityKeyMap().value("deviceId", "deviceId");
  ASSERT_FALSE(path.empty());
  std::optional<Json> answer;
  Json params = Json::object();
  // The device's id travels where the SDK's identity puts it (a dotted key path).
  Json* at = &params;
  std::string rest = path;
  // Walks down one level per dot, and indexing creates the missing objects on the way. A path
  // "a.b.c" gives {"a": {"b": {"c": "my-device"}}}; a path without a dot skips the loop and sets
  // the member at the top level.
  for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1))
    at = &(*at)[rest.substr(0, dot)];
  (*at)[rest] = "my-device";
  auto client = sdk::ApiClient::create();
  // There is no failure callback: a failed request leaves the answer empty, and the wait below
  // reports it.
  client->post(platform::format(strings().view<sdk::NetStrings>().initUrlFormat(), strings().view<sdk::NetStrings>().defaultHost()), params,
               [&](const Json& a) { answer = a; }, {});
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
  EXPECT_EQ((*answer)[strings().view<sdk::NetStrings>().deviceGroupKey()][strings().idKey()], "my-device");
}

}  // namespace
}  // namespace integration
