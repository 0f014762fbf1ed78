// The HTTP transport and the request envelope against the publisher emulator's checks
// and fault injection, on the virtual clock.

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/string_format.h"
#include "platform/net/url_session.h"
#include "sdk/base/digest.h"
#include "sdk/net/alert_presenter.h"
#include "sdk/net/api_client.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/net_strings.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "tests/integration/emulator_fixture.h"

namespace integration {
namespace {

using platform::Error;
using platform::Json;

// Keeps what reached the relogin hook.
class RecordingClient : public sdk::ApiClient {
 public:
  using ApiClient::ApiClient;
  // Keeps the URL and parameters and ignores both callbacks, so a relogin answer ends neither in
  // success nor in failure for the caller. Tests must therefore wait on relogins, not on events.
  void onReloginRequired(const std::string& url, const Json& params, Success, Failure) override {
    relogins.push_back({url, params});
  }
  std::vector<std::pair<std::string, Json>> relogins;
};

// Each test posts through a client, pumps the loop with finish() and then compares two views of
// the same traffic: the callbacks gathered in events, answers and errors, and the exchanges the
// emulator recorded.
class TransportAgainstEmulator : public EmulatorFixture {
 protected:
  void SetUp() override {
    server::EmulatorOptions options;
    // An operation that answers with what it received.
    options.extraOperations = [](server::OperationRegistry& registry) {
      // The received body comes back under "echo" inside the answer's data, so a test can read
      // what the emulator decoded, as in answers[0][dataKey]["echo"]["p"].
      registry.add("roleReportUrl", [](server::OperationContext& c) { return c.state.success(Json{{"echo", c.body}}); });
    };
    startEmulator(std::move(options));
  }

  // The redirect test relies on this URL starting with the emulator's base URL, and asserts it.
  std::string initUrl() { return platform::format(strings().view<sdk::NetStrings>().initUrlFormat(), strings().view<sdk::NetStrings>().defaultHost()); }
  // The key is copied out inside the withState callback. An empty string means the emulator has
  // issued no key.
  std::string issuedKey() {
    std::string key;
    emulator->withState([&](server::EmulatorState& s) { key = s.issuedSignKey().value_or(""); });
    return key;
  }
  // The fault meets the next `count` answers of the operation, and 0 means every answer. A failed
  // ASSERT here leaves only this helper: the calling test runs on.
  void fault(const std::string& operation, Json fault, int count = 1) {
    std::string error;
    ASSERT_TRUE(emulator->addFault(operation, fault, count, &error)) << error;
  }

  // Several tests write post(*client(), ...), which drops their only reference as soon as the
  // statement ends, and still expect the outcome to arrive.
  std::shared_ptr<RecordingClient> client() { return std::make_shared<RecordingClient>(env.env()); }
  // The outcome arrives later, while the loop runs. A success adds to answers and a failure to
  // errors, so their indexes do not line up with events: after one success and one failure, the
  // failure is events[1] but errors[0].
  void post(sdk::ApiClient& c, const std::string& url, Json params = Json{{"game", "demo"}}) {
    c.post(
        url, params,
        [this](const Json& answer) {
          events.push_back("success");
          answers.push_back(answer);
        },
        [this](const std::optional<Error>& error) {
          events.push_back("failure");
          errors.push_back(error);
        });
  }
  // Waits for the outcome, advancing the virtual clock over each retry timer (which must
  // be exactly 2 s away); returns the number of retries.
  int finish() {
    // Outcomes left over from an earlier post would end the wait at once with 0 retries, so events
    // must be cleared before posting again.
    int retries = 0;
    while (true) {
      // Either an outcome or a pending timer ends the wait. Waiting for the outcome alone would
      // stall, because a retry timer fires only when the virtual clock is advanced.
      bool ready = waitFor([this] { return !events.empty() || loop().nextTimerDelay().has_value(); });
      if (!ready) {
        // This function returns a value, so the fatal ASSERT macros cannot be used in it; the
        // failure is recorded and the count so far returned.
        ADD_FAILURE() << "no outcome and no retry";
        return retries;
      }
      // The outcome is looked at before the timer, so a timer still pending after the outcome is
      // neither advanced nor counted as a retry.
      if (!events.empty()) return retries;
      EXPECT_DOUBLE_EQ(*loop().nextTimerDelay(), 2.0);
      loop().advance(2.0);
      ++retries;
    }
  }
  // The cast to a reference throws std::bad_cast if the environment holds another kind of
  // presenter.
  sdk::RecordingAlertPresenter& alerts() {
    return dynamic_cast<sdk::RecordingAlertPresenter&>(env->shared<sdk::AlertPresenter>());
  }

  std::vector<std::string> events;
  std::vector<Json> answers;
  // An entry can be empty: a failure may be reported without an error object, so tests check the
  // entry before reading it.
  std::vector<std::optional<Error>> errors;
};

// Follows the signing key through its change: the start-up works with the app key's digest, the
// next operation is refused with it, and the same post succeeds once the issued key is in the
// state.
TEST_F(TransportAgainstEmulator, TheStartUpRequestIsDecodedCheckedAndAnswered) {
  auto c = client();
  post(*c, initUrl());
  EXPECT_EQ(finish(), 0);
  ASSERT_EQ(events, std::vector<std::string>{"success"});
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  const Json& answer = answers[0];
  EXPECT_EQ(answer[t.statusKey()], t.successStatus());
  EXPECT_EQ(answer[t.appCode()][t.keyValueKey()], issuedKey());
  EXPECT_TRUE(answer[t.deviceGroupKey()][t.idKey()].is_string());
  const Json& urls = answer[t.urlSetKey()];
  ASSERT_TRUE(urls.is_object());
  // The URL set may list an operation under another key; the operation's own name is the fallback
  // when the map has no entry for it.
  const std::string roleKey = t.urlSetKeyMap().value("roleReportUrl", "roleReportUrl");
  EXPECT_EQ(urls[roleKey], emulator->urlFor("roleReportUrl"));
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with".
  // The same idiom is used for the other prefix checks.
  EXPECT_EQ(urls[roleKey].get<std::string>().rfind(emulator->baseUrl(), 0), 0u) << "the URL set points at the emulator";
  EXPECT_TRUE(answer[t.switchesKey()].is_object());
  EXPECT_TRUE(answer[t.actionsKey()].is_array());

  auto received = emulator->exchanges();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].signatureValid) << "MD5hex(MD5hex(body) + md5Hex(app key)) agrees with the emulator";
  EXPECT_EQ(received[0].operation, server::OperationRegistry::kStartup);
  EXPECT_EQ(received[0].request["game"], "demo");
  EXPECT_TRUE(received[0].request[t.timestampKey()].is_string());

  // From the start-up answer on, requests are signed with the key it gave.
  const std::string roleUrl = emulator->urlFor("roleReportUrl");
  events.clear();
  // The client only passed the start-up answer to the callback and did not store the key, so this
  // post still carries the old signature.
  post(*c, roleUrl, Json{{"level", 7}});
  finish();
  ASSERT_EQ(events, std::vector<std::string>{"failure"}) << "still signed with the app key's digest";
  ASSERT_TRUE(errors[0]);
  // Index 0 is right although this is the second post: the first one succeeded and added nothing
  // to errors.
  EXPECT_EQ(errors[0]->code, t.serverErrorCode());
  EXPECT_EQ(errors[0]->domain, t.errorDomain());
  EXPECT_NE(errors[0]->description.find("Bad signature"), std::string::npos) << errors[0]->description;

  // The test takes over the key from the answer itself, and the next post is signed with it.
  state().setSignKey(answer[t.appCode()][t.keyValueKey()].get<std::string>());
  events.clear();
  // Without this, answers[0] would still be the start-up answer and not the echo.
  answers.clear();
  post(*c, roleUrl, Json{{"level", 7}});
  finish();
  ASSERT_EQ(events, std::vector<std::string>{"success"});
  EXPECT_EQ(answers[0][t.dataKey()]["echo"]["level"], 7);
  EXPECT_EQ(c->lastUrl(), roleUrl);
}

TEST_F(TransportAgainstEmulator, AnEmptyAnswerFailsAfterSixRetriesTwoSecondsApart) {
  // Count 0 keeps the fault in place for every attempt, so no retry can get through.
  fault("init", {{"kind", "empty_body"}}, 0);
  post(*client(), initUrl());
  const double started = env->clock().now();
  EXPECT_EQ(finish(), 6);
  // Six retries at 2 s each make 12 s of virtual time; the test does not really wait that long.
  EXPECT_DOUBLE_EQ(env->clock().now() - started, 12.0);
  ASSERT_EQ(events, std::vector<std::string>{"failure"});
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(*errors[0], Error::make("NetworkCore", -30001, "The data is empty."));
  auto received = emulator->exchanges();
  // The first attempt plus six retries.
  ASSERT_EQ(received.size(), 7u);
  for (const auto& exchange : received) {
    // The timestamp is part of the signed body. Equal signatures across 12 virtual seconds show
    // that the envelope is built once and sent again, not rebuilt for each retry.
    EXPECT_EQ(exchange.signature, received[0].signature) << "every attempt is the same request";
    EXPECT_EQ(exchange.request, received[0].request);
  }
}

TEST_F(TransportAgainstEmulator, AServerErrorFailsWithItsStatusAfterTheRetries) {
  fault("init", {{"kind", "http_status"}, {"status", 500}}, 0);
  post(*client(), initUrl());
  EXPECT_EQ(finish(), 6);
  // The size is tested first, so errors[0] is not read from an empty vector.
  ASSERT_TRUE(errors.size() == 1 && errors[0]);
  EXPECT_EQ(errors[0]->domain, "NetworkCore") << platform::toJsonText(errors[0]->userInfo);
  EXPECT_EQ(errors[0]->code, 500);
  // The comma in this text is the full-width one, and replacing it with an ASCII comma would break
  // the comparison.
  EXPECT_EQ(errors[0]->description, "HTTPError，code: 500");
  EXPECT_EQ(emulator->exchanges().size(), 7u);
}

TEST_F(TransportAgainstEmulator, TransportFailuresRecoverOnARetry) {
  struct Case {
    const char* name;
    Json fault;
  };
  // Each fault applies to one answer only. The first three spoil the first attempt and the retry
  // succeeds; the delay spoils nothing, so it needs no retry.
  const Case cases[] = {
      {"a dropped connection", {{"kind", "drop_connection"}}},
      {"a 503", {{"kind", "http_status"}, {"status", 503}}},
      {"an empty body", {{"kind", "empty_body"}}},
      {"a late answer", {{"kind", "delay"}, {"delayMs", 50}}},
  };
  for (const auto& c : cases) {
    events.clear();
    // A fresh start for each case, so that the exchange count below covers this case alone.
    ASSERT_TRUE(emulator->reset());
    fault("init", c.fault);
    post(*client(), initUrl());
    int retries = finish();
    // The expectation hangs on the case's name: renaming "a late answer" in the table changes what
    // is expected of it.
    EXPECT_EQ(retries, std::string(c.name) == "a late answer" ? 0 : 1) << c.name;
    EXPECT_EQ(events, std::vector<std::string>{"success"}) << c.name;
    // A failed attempt counts as an exchange too, even a dropped connection: one retry means 1 + 1
    // = 2.
    EXPECT_EQ(emulator->exchanges().size(), static_cast<std::size_t>(retries + 1)) << c.name;
  }
}

TEST_F(TransportAgainstEmulator, AnswersThatArriveButDoNotParseOrAreRefusedAreNotRetried) {
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  struct Case {
    const char* name;
    Json fault;
    std::optional<std::int64_t> code;  // nullopt: a failure without an error
    std::string domain;
    std::string description;
  };
  // A list is valid JSON but not the object an answer has to be, and fails without an error. A
  // broken gzip stream ends in the same read error as text that is not JSON. A refusal carries the
  // server's own message.
  const Case cases[] = {
      {"a JSON list", {{"kind", "json_array"}}, std::nullopt, "", ""},
      {"not JSON", {{"kind", "non_json"}}, t.jsonReadErrorCode(), t.jsonErrorDomain(), t.jsonReadErrorDescription()},
      {"a corrupt gzip stream", {{"kind", "corrupt_gzip"}}, t.jsonReadErrorCode(), t.jsonErrorDomain(),
       t.jsonReadErrorDescription()},
      {"a refusal", {{"kind", "error_status"}, {"message", "This device is banned"}}, t.serverErrorCode(),
       t.errorDomain(), "This device is banned"},
  };
  for (const auto& c : cases) {
    events.clear();
    errors.clear();
    ASSERT_TRUE(emulator->reset());
    fault("init", c.fault);
    post(*client(), initUrl());
    EXPECT_EQ(finish(), 0) << c.name;
    ASSERT_EQ(events, std::vector<std::string>{"failure"}) << c.name;
    EXPECT_EQ(emulator->exchanges().size(), 1u) << c.name;
    // The case without a code stops here, because *c.code below must not be read when it is empty.
    if (!c.code) {
      EXPECT_FALSE(errors[0]) << c.name << ": no error object";
      continue;
    }
    ASSERT_TRUE(errors[0]) << c.name;
    EXPECT_EQ(errors[0]->code, *c.code) << c.name;
    EXPECT_EQ(errors[0]->domain, c.domain) << c.name;
    EXPECT_EQ(errors[0]->description, c.description) << c.name;
  }
}

TEST_F(TransportAgainstEmulator, ASuccessWithATipCallsBackFirstThenShowsTheTipOnce) {
  fault("init", {{"kind", "tip"}, {"message", "Maintenance at noon"}});
  // A value the real count will not have, so the check for 0 below also fails if the callback
  // never ran.
  std::size_t alertsAtCallback = 99;
  auto c = client();
  c->post(initUrl(), Json::object(), [&](const Json&) {
    // The number of alerts is taken during the callback, which is what proves the order: the tip
    // must not be up yet.
    alertsAtCallback = alerts().shown().size();
    events.push_back("success");
  }, {});
  finish();
  // finish() returns at the callback, before the tip is shown; the rest of the queued work has to
  // run before the alerts are counted.
  loop().runUntilIdle();
  EXPECT_EQ(alertsAtCallback, 0u);
  ASSERT_EQ(alerts().shown().size(), 1u);
  EXPECT_EQ(alerts().shown()[0].message, "Maintenance at noon");
  EXPECT_EQ(alerts().shown()[0].title, state().uiTexts().tipAlertTitle());
}

TEST_F(TransportAgainstEmulator, ARedirectRepostsTheCallersParametersToTheNamedUrl) {
  // The redirect leads to an operation that refuses the app key's digest, so the issued key must
  // be in place before the post.
  state().setSignKey(issuedKey());
  const std::string roleUrl = emulator->urlFor("roleReportUrl");
  fault("init", {{"kind", "redirect_status"}, {"url", roleUrl}});
  auto c = client();
  post(*c, initUrl(), Json{{"p", "v"}});
  // Read before the loop runs: once the redirect is followed, lastUrl() names the new address.
  EXPECT_EQ(c->lastUrl(), initUrl());
  finish();
  ASSERT_EQ(events, std::vector<std::string>{"success"});
  EXPECT_EQ(c->lastUrl(), roleUrl);
  auto received = emulator->exchanges();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].operation, "roleReportUrl");
  EXPECT_TRUE(received[1].signatureValid);
  EXPECT_NE(received[1].signature, received[0].signature);
  // The timestamp is not known beforehand, so it is copied from the received request. The
  // comparison then shows that "p" and the timestamp are the only fields. The outer parentheses
  // keep the macro from splitting the argument at the commas inside the braces.
  EXPECT_EQ(received[1].request, (Json{{"p", "v"}, {strings().view<sdk::NetStrings>().timestampKey(), received[1].request[strings().view<sdk::NetStrings>().timestampKey()]}}))
      << "the caller's parameters in a new envelope";
  EXPECT_EQ(answers[0][strings().view<sdk::NetStrings>().dataKey()]["echo"]["p"], "v");
}

// Redirects by the redirect status and by HTTP 301/302/307/308: the same POST and body
// go on, at most five times in a row, to the same host or over https to another; a loop
// or a move to another host over http ends as a URL-loading error.
TEST_F(TransportAgainstEmulator, RedirectsAreBoundAndGoElsewhereOnlyOverHttps) {
  state().setSignKey(issuedKey());
  const std::string roleUrl = emulator->urlFor("roleReportUrl");
  // The emulator by another name: another host to the SDK.
  std::string foreign = emulator->baseUrl();
  foreign.replace(foreign.find("127.0.0.1"), 9, "localhost");
  // Cuts off as many characters as the base URL has, which leaves the path with its leading part
  // after the host and port. This holds only for URLs that begin with the base URL, as asserted
  // below the table.
  const std::string initPath = initUrl().substr(emulator->baseUrl().size());
  const std::string rolePath = roleUrl.substr(emulator->baseUrl().size());
  foreign += initPath;
  struct Case {
    const char* name;
    Json fault;
    int count;  // 0: every answer
    // How many requests the emulator sees: 2 when one redirect is followed, 6 for the first
    // request plus the five redirects allowed, and 1 when the redirect is not followed at all.
    std::size_t exchanges;
    std::optional<std::int64_t> code;  // nullopt: success
  } cases[] = {
      {"HTTP 301 on the host", {{"kind", "http_status"}, {"status", 301}, {"url", roleUrl}}, 1, 2, std::nullopt},
      {"HTTP 302 on the host", {{"kind", "http_status"}, {"status", 302}, {"url", roleUrl}}, 1, 2, std::nullopt},
      {"HTTP 307 on the host", {{"kind", "http_status"}, {"status", 307}, {"url", roleUrl}}, 1, 2, std::nullopt},
      {"HTTP 308, a relative location", {{"kind", "http_status"}, {"status", 308}, {"url", rolePath}}, 1, 2,
       std::nullopt},
      {"HTTP 302 to itself", {{"kind", "http_status"}, {"status", 302}, {"url", initPath}}, 0, 6,
       platform::url_error::kHttpTooManyRedirects},
      {"HTTP 301 to another host over http", {{"kind", "http_status"}, {"status", 301}, {"url", foreign}}, 0, 1,
       platform::url_error::kSecureConnectionRequired},
      {"redirect status to itself", {{"kind", "redirect_status"}}, 0, 6, platform::url_error::kHttpTooManyRedirects},
      {"redirect status to another host over http", {{"kind", "redirect_status"}, {"url", foreign}}, 0, 1,
       platform::url_error::kSecureConnectionRequired},
  };
  ASSERT_EQ(roleUrl.rfind(emulator->baseUrl(), 0), 0u);
  ASSERT_EQ(initUrl().rfind(emulator->baseUrl(), 0), 0u);
  for (const Case& c : cases) {
    emulator->reset();
    // The key is read anew after the reset, so the client signs with the one the emulator holds
    // now.
    state().setSignKey(issuedKey());
    events.clear();
    errors.clear();
    answers.clear();
    fault("init", c.fault, c.count);
    // The local variable hides the method of the same name within its own initializer, hence
    // this->.
    auto client = this->client();
    client->setRetryLimit(0);  // one attempt: the transport's retries are counted elsewhere
    post(*client, initUrl(), Json{{"p", "v"}});
    finish();
    EXPECT_EQ(emulator->exchanges().size(), c.exchanges) << c.name;
    if (!c.code) {
      ASSERT_EQ(events, std::vector<std::string>{"success"}) << c.name;
      EXPECT_EQ(answers[0][strings().view<sdk::NetStrings>().dataKey()]["echo"]["p"], "v") << c.name << ": the same POST and body";
      // The last exchange is the one that reached the redirect's target; the first was the faulty
      // answer of "init".
      EXPECT_EQ(emulator->exchanges().back().operation, "roleReportUrl") << c.name;
      EXPECT_TRUE(emulator->exchanges().back().signatureValid) << c.name;
    } else {
      ASSERT_EQ(events, std::vector<std::string>{"failure"}) << c.name;
      ASSERT_TRUE(errors[0]) << c.name;
      EXPECT_EQ(errors[0]->domain, platform::url_error::kDomain) << c.name;
      EXPECT_EQ(errors[0]->code, *c.code) << c.name;
    }
  }
}

TEST_F(TransportAgainstEmulator, AReloginAnswerIsHandedToTheReloginHook) {
  fault("init", {{"kind", "relogin_status"}});
  auto c = client();
  post(*c, initUrl(), Json{{"p", 1}});
  // finish() would not do here: the hook calls neither callback, so no event comes and it would
  // report a missing outcome.
  EXPECT_TRUE(waitFor([&] { return !c->relogins.empty(); }));
  ASSERT_EQ(c->relogins.size(), 1u);
  EXPECT_EQ(c->relogins[0].first, initUrl());
  // The hook gets the caller's own parameters, without the timestamp the envelope adds.
  EXPECT_EQ(c->relogins[0].second, (Json{{"p", 1}}));
  // Gives a late callback the chance to show up before events is checked to be empty.
  loop().runUntilIdle();
  EXPECT_TRUE(events.empty());
}

// Goes to the transport directly, since the client would encode and sign every body itself and
// could not send these requests.
TEST_F(TransportAgainstEmulator, MalformedAndUnsignedRequestsAreRefusedWithAClearMessage) {
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  struct Case {
    const char* name;
    std::string urlSuffix;
    std::vector<std::uint8_t> body;
    std::string expected;
  };
  auto encodedList = sdk::BodyCodec::encode(std::vector<std::uint8_t>{'[', '1', ']'}).value();
  // Longer than 8 bytes, so it is not taken for a short plain answer.
  const std::string plainText = R"({"name": "value"})";
  const std::vector<std::uint8_t> plain(plainText.begin(), plainText.end());
  // Signs exactly the bytes that are sent, with the app key's digest, and returns the query to
  // append to the URL. The signature is thus right in the malformed cases, and the body alone is
  // to blame.
  auto sign = [&](const std::vector<std::uint8_t>& body) {
    return platform::format(t.signatureQueryFormat(), sdk::signature(body, sdk::md5Hex(t.defaultAppKey())));
  };
  // The last two cases have a well-formed body, so only the signature can be refused; 32 letters
  // "a" have the length of an MD5 hex digest but do not match. Keep the order: the checks after
  // the loop pick cases 1 and 3 by index.
  const Case cases[] = {
      {"no body", sign({}), {}, "Malformed request"},
      {"not encoded", sign(plain), plain, "Malformed request"},
      {"an encoded list", sign(encodedList), encodedList, "Malformed request"},
      {"no signature", "", sdk::BodyCodec::encode(plain).value(), "Missing signature"},
      {"a wrong signature", platform::format(t.signatureQueryFormat(), std::string(32, 'a')),
       sdk::BodyCodec::encode(plain).value(), "Bad signature"},
  };
  for (const auto& c : cases) {
    auto request = std::make_shared<platform::UrlRequest>();
    request->url = initUrl() + c.urlSuffix;
    request->method = t.httpMethod();
    request->body = c.body;
    std::optional<Json> answer;
    // The transport hands over a refusal as an ordinary answer, which is why it arrives in the
    // success callback. Turning an error status into a failure is the client's work, as the
    // refusal case above shows.
    env->shared<sdk::HttpTransport>().sendRequest(request, sdk::BodyCodec::decode, [&](const Json& a) { answer = a; },
                                                  {}, 0);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); })) << c.name;
    EXPECT_EQ((*answer)[t.statusKey()], t.errorStatus()) << c.name;
    EXPECT_EQ((*answer)[t.messageKey()].get<std::string>().rfind(c.expected, 0), 0u)
        << c.name << ": " << (*answer)[t.messageKey()];
  }
  auto received = emulator->exchanges();
  // One exchange per case, so the indexes below match those of the table.
  ASSERT_EQ(received.size(), std::size(cases));
  EXPECT_FALSE(received[1].requestError.empty());
  EXPECT_FALSE(received[3].signatureValid);
}

}  // namespace
}  // namespace integration
