/*
 * Exercises ApiClient's envelope, signature, redirect rules, status handling and log filtering
 * against a fake session, a virtual clock and recorded alerts. A test queues answers per URL on
 * `session`, posts through the fixture's post(), runs the loop with called() or settle(), and then
 * checks the recorded events, answers and errors next to the requests the fake kept. The mask of a
 * body differs from one build to the next, so expected signatures are computed from the body that
 * was really built, and contents are compared after decoding. The clock starts at Unix second
 * 1767225600, the timestamp expected wherever a test does not set another.
 */
#include "sdk/net/api_client.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/string_format.h"
#include "platform/net/url_session.h"
#include "sdk/base/digest.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/credential_filter.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/net_test_fixture.h"

namespace sdk {
namespace {

using platform::Error;
using platform::FakeAnswer;
using platform::Json;
using sdk::testing::answerWith;
using sdk::testing::bytesOf;
using sdk::testing::decodedBody;

// The two URLs differ only in their path, so a redirect between them stays on the host and is
// followed although the scheme is plain http.
constexpr const char* kUrl = "http://127.0.0.1:9/api/op";
constexpr const char* kOtherUrl = "http://127.0.0.1:9/api/elsewhere";

// Records what reached the relogin hook.
class RecordingClient : public ApiClient {
 public:
  using ApiClient::ApiClient;
  // Notes the call and runs neither callback, so a relogin answer leaves `events` empty and shows
  // up only in `relogins`.
  void onReloginRequired(const std::string& url, const Json& params, Success success, Failure failure) override {
    relogins.push_back({url, params, static_cast<bool>(success), static_cast<bool>(failure)});
  }
  // Keeps only whether each callback was set: that is enough to show that the client passed both
  // on to the hook.
  struct Relogin {
    std::string url;
    Json params;
    bool hasSuccess;
    bool hasFailure;
  };
  std::vector<Relogin> relogins;
};

// Supplies clients and recording callbacks on top of the network fixture. The callbacks capture
// the fixture, so whatever a test starts has to finish inside that test.
class ApiClientTest : public sdk::testing::NetFixture {
 protected:
  // Makes a new client per call, since one client serves one operation, and makes it shared
  // because post() needs shared ownership.
  std::shared_ptr<RecordingClient> client() { return std::make_shared<RecordingClient>(env.env()); }

  // Posts with callbacks that append to the three vectors below. A false flag leaves that callback
  // empty, which is how the tests reach the client's handling of a missing callback.
  void post(ApiClient& c, const std::string& url, std::optional<Json> params, bool withSuccess = true,
            bool withFailure = true) {
    ApiClient::Success success;
    ApiClient::Failure failure;
    if (withSuccess)
      success = [this](const Json& answer) {
        events.push_back("success");
        answers.push_back(answer);
      };
    if (withFailure)
      failure = [this](const std::optional<Error>& error) {
        events.push_back("failure");
        errors.push_back(error);
      };
    c.post(url, std::move(params), success, failure);
  }
  // Waits for the first callback of either kind. Events left over from an earlier case would make
  // it return at once, so loops clear `events` first; a case that expects no callback uses
  // settle() instead.
  bool called() {
    return waitFor([this] { return !events.empty(); });
  }
  // Runs until every task the fake has been handed is answered and handled.
  void settle() {
    // The session goes first: answers are decoded on its queue and only then reach the main loop.
    // Running the loop first could find it idle before an answer had arrived.
    session->flush();
    loop().runUntilIdle();
  }
  const std::string& key(const std::string& (StringTable::*entry)() const) { return (strings().*entry)(); }

  // Holds the callbacks of both kinds in the order they ran; `answers` and `errors` hold the
  // values of one kind each, so errors[0] belongs to the first "failure", not to events[0].
  std::vector<std::string> events;
  std::vector<Json> answers;
  std::vector<std::optional<Error>> errors;
};

TEST_F(ApiClientTest, EnvelopeAddsTheTimestampAndTheSignedInAccount) {
  // The fraction .9 tells cutting off from rounding: rounding would give 1767225601.
  env->virtualClock()->setWallTime(1767225600.9);
  auto c = client();
  const NetStrings& t = strings().view<NetStrings>();
  // The caller's own timestamp member is there to be overwritten, and the nested object has to
  // come through unchanged.
  Json params{{"level", 3}, {t.timestampKey(), "caller's"}, {"nested", {{"a", 1}}}};

  Json plain = c->addEnvelopeFields(params);
  EXPECT_EQ(plain, (Json{{"level", 3}, {t.timestampKey(), "1767225600"}, {"nested", {{"a", 1}}}}))
      << "whole seconds, fraction cut off; the envelope wins over the caller's member; no account, no data";

  auto account = std::make_shared<AccountRecord>();
  account->userId = "u-1";
  account->token = "tok-1";
  accounts().setAccount(account);
  Json signedIn = c->addEnvelopeFields(params);
  EXPECT_EQ(signedIn[t.dataKey()], (Json{{t.tokenKey(), "tok-1"}, {t.idKey(), "u-1"}}));

  // A record without a token still yields the data member, with "" for the token, so the server
  // finds the same members whether or not a token exists.
  auto tokenless = std::make_shared<AccountRecord>();
  tokenless->userId = "u-2";
  accounts().setAccount(tokenless);
  EXPECT_EQ(c->addEnvelopeFields(Json::object())[t.dataKey()], (Json{{t.tokenKey(), ""}, {t.idKey(), "u-2"}}));

  // What post() writes out comes from the parameters and the envelope without the merged
  // copy; it is the same text, member order included.
  accounts().setAccount(account);
  // Texts are compared, not parsed objects, because the signature covers the bytes: a different
  // member order would go unnoticed in an object comparison.
  EXPECT_EQ(c->serializeWithEnvelope(params), c->serialize(c->addEnvelopeFields(params)));
  session->enqueueAnswer(kUrl, answerWith({{"status", "success"}}));
  post(*c, kUrl, params);
  ASSERT_TRUE(called());
  std::optional<std::vector<std::uint8_t>> sent = BodyCodec::decode(session->requests()[0].body);
  ASSERT_TRUE(sent);
  // The expected text is built after the request went out, so it matches only while the virtual
  // clock is still within the same whole second.
  EXPECT_EQ(std::string(sent->begin(), sent->end()), platform::toPrettyJsonText(c->addEnvelopeFields(params)));
}

// Recomputes the signature by hand, md5Hex(md5Hex(body) + key), and expects it at the end of the
// URL. The body that counts is the encoded one, not the JSON text.
TEST_F(ApiClientTest, BuildRequestSignsTheEncodedBodyAndAddsTheHeadersInOrder) {
  auto c = client();
  const NetStrings& t = strings().view<NetStrings>();
  const std::string json = platform::toPrettyJsonText(Json{{"a", "b"}});
  auto request = c->buildRequest(kUrl, bytesOf(json));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(t.httpMethod(), "POST");
  EXPECT_EQ(request->headers, (platform::HttpHeaders{{t.firstHeaderName(), t.firstHeaderValue()},
                                                     {t.secondHeaderName(), t.secondHeaderValue()}}));
  // Before a start-up answer has supplied a key, the signing key is the digest of the default app
  // key.
  const std::string signKey = md5Hex(t.defaultAppKey());
  ASSERT_EQ(state().signKey(), signKey);
  // Uses the request's own body: encoding the same JSON again would give another mask and so
  // another digest.
  const std::string expected = md5Hex(md5Hex(std::span<const std::uint8_t>(request->body)) + signKey);
  EXPECT_EQ(request->url, std::string(kUrl) + platform::format(t.signatureQueryFormat(), expected));
  EXPECT_EQ(expected.size(), 32u);
  EXPECT_EQ(sdk::testing::textOf(*BodyCodec::decode(request->body)), json);

  // A key from the start-up answer takes over.
  state().setSignKey("server-key");
  // The second build is masked anew, so its signature differs for two reasons, the key and the
  // body. Computing the expectation from resigned->body leaves the key as the only thing under
  // test.
  auto resigned = c->buildRequest(kUrl, bytesOf(json));
  EXPECT_EQ(resigned->url, std::string(kUrl) + platform::format(t.signatureQueryFormat(),
                                                                md5Hex(md5Hex(std::span<const std::uint8_t>(
                                                                           resigned->body)) +
                                                                       "server-key")));
}

// Builds the same JSON twice and locates the difference: it lies within the first eight bytes,
// apart from byte 3, and the signature follows from it.
TEST_F(ApiClientTest, TwoRequestsOfTheSameSecondDifferOnlyInTheMaskAndTheSignature) {
  auto c = client();
  const std::string json = platform::toPrettyJsonText(c->addEnvelopeFields(Json{{"a", "b"}}));
  auto first = c->buildRequest(kUrl, bytesOf(json));
  auto second = c->buildRequest(kUrl, bytesOf(json));
  ASSERT_TRUE(first && second);
  // Equal sizes are asserted first because the std::equal below takes no end for the second range
  // and would read past a shorter body.
  ASSERT_EQ(first->body.size(), second->body.size());
  EXPECT_NE(first->body, second->body);
  EXPECT_NE(first->url, second->url) << "different signatures";
  EXPECT_EQ(first->body[3], second->body[3]) << "the flags byte is kept";
  // From byte 8 to the end the bodies agree, so the compressed content does not depend on the
  // mask.
  EXPECT_TRUE(std::equal(first->body.begin() + 8, first->body.end(), second->body.begin() + 8));
}

// A retry belongs to the transport and repeats the finished request. Nothing is built again, in
// contrast to a redirect, which makes a new envelope.
TEST_F(ApiClientTest, ARetryResendsTheIdenticalBytesUrlTimestampAndSignature) {
  auto c = client();
  session->enqueueAnswer(kUrl, FakeAnswer::http(200));  // empty: retried
  session->enqueueAnswer(kUrl, answerWith({{"status", "success"}}));
  post(*c, kUrl, Json{{"x", 1}});
  // Waits until the retry is pending on its timer; moving the clock any earlier would not show
  // that the request had been built before the change.
  ASSERT_TRUE(waitForRetryTimer());
  env->virtualClock()->setWallTime(1767229999);  // a later second: a new envelope would show it
  loop().advance(2.0);
  ASSERT_TRUE(called());
  ASSERT_EQ(session->requestCount(), 2u);
  auto requests = session->requests();
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[0].url, requests[1].url);
  EXPECT_EQ(requests[0].headers, requests[1].headers);
  // Still the first attempt's second, although the clock read 1767229999 when the retry was sent.
  EXPECT_EQ(decodedBody(requests[1])[strings().view<NetStrings>().timestampKey()], "1767225600");
  EXPECT_EQ(events, std::vector<std::string>{"success"});
}

// Sends absent parameters, which count as an empty object, so the decoded body holds the timestamp
// alone while nobody is signed in.
TEST_F(ApiClientTest, PostSendsTheEnvelopedParametersAndUpdatesLastUrl) {
  auto c = client();
  EXPECT_EQ(c->lastUrl(), "");
  EXPECT_EQ(c->retryLimit(), 6u);
  EXPECT_EQ(ApiClient::create()->retryLimit(), 6u);
  session->enqueueAnswer(kUrl, answerWith({{"status", "success"}, {"data", {{"v", 1}}}}));
  post(*c, kUrl, std::nullopt);
  // Checked before the loop runs: lastUrl() is set by the post itself, not by its answer, and it
  // is the plain URL without the signature.
  EXPECT_EQ(c->lastUrl(), kUrl);
  ASSERT_TRUE(called());
  EXPECT_EQ(decodedBody(session->requests()[0]), (Json{{strings().view<NetStrings>().timestampKey(), "1767225600"}}));
  EXPECT_EQ(answers[0]["data"]["v"], 1);
}

// Covers values that are no object and objects that cannot be written. The failure has to come
// from inside post(), before any request exists.
TEST_F(ApiClientTest, ParametersThatCannotBeWrittenFailAtOnceAndSendNothing) {
  struct Case {
    const char* name;
    Json params;
  };
  // In the UTF-8 case \xC3 opens a two-byte sequence, and \x28 is no continuation byte (those run
  // from \x80 to \xBF). The last case hides the infinity in a list inside an object, so a check of
  // the top level alone would miss it.
  const Case cases[] = {
      {"a list", Json::array({1, 2})},
      {"a text", Json("text")},
      {"invalid UTF-8", Json{{"name", std::string("\xC3\x28")}}},
      {"not a finite number", Json{{"n", std::numeric_limits<double>::quiet_NaN()}}},
      {"an infinite number deep inside", Json{{"a", {{"b", Json::array({std::numeric_limits<double>::infinity()})}}}}},
  };
  for (const auto& c : cases) {
    events.clear();
    errors.clear();
    post(*client(), kUrl, c.params);
    // No loop runs between post() and this check, so a failure that was merely queued would fail
    // here.
    ASSERT_EQ(events, std::vector<std::string>{"failure"}) << c.name << ": called back at once";
    ASSERT_TRUE(errors[0]) << c.name;
    EXPECT_EQ(errors[0]->code, strings().view<NetStrings>().jsonWriteErrorCode()) << c.name;
    EXPECT_EQ(errors[0]->domain, strings().view<NetStrings>().jsonErrorDomain()) << c.name;
  }
  // The session lives through the whole loop, so zero covers all the cases together.
  EXPECT_EQ(session->requestCount(), 0u);
}

// Runs one post per row and compares the callbacks, alerts and relogin calls it caused with the
// row.
TEST_F(ApiClientTest, StatusValuesDecideWhichCallbackRuns) {
  const NetStrings& t = strings().view<NetStrings>();
  struct Case {
    const char* name;
    Json answer;
    bool withSuccess;
    bool withFailure;
    std::vector<std::string> events;
    std::size_t alerts;
    std::size_t relogins;
  };
  // After the name and the answer come: success callback given, failure callback given, expected
  // events, number of alerts, number of relogin calls. In the row without a success callback the
  // tip "Hi" raises no alert either, since the tip is shown only when there is a callback to run.
  const Case cases[] = {
      {"success", {{"status", t.successStatus()}}, true, true, {"success"}, 0, 0},
      {"success with a tip", {{"status", t.successStatus()}, {t.tipKey(), "Welcome"}}, true, true, {"success"}, 1, 0},
      {"success with an empty tip", {{"status", t.successStatus()}, {t.tipKey(), ""}}, true, true, {"success"}, 0, 0},
      {"success with a tip that is no text", {{"status", t.successStatus()}, {t.tipKey(), 5}}, true, true, {"success"}, 0,
       0},
      {"success without a success callback", {{"status", t.successStatus()}, {t.tipKey(), "Hi"}}, false, true, {}, 0, 0},
      {"error", {{"status", t.errorStatus()}, {t.messageKey(), "No such account"}}, true, true, {"failure"}, 0, 0},
      {"error without a failure callback", {{"status", t.errorStatus()}}, true, false, {}, 0, 0},
      {"relogin", {{"status", t.reloginStatus()}}, true, true, {}, 0, 1},
      // Every operation ends in one callback: an answer of no known status fails.
      {"unknown status", {{"status", "maybe"}}, true, true, {"failure"}, 0, 0},
      {"status that is no text", {{"status", 1}}, true, true, {"failure"}, 0, 0},
      {"no status", Json::object(), true, true, {"failure"}, 0, 0},
      {"unknown status without a failure callback", {{"status", "maybe"}}, true, false, {}, 0, 0},
  };
  // The rows spell the member name as a literal; this ties the literal to the string table so that
  // a changed name fails here and not in a dozen rows.
  ASSERT_EQ(t.statusKey(), "status");
  for (const auto& c : cases) {
    events.clear();
    errors.clear();
    alerts().clear();
    // A fresh client per row also starts with an empty `relogins`, so the count below belongs to
    // this row.
    auto client = this->client();
    session->enqueueAnswer(kUrl, answerWith(c.answer));
    post(*client, kUrl, Json{{"p", 1}}, c.withSuccess, c.withFailure);
    // Not called(): several rows expect no callback at all, and waiting for one would only time
    // out.
    settle();
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(alerts().shown().size(), c.alerts) << c.name;
    EXPECT_EQ(client->relogins.size(), c.relogins) << c.name;
    if (c.alerts) {
      EXPECT_EQ(alerts().shown()[0], (AlertContent{state().uiTexts().tipAlertTitle(), "Welcome"})) << c.name;
    }
    if (!client->relogins.empty()) {
      EXPECT_EQ(client->relogins[0].url, kUrl);
      EXPECT_EQ(client->relogins[0].params, (Json{{"p", 1}})) << "the caller's parameters, without the envelope";
      EXPECT_TRUE(client->relogins[0].hasSuccess && client->relogins[0].hasFailure);
    }
    // Errors split by the answer's status: a refusal carries the server's message and code, while
    // the remaining failures carry the unknown-status error.
    if (!errors.empty() && c.answer.value("status", Json()) == t.errorStatus()) {
      ASSERT_TRUE(errors[0]);
      EXPECT_EQ(errors[0]->domain, t.errorDomain());
      EXPECT_EQ(errors[0]->code, t.serverErrorCode());
      EXPECT_EQ(errors[0]->description, "No such account");
    } else if (!errors.empty()) {
      ASSERT_TRUE(errors[0]) << c.name;
      EXPECT_EQ(errors[0]->domain, t.networkErrorDomain()) << c.name;
      EXPECT_EQ(errors[0]->code, t.unknownStatusCode()) << c.name;
      EXPECT_NE(errors[0]->code, t.serverErrorCode()) << c.name;
      // A status that is not text is reported as empty: both {"status": 1} and an answer without
      // the member fill the format with "", and only "maybe" appears in its description.
      const std::string shown = c.answer.value("status", Json()) == "maybe" ? "maybe" : "";
      EXPECT_EQ(errors[0]->description, platform::format(t.unknownStatusFormat(), shown)) << c.name;
    }
  }
  // The alert comparison above would also hold if both titles were empty; this rules that out.
  EXPECT_FALSE(state().uiTexts().tipAlertTitle().empty());
}

TEST_F(ApiClientTest, TheTipAlertComesAfterTheSuccessCallback) {
  auto c = client();
  session->enqueueAnswer(kUrl, answerWith({{"status", strings().view<NetStrings>().successStatus()}, {strings().view<NetStrings>().tipKey(), "Read me"}}));
  // 99 is no count this test can reach, so a callback that never runs fails the check below
  // instead of passing as zero alerts.
  std::size_t alertsWhenCalled = 99;
  // The lambda writes to a local by reference; settle() runs it before the test returns.
  c->post(kUrl, Json::object(), [&](const Json&) { alertsWhenCalled = alerts().shown().size(); }, {});
  settle();
  EXPECT_EQ(alertsWhenCalled, 0u);
  EXPECT_EQ(alerts().shown().size(), 1u);
}

// Follows a chain of three posts: kUrl, kOtherUrl, and kUrl again. The middle one is answered by
// hand so that the clock and the account can change in between.
TEST_F(ApiClientTest, ARedirectRepostsTheCallersParametersToTheNamedUrl) {
  const NetStrings& t = strings().view<NetStrings>();
  auto c = client();
  session->enqueueAnswer(kUrl, answerWith({{"status", t.redirectStatus()}, {t.urlKey(), kOtherUrl}}));
  auto account = std::make_shared<AccountRecord>();
  account->userId = "u";
  account->token = "t1";
  accounts().setAccount(account);
  post(*c, kUrl, Json{{"p", "v"}});
  // Hands out the first answer without running the main loop, so the redirect is not handled
  // before the clock and the account have changed.
  session->flush();
  // Time and the account move on before the redirect is handled: the re-post is a new
  // envelope around the caller's parameters, not the first request's body.
  env->virtualClock()->setWallTime(1767226000);
  // A separate record with the new token replaces the old one, so "t2" in the re-post shows that
  // the envelope reads the signed-in account when it posts.
  auto newer = std::make_shared<AccountRecord>(*account);
  newer->token = "t2";
  accounts().setAccount(newer);
  // The first answer is decoded on the session's queue and reaches the main loop from
  // there: wait for the re-post rather than assuming it is already queued.
  ASSERT_TRUE(loop().runUntil([&] { return session->requestCount() >= 2; }, 10.0));
  EXPECT_EQ(c->lastUrl(), kOtherUrl);
  // The re-post waits for its answer (none queued yet), which redirects back.
  session->enqueueAnswer(kUrl, answerWith({{"status", t.successStatus()}, {"n", 3}}));
  // Exactly one task may be open here: the first request is finished and the re-post has no queued
  // answer. Completing it with a redirect back leads to the third post, which takes the success
  // answer queued for kUrl.
  auto pending = session->pendingTasks();
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_TRUE(session->complete(pending[0], answerWith({{"status", t.redirectStatus()}, {t.urlKey(), kUrl}})));
  settle();
  ASSERT_TRUE(called());
  EXPECT_EQ(c->lastUrl(), kUrl);
  ASSERT_EQ(session->requestCount(), 3u);
  auto requests = session->requests();
  // Tests for a prefix, as the request URL continues with the signature.
  EXPECT_EQ(requests[1].url.rfind(kOtherUrl, 0), 0u);
  Json reposted = decodedBody(requests[1]);
  EXPECT_EQ(reposted["p"], "v");
  EXPECT_EQ(reposted[t.timestampKey()], "1767226000");
  EXPECT_EQ(reposted[t.dataKey()][t.tokenKey()], "t2");
  // The first and third posts go to the same URL, so what follows it is the signature alone, and
  // the two must differ.
  EXPECT_NE(requests[0].url.substr(std::string(kUrl).size()), requests[2].url.substr(std::string(kUrl).size()))
      << "a fresh signature";
  EXPECT_EQ(events, std::vector<std::string>{"success"});
  EXPECT_EQ(answers[0]["n"], 3);
}

// A server redirect is followed at most five times in a row, to the same host or to
// another host over https only; past that the operation fails with the URL-loading
// error, so the caller's own rules decide what comes next.
TEST_F(ApiClientTest, ServerRedirectsAreBoundAndStayOnTheHostOrGoOverHttps) {
  const NetStrings& t = strings().view<NetStrings>();
  auto redirect = [&](const std::string& to) { return answerWith({{"status", t.redirectStatus()}, {t.urlKey(), to}}); };
  // `requests` includes the first post: the loop sends 1 + 5 = 6 requests and fails on the sixth
  // redirect answer, while a target that is refused at once leaves it at 1.
  struct Case {
    const char* name;
    std::string target;
    std::size_t requests;
    std::optional<std::int64_t> code;  // nullopt: the operation succeeds
  } cases[] = {
      {"a loop to itself", kUrl, 6, platform::url_error::kHttpTooManyRedirects},
      {"another host over http", "http://elsewhere.example/api/op", 1, platform::url_error::kSecureConnectionRequired},
      {"no target", "", 1, platform::url_error::kRedirectToNonExistentLocation},
      {"another host over https", "https://front.example/api/op", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    events.clear();
    errors.clear();
    // The default answers any request that has no queued answer, which keeps the loop case
    // redirecting. The succeeding case needs its own answer queued at the target.
    session->setDefaultAnswer(redirect(c.target));
    if (!c.code) session->enqueueAnswer(c.target, answerWith({{"status", t.successStatus()}}));
    // The session counts across the cases, so the requests of one case are the difference.
    const std::size_t before = session->requestCount();
    post(*client(), kUrl, Json::object());
    ASSERT_TRUE(called()) << c.name;
    // Runs on after the callback so that a request sent too many would still be counted.
    settle();
    EXPECT_EQ(session->requestCount() - before, c.requests) << c.name;
    if (c.code) {
      ASSERT_EQ(events, std::vector<std::string>{"failure"}) << c.name;
      ASSERT_TRUE(errors[0]) << c.name;
      EXPECT_EQ(errors[0]->domain, platform::url_error::kDomain) << c.name;
      EXPECT_EQ(errors[0]->code, *c.code) << c.name;
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"success"}) << c.name;
    }
  }
  // Writes out pending log lines before the text is read.
  Logger::flushAll();
  const std::string logged = log->all();
  EXPECT_NE(logged.find("Redirect 5 to http://127.0.0.1"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Redirect 1 to https://front.example"), std::string::npos) << logged;
}

// An answer that inflates past the transport's bound stops inflating there: a decode
// failure, at once.
TEST_F(ApiClientTest, AnAnswerThatInflatesPastTheBoundIsADecodeFailure) {
  // Zeros compress to a small body, so only the inflated size, twice the bound, is what gets
  // refused.
  const std::vector<std::uint8_t> zeros(2 * HttpTransport::kMaxAnswerBytes, 0);
  session->enqueueAnswer(kUrl, FakeAnswer::http(200, BodyCodec::encode(zeros).value()));
  post(*client(), kUrl, Json::object());
  ASSERT_TRUE(called());
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(errors[0]->code, HttpTransport::kDecodeFailedCode);
  // The retry limit is still the default 6, so a single request shows that a decode failure is not
  // retried by the transport.
  EXPECT_EQ(session->requestCount(), 1u);
}

TEST_F(ApiClientTest, TransportFailuresReachTheCallerAfterTheRetries) {
  auto c = client();
  // With no retries the first 503 is final and no timer has to be advanced.
  c->setRetryLimit(0);
  session->enqueueAnswer(kUrl, FakeAnswer::text(503, "busy"));
  post(*c, kUrl, Json::object());
  ASSERT_TRUE(called());
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(errors[0]->code, 503);
  EXPECT_EQ(errors[0]->description, "HTTPError，code: 503");
  EXPECT_NE(log->all().find(kUrl), std::string::npos) << "the failure is logged";
}

// Gives each credential its own marker text, puts them in the request and in the answer, and then
// searches the whole log for them.
TEST_F(ApiClientTest, CredentialsNeverReachTheLog) {
  const NetStrings& t = strings().view<NetStrings>();
  auto account = std::make_shared<AccountRecord>();
  account->userId = "user-77";
  account->token = "SESSION-TOKEN-1";
  accounts().setAccount(account);
  // Credentials appear at the top level, in an object two levels down and inside a list, next to
  // harmless members that should stay.
  Json params{{"name", "player-one"},
              {t.passwordKey(), "PASSWORD-DIGEST-1"},
              {t.oldPasswordKey(), "OLD-DIGEST-1"},
              {t.newPasswordKey(), "NEW-DIGEST-1"},
              {t.codeKey(), "CODE-123456"},
              {"outside", {{"provider", "fb"}, {t.dataKey(), {{t.tokenKey(), "FB-ACCESS-1"}, {t.authTokenKey(), "FB-AUTH-1"}, {t.nonceKey(), "NONCE-1"}}}}},
              {"choices", Json::array({{{t.codeKey(), "CODE-IN-LIST"}, {"phone", "555"}}})}};
  params[t.appIdentityKeyMap().value("appKey", "")] = "APP-KEY-1";
  // The answer carries a server-issued password under the account record's password key,
  // the account's outside-service tokens, the signing key and the service secrets.
  const Json& accountKeys = t.accountRecordKeyMap();
  const Json& serviceKeys = t.serviceSettingsKeyMap();
  Json data{{"id", "user-77"},
            {"name", "player-one"},
            {t.passwordKey(), "ISSUED-PASSWORD"},
            {t.tokenKey(), "SESSION-TOKEN-2"}};
  // Looks up each field's name in the answer through the account record's key map, so the test
  // follows the table instead of repeating names.
  for (const auto& [field, marker] : std::vector<std::pair<const char*, const char*>>{
           {"facebookAccessToken", "FB-ACCESS-2"}, {"facebookAuthToken", "FB-AUTH-2"}, {"facebookNonce", "NONCE-2"},
           {"vkAccessToken", "VK-TOKEN-2"}, {"extraToken", "EXTRA-TOKEN-2"}})
    data[accountKeys.value(field, "")] = marker;
  Json services{{serviceKeys.value("vkClientSecret", ""), "VK-SECRET-3"},
                {serviceKeys.value("auxToken", ""), "AUX-TOKEN-3"},
                {serviceKeys.value("appLovinKey", ""), "ADS-KEY-3"},
                {serviceKeys.value("vkClientId", ""), "vk-client-77"}};
  session->enqueueAnswer(kUrl, answerWith({{"status", t.successStatus()},
                                           {t.dataKey(), data},
                                           {t.appCode(), {{t.keyValueKey(), "SIGN-KEY-3"}}},
                                           {t.channelSettingsKey(), services}}));
  post(*client(), kUrl, params);
  ASSERT_TRUE(called());
  Logger::flushAll();
  const std::string logged = log->all();
  // The ordinary values are checked first: with an empty log the search for secrets below would
  // pass without proving anything.
  EXPECT_NE(logged.find("player-one"), std::string::npos) << "the request and the answer were logged:\n" << logged;
  EXPECT_NE(logged.find("user-77"), std::string::npos);
  EXPECT_NE(logged.find("555"), std::string::npos);
  EXPECT_NE(logged.find("vk-client-77"), std::string::npos) << "what is no secret stays";
  for (const char* secret : {"SESSION-TOKEN-1", "SESSION-TOKEN-2", "PASSWORD-DIGEST-1", "OLD-DIGEST-1", "NEW-DIGEST-1",
                             "CODE-123456", "CODE-IN-LIST", "FB-ACCESS-1", "FB-AUTH-1", "NONCE-1", "ISSUED-PASSWORD",
                             "APP-KEY-1", "FB-ACCESS-2", "FB-AUTH-2", "NONCE-2", "VK-TOKEN-2", "EXTRA-TOKEN-2",
                             "VK-SECRET-3", "AUX-TOKEN-3", "ADS-KEY-3", "SIGN-KEY-3"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " was logged:\n" << logged;

  // The account record's key map names the password and the token as passwordKey and
  // tokenKey do, so a mapped record's credentials are caught by the same names.
  const Json& keyMap = t.accountRecordKeyMap();
  // The filter goes by member name, so this equality is what extends it to mapped account records.
  EXPECT_EQ(keyMap.value("passwordDigest", ""), t.passwordKey());
  EXPECT_EQ(keyMap.value("token", ""), t.tokenKey());
}

// Calls the filter directly on nested objects and lists, without a client.
TEST(CredentialFilter, RemovesCredentialMembersAtAnyDepth) {
  CredentialFilter filter({"token", "password", ""});
  Json value{{"token", "x"},
             {"keep", 1},
             {"a", {{"b", {{"c", {{"password", "p"}, {"ok", true}}}}}}},
             {"list", Json::array({Json{{"token", "t"}}, Json::array({Json{{"password", 1}, {"n", 2}}}), 3})}};
  // Only the matching members go. An object that loses all its members stays as {}, and the list
  // keeps its length and order.
  EXPECT_EQ(filter.apply(value), (Json{{"keep", 1},
                                       {"a", {{"b", {{"c", {{"ok", true}}}}}}},
                                       {"list", Json::array({Json::object(), Json::array({Json{{"n", 2}}}), 3})}}));
  EXPECT_EQ(filter.apply(Json("token")), Json("token")) << "only member names count";
  EXPECT_EQ(filter.keys().size(), 2u) << "empty names are ignored";
}

}  // namespace
}  // namespace sdk
