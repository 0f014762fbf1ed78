/*
 * Runs the transport against a fake URL session and a main loop whose time the tests advance by
 * hand. A typical test queues an answer, sends, waits until a callback has filled the shared
 * outcome, and then compares it and the session's request count. Answers are handled on another
 * queue, so a test must wait for the retry timer to exist before it advances the time. Tests that
 * loop over cases clear the outcome first and count requests from a starting value, because both
 * carry over from case to case.
 */
#include "sdk/net/http_transport.h"

#include <gtest/gtest.h>

#include "platform/foundation/serial_queue.h"
#include "sdk/net/net_test_fixture.h"

namespace sdk {
namespace {

using platform::Error;
using platform::FakeAnswer;
using platform::Json;
using sdk::testing::bytesOf;

// The callbacks made by send capture the fixture and write to its one outcome, so a test has one
// request under way at a time or resets the outcome between them.
class HttpTransportTest : public sdk::testing::NetFixture {
 protected:
  // Counters rather than flags, so a callback that runs twice is noticed. onMainThread starts true
  // and stays false after one callback off the main loop; it says something only once a callback
  // has run.
  struct Outcome {
    int successes = 0;
    int failures = 0;
    Json object;
    std::optional<Error> error;
    bool onMainThread = true;
  };

  // The default URL is the one most answers are queued for. The body is not empty, so the tests
  // that compare bodies have bytes to compare.
  std::shared_ptr<platform::UrlRequest> request(std::string url = "http://127.0.0.1:9/op") {
    auto r = std::make_shared<platform::UrlRequest>();
    r->url = std::move(url);
    r->method = "POST";
    r->body = bytesOf("request bytes");
    return r;
  }

  void send(HttpTransport& transport, std::shared_ptr<const platform::UrlRequest> r, unsigned limit,
            HttpTransport::DecodeStep decode = {}) {
    transport.sendRequest(
        std::move(r), std::move(decode),
        [this](const Json& object) {
          outcome.successes++;
          outcome.object = object;
          outcome.onMainThread = outcome.onMainThread && loop().isCurrent();
        },
        [this](const std::optional<Error>& error) {
          outcome.failures++;
          outcome.error = error;
          outcome.onMainThread = outcome.onMainThread && loop().isCurrent();
        },
        limit);
  }
  // True at once when an earlier outcome was not cleared, and false when no callback came within
  // the fixture's time bound.
  bool finished() {
    return waitFor([this] { return outcome.successes + outcome.failures > 0; });
  }
  HttpTransport& transport() { return env->shared<HttpTransport>(); }

  Outcome outcome;
};

// Calls checkResponse directly, so no request is sent and no queue is involved.
TEST_F(HttpTransportTest, CheckResponseTestsInTheStatedOrder) {
  platform::UrlResponse ok{200, {}, "u"};
  platform::UrlResponse serverError{500, {}, "u"};
  const std::vector<std::uint8_t> body = bytesOf("x");
  const std::vector<std::uint8_t> none;
  const Error transportError = platform::url_error::make(platform::url_error::kTimedOut);
  struct Case {
    const char* name;
    std::optional<Error> error;
    std::optional<platform::UrlResponse> response;
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<Error> expected;
  };
  // Codes and texts are written out as literals, so a change to a constant or to the string table
  // shows up here. The row with an empty body and status 500 has two faults and fixes which one
  // wins; the 204 row shows that other 2xx statuses fail too.
  const Case cases[] = {
      {"transport error as it is", transportError, ok, body, transportError},
      {"no data", std::nullopt, ok, std::nullopt, Error::make("NetworkCore", -30001, "The data is empty.")},
      {"empty body on 200", std::nullopt, ok, none, Error::make("NetworkCore", -30001, "The data is empty.")},
      {"empty body wins over 500", std::nullopt, serverError, none,
       Error::make("NetworkCore", -30001, "The data is empty.")},
      {"500 with a body", std::nullopt, serverError, body, Error::make("NetworkCore", 500, "HTTPError，code: 500")},
      {"no HTTP response", std::nullopt, std::nullopt, body, Error::make("NetworkCore", 0, "HTTPError，code: 0")},
      {"204 with a body", std::nullopt, platform::UrlResponse{204, {}, "u"}, body,
       Error::make("NetworkCore", 204, "HTTPError，code: 204")},
      {"200 with a body", std::nullopt, ok, body, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(transport().checkResponse(c.error, c.response, c.data), c.expected) << c.name;
}

TEST_F(HttpTransportTest, AnObjectReachesSuccessOnTheMainQueue) {
  session->enqueueAnswer("http://127.0.0.1:9/op", FakeAnswer::text(200, R"({"a": [1, 2]})"));
  send(transport(), request(), 6);
  ASSERT_TRUE(finished());
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.object, (Json{{"a", {1, 2}}}));
  EXPECT_TRUE(outcome.onMainThread);
}

TEST_F(HttpTransportTest, RetriesTheSameRequestObjectTwoSecondsApartUpToTheLimit) {
  // A default answer rather than a queued one, because four requests need it.
  session->setDefaultAnswer(FakeAnswer::http(200));  // empty body, every time
  auto r = request();
  send(transport(), r, 3);
  // In round 1 one request has been sent, 1.999 s later there is still one, and after another
  // 0.001 s there are two. Round 3 ends with the fourth request, for which no retry is left.
  for (std::size_t sent = 1; sent <= 3; ++sent) {
    ASSERT_TRUE(waitForRetryTimer()) << sent;
    EXPECT_EQ(session->requestCount(), sent);
    EXPECT_DOUBLE_EQ(*loop().nextTimerDelay(), 2.0);
    loop().advance(1.999);
    EXPECT_EQ(session->requestCount(), sent) << "no retry before 2 s";
    loop().advance(0.001);
    EXPECT_EQ(session->requestCount(), sent + 1) << "the retry at 2 s";
  }
  ASSERT_TRUE(finished());
  EXPECT_EQ(session->requestCount(), 4u) << "limit 3: one attempt and three retries";
  EXPECT_EQ(outcome.failures, 1);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, HttpTransport::kEmptyDataCode);
  EXPECT_TRUE(outcome.onMainThread);
  for (const auto& sent : session->requests()) {
    EXPECT_EQ(sent.url, r->url);
    EXPECT_EQ(sent.body, r->body);
    EXPECT_EQ(sent.headers, r->headers);
  }
}

TEST_F(HttpTransportTest, FailuresAfterTheCheckAreNotRetried) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    HttpTransport::DecodeStep decode;
    std::optional<std::int64_t> code;  // nullopt: failure without an error
    std::string domain;
  };
  // A decode step that refuses its input whatever the bytes are.
  auto nothing = [](std::span<const std::uint8_t>) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
  // The bodies are not empty and come with status 200, so checkResponse lets them pass and the
  // fault lies further on. The parser itself turns down a bare number, whereas an array parses and
  // then fails the object test, which is why its failure carries no error.
  const Case cases[] = {
      {"decode step yields nothing", FakeAnswer::text(200, "{}"), nothing, -30002, "NetworkCore"},
      {"not JSON", FakeAnswer::text(200, "<html>"), {}, 3840, "NSCocoaErrorDomain"},
      {"object followed by a NUL byte", FakeAnswer::http(200, {'{', '}', 0}), {}, 3840, "NSCocoaErrorDomain"},
      {"a bare number", FakeAnswer::text(200, "42"), {}, 3840, "NSCocoaErrorDomain"},
      {"a JSON array", FakeAnswer::text(200, "[1, 2]"), {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    outcome = {};
    std::size_t before = session->requestCount();
    session->enqueueAnswer("http://127.0.0.1:9/op", c.answer);
    send(transport(), request(), 6, c.decode);
    ASSERT_TRUE(finished()) << c.name;
    EXPECT_EQ(outcome.failures, 1) << c.name;
    EXPECT_EQ(session->requestCount(), before + 1) << c.name;
    // The limit of 6 would allow retries, so a pending timer here would mean that the fault had
    // been treated as one worth retrying.
    EXPECT_FALSE(loop().nextTimerDelay()) << c.name << ": no retry pending";
    if (c.code) {
      ASSERT_TRUE(outcome.error) << c.name;
      EXPECT_EQ(outcome.error->code, *c.code) << c.name;
      EXPECT_EQ(outcome.error->domain, c.domain) << c.name;
    } else {
      EXPECT_FALSE(outcome.error) << c.name;
    }
  }
}

// With a limit of 1 the first failure sets a timer and the second is reported, which makes two
// requests.
TEST_F(HttpTransportTest, TransportErrorsAreRetriedAndReportedAsTheyAre) {
  session->setDefaultAnswer(FakeAnswer::failure(platform::url_error::kCannotConnectToHost));
  send(transport(), request(), 1);
  ASSERT_TRUE(waitForRetryTimer());
  loop().advance(2.0);
  ASSERT_TRUE(finished());
  EXPECT_EQ(session->requestCount(), 2u);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain, platform::url_error::kDomain);
  EXPECT_EQ(outcome.error->code, platform::url_error::kCannotConnectToHost);
}

TEST_F(HttpTransportTest, ANullRequestFailsOnTheMainQueue) {
  send(transport(), nullptr, 6);
  // The failure is only posted by now; it runs when finished drives the main loop.
  EXPECT_EQ(outcome.failures, 0) << "not called back inline";
  ASSERT_TRUE(finished());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, platform::url_error::kBadUrl);
  EXPECT_EQ(session->requestCount(), 0u);
}

TEST_F(HttpTransportTest, NoCallbackOnceTheTransportIsGone) {
  // A transport of the test's own, so that it can be destroyed while the environment and the
  // session live on.
  auto own = std::make_unique<HttpTransport>(env.env());
  send(*own, request("http://127.0.0.1:9/pending"), 6);
  // No answer was queued for this URL, so the task stays pending until the test completes it by
  // hand.
  ASSERT_EQ(session->pendingTasks().size(), 1u);
  own.reset();
  ASSERT_TRUE(session->complete(session->pendingTasks().front(), FakeAnswer::text(200, "{}")));
  // The delegate queue is emptied first and the main loop after it, so a callback posted by the
  // completion would have run before the count is compared.
  session->flush();
  loop().runUntilIdle();
  EXPECT_EQ(outcome.successes + outcome.failures, 0);

  // A retry timer that fires after the transport is gone sends nothing either.
  own = std::make_unique<HttpTransport>(env.env());
  session->enqueueAnswer("http://127.0.0.1:9/empty", FakeAnswer::http(200));
  send(*own, request("http://127.0.0.1:9/empty"), 6);
  ASSERT_TRUE(waitForRetryTimer());
  // The timer is scheduled from the delegate queue, which holds the transport until its
  // completion returns: let it return before the transport goes.
  session->flush();
  // Taken before the transport goes, so the comparison after the 2 s covers just what the timer
  // does.
  std::size_t sent = session->requestCount();
  own.reset();
  loop().advance(2.0);
  EXPECT_EQ(session->requestCount(), sent);
  EXPECT_EQ(outcome.successes + outcome.failures, 0);
}

// HTTP redirects: the same method, headers and body go to the Location, at most five in
// a row, to the same host or to another host over https, never down to http. Past that,
// the redirect fails like any transport error: retried from the request itself, then
// reported.
TEST_F(HttpTransportTest, RedirectsResendTheSameRequestWithinTheBound) {
  // A redirect answer has an empty body here, which does no harm, since a Location to follow is
  // looked for before the body is checked.
  auto moved = [](long status, std::string location) {
    return FakeAnswer::http(status, {}, {{"Location", std::move(location)}});
  };
  // The chain covers a path relative to the same host, a full URL on that host, a move to another
  // host over https, and a further host. Four redirects make five requests, one below the most
  // that a single attempt can send.
  session->enqueueAnswer("http://127.0.0.1:9/op", moved(301, "/a"));
  session->enqueueAnswer("http://127.0.0.1:9/a", moved(302, "http://127.0.0.1:9/b"));
  session->enqueueAnswer("http://127.0.0.1:9/b", moved(307, "https://front.example/c"));
  session->enqueueAnswer("https://front.example/c", moved(308, "https://other.example/d?q=1"));
  // Queued without the query, while the request recorded further down keeps it.
  session->enqueueAnswer("https://other.example/d", FakeAnswer::text(200, R"({"moved": true})"));
  auto r = request();
  r->headers = {{"Content-Type", "application/octet-stream"}};
  send(transport(), r, 6);
  ASSERT_TRUE(finished());
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.object, (Json{{"moved", true}}));
  const std::vector<platform::UrlRequest> sent = session->requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent.back().url, "https://other.example/d?q=1");
  for (const auto& each : sent) {
    EXPECT_EQ(each.method, "POST") << each.url;
    EXPECT_EQ(each.body, r->body) << each.url;
    EXPECT_EQ(each.headers, r->headers) << each.url;
  }
}

// Each attempt of the loop case sends the request and five redirected copies; the sixth answer's
// redirect is refused. With one retry that makes 12 requests. The other case is refused at its
// first redirect, so it makes 2.
TEST_F(HttpTransportTest, ARedirectPastTheBoundOrRefusedFailsAsATransportErrorAndIsRetriedFromTheStart) {
  struct Case {
    const char* name;
    std::string location;
    std::int64_t code;
    std::size_t requestsPerAttempt;
  } cases[] = {
      {"a loop to itself", "/op", platform::url_error::kHttpTooManyRedirects, 6},
      {"another host over http", "http://elsewhere.example/op", platform::url_error::kSecureConnectionRequired, 1},
  };
  for (const Case& c : cases) {
    outcome = {};
    const std::size_t before = session->requestCount();
    session->setDefaultAnswer(FakeAnswer::http(302, {}, {{"Location", c.location}}));
    send(transport(), request(), 1);
    ASSERT_TRUE(waitForRetryTimer()) << c.name;
    EXPECT_EQ(session->requestCount() - before, c.requestsPerAttempt) << c.name;
    loop().advance(2.0);
    ASSERT_TRUE(finished()) << c.name;
    EXPECT_EQ(session->requestCount() - before, 2 * c.requestsPerAttempt) << c.name << ": one retry, from the start";
    // The first request after those of the first attempt, so this is the retry. Its URL shows that
    // it began again at the original address.
    EXPECT_EQ(session->requests()[before + c.requestsPerAttempt].url, "http://127.0.0.1:9/op") << c.name;
    ASSERT_TRUE(outcome.error) << c.name;
    EXPECT_EQ(outcome.error->domain, platform::url_error::kDomain) << c.name;
    EXPECT_EQ(outcome.error->code, c.code) << c.name;
  }
  // A 3xx without a Location, and a 303, are answers like any other status.
  outcome = {};
  // Clears the redirecting default left by the last case.
  session->setDefaultAnswer(std::nullopt);
  // The body must not be empty: an empty one would be reported as kEmptyDataCode before the status
  // is looked at.
  session->enqueueAnswer("http://127.0.0.1:9/see", FakeAnswer::text(303, "x", {{"Location", "/op"}}));
  send(transport(), request("http://127.0.0.1:9/see"), 0);
  ASSERT_TRUE(finished());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, 303);
}

// Answers past the bound, as received or as decoded, fail at once and are not sent again.
TEST_F(HttpTransportTest, AnswersLongerThanTheBoundFailWithoutARetry) {
  // One byte past the bound, 8388609 in all. Spaces alone are not valid JSON either, so the error
  // code checked below tells the size test apart from a parse error.
  const std::vector<std::uint8_t> big(HttpTransport::kMaxAnswerBytes + 1, ' ');
  // Ignores its input and returns too much, so the two bytes received pass the first size test and
  // only the second one can fail.
  auto inflating = [](std::span<const std::uint8_t>) -> std::optional<std::vector<std::uint8_t>> {
    return std::vector<std::uint8_t>(HttpTransport::kMaxAnswerBytes + 1, ' ');
  };
  struct Case {
    const char* name;
    FakeAnswer answer;
    HttpTransport::DecodeStep decode;
  } cases[] = {
      {"as received", FakeAnswer::http(200, big), {}},
      {"as decoded", FakeAnswer::text(200, "{}"), inflating},
  };
  for (const Case& c : cases) {
    outcome = {};
    const std::size_t before = session->requestCount();
    session->enqueueAnswer("http://127.0.0.1:9/op", c.answer);
    send(transport(), request(), 6, c.decode);
    ASSERT_TRUE(finished()) << c.name;
    ASSERT_TRUE(outcome.error) << c.name;
    EXPECT_EQ(outcome.error->domain, platform::url_error::kDomain) << c.name;
    EXPECT_EQ(outcome.error->code, platform::url_error::kDataLengthExceedsMaximum) << c.name;
    EXPECT_EQ(session->requestCount(), before + 1) << c.name;
    // An attempt limit of 6 was given, so the missing timer shows that the size fault skips the
    // retry path.
    EXPECT_FALSE(loop().nextTimerDelay()) << c.name << ": no retry";
  }
}

}  // namespace
}  // namespace sdk
