/*
 * Checks the fake session's matching, waiting, cancelling and destruction, and its use as the
 * shared session. Most tests start tasks, flush so that the completions have run on the delegate
 * queue, and then read what was collected. Reading before the flush would race with that queue.
 */
#include "platform/net/url_session_fake.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One completion's three arguments, plus whether it ran on the delegate queue.
struct Seen {
  std::optional<Bytes> data;
  std::optional<UrlResponse> response;
  std::optional<Error> error;
  bool onQueue = false;
};

// Completions as the fake delivers them; read after flush(). The list is shared with the
// completions, which may run (as cancelled) while the session is destroyed after this.
class Recorder {
 public:
  using Log = std::vector<std::pair<std::string, Seen>>;
  explicit Recorder(FakeUrlSession& session) : session_(session) {}
  DataTaskCompletion operator()(std::string key) {
    // The queue is captured by pointer, which holds because the session's destructor waits for its
    // completions before the queue goes away.
    return [log = log_, queue = &session_.delegateQueue(), key](auto data, auto response, auto error) {
      log->emplace_back(key, Seen{std::move(data), std::move(response), std::move(error), queue->isCurrent()});
    };
  }
  // Flushes first, so the returned list is settled as long as no further task is answered. The
  // reference is to the live log, not a copy.
  const Log& all() {
    session_.flush();
    return *log_;
  }

 private:
  FakeUrlSession& session_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();  // delegate queue only until flush()
};

UrlRequest at(std::string url) {
  UrlRequest request;
  request.url = std::move(url);
  return request;
}

TEST(FakeUrlSession, ScriptedAnswersGoOutInOrderToTheLongestMatchingPrefix) {
  FakeUrlSession session;
  Recorder record(session);
  session.enqueueAnswer("http://h/api", FakeAnswer::text(200, "api-1"));
  session.enqueueAnswer("http://h/api", FakeAnswer::text(500, "api-2"));
  session.enqueueAnswer("http://h/api/login", FakeAnswer::failure(url_error::kTimedOut));
  session.enqueueAnswer("http://h/apix", FakeAnswer::text(200, "apix"));

  session.dataTask(at("http://h/api/login?sign=1"), record("login"));  // longest prefix
  session.dataTask(at("http://h/api/init?sign=2"), record("init"));
  // The login list is now empty and "api-1" went to init, so this request gets "api-2" with status
  // 500.
  session.dataTask(at("http://h/api/login?sign=3"), record("login again"));  // falls back to the shorter
  session.dataTask(at("http://h/other"), record("other"));                  // waits

  const auto& seen = record.all();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, "login");
  ASSERT_TRUE(seen[0].second.error);
  EXPECT_EQ(seen[0].second.error->code, url_error::kTimedOut);
  // The error carries the full request URL with its query, not the prefix that matched.
  EXPECT_EQ(seen[0].second.error->userInfo[url_error::kFailingUrlKey], "http://h/api/login?sign=1");
  EXPECT_FALSE(seen[0].second.response);
  EXPECT_EQ(seen[1].first, "init");
  EXPECT_EQ(seen[1].second.response->statusCode, 200);
  EXPECT_EQ(seen[1].second.response->url, "http://h/api/init?sign=2");
  EXPECT_EQ(std::string(seen[1].second.data->begin(), seen[1].second.data->end()), "api-1");
  EXPECT_EQ(seen[2].first, "login again");
  EXPECT_EQ(seen[2].second.response->statusCode, 500);
  for (const auto& [key, outcome] : seen) EXPECT_TRUE(outcome.onQueue) << key;

  // Four answers were scripted and three were used.
  EXPECT_EQ(session.unusedAnswerCount(), 1u);  // "apix" never matched
  EXPECT_EQ(session.pendingTasks().size(), 1u);
  EXPECT_EQ(session.requestCount(), 4u);
  // A request is recorded when it starts, so the one still waiting is listed too.
  EXPECT_EQ(session.requests()[3].url, "http://h/other");
}

TEST(FakeUrlSession, WaitingTasksCompleteOrCancelExactlyOnce) {
  FakeUrlSession session;
  Recorder record(session);
  UrlRequest post = at("http://h/pay");
  post.method = "POST";
  post.body = {1, 2, 3};
  TaskId first = session.dataTask(post, record("first"));
  // Same URL as the first task, so only the id can tell the two apart.
  TaskId second = session.dataTask(at("http://h/pay"), record("second"));
  EXPECT_NE(first, second);
  EXPECT_EQ(session.pendingTasks(), (std::vector<TaskId>{first, second}));
  ASSERT_TRUE(session.pendingRequest(first));
  EXPECT_EQ(session.pendingRequest(first)->body, (Bytes{1, 2, 3}));
  // Nothing has been queued yet, so the flush inside all() returns at once and both tasks go on
  // waiting.
  EXPECT_TRUE(record.all().empty());

  EXPECT_TRUE(session.complete(first, FakeAnswer::text(201, "made", {{"X-Id", "9"}})));
  session.cancel(second);
  // Both tasks have left the waiting list, so these late answers are refused and the cancels after
  // them change nothing. The two log entries and the single cancelled id below confirm it.
  EXPECT_FALSE(session.complete(first, FakeAnswer::text(200, "again")));
  EXPECT_FALSE(session.complete(second, FakeAnswer::text(200, "late")));
  session.cancel(second);
  session.cancel(first);

  const auto& seen = record.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second.response->statusCode, 201);
  // The header was stored as "X-Id"; the lookup ignores case.
  EXPECT_EQ(seen[0].second.response->header("x-id"), "9");
  EXPECT_EQ(seen[1].first, "second");
  EXPECT_EQ(seen[1].second.error->code, url_error::kCancelled);
  EXPECT_EQ(session.cancelledTasks(), (std::vector<TaskId>{second}));
  EXPECT_TRUE(session.pendingTasks().empty());
}

TEST(FakeUrlSession, DefaultAnswerAndDestructionLeaveNoTaskUnanswered) {
  // Declared outside the block because the session's destructor still appends to it through the
  // waiting task's completion.
  std::vector<std::int64_t> codes;
  {
    FakeUrlSession session;
    session.dataTask(at("http://h/waits"), [&](auto, auto, std::optional<Error> error) {
      codes.push_back(error ? error->code : 0);
    });
    // Set after the first task started, so it applies only to the next request and the first keeps
    // waiting.
    session.setDefaultAnswer(FakeAnswer::failure(url_error::kNotConnectedToInternet));
    session.dataTask(at("http://h/any"), [&](auto, auto, std::optional<Error> error) {
      codes.push_back(error ? error->code : 0);
    });
    session.flush();
    EXPECT_EQ(codes, (std::vector<std::int64_t>{url_error::kNotConnectedToInternet}));
  }
  // Leaving the block destroyed the session, which ended the waiting task as cancelled and ran its
  // completion before returning.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{url_error::kNotConnectedToInternet, url_error::kCancelled}));
}

TEST(FakeUrlSession, StandsInForTheSharedSession) {
  testing_support::TestEnvironment env;
  auto fake = std::make_unique<FakeUrlSession>();
  // The environment takes ownership below; this pointer keeps the fake's scripting calls within
  // reach.
  FakeUrlSession* raw = fake.get();
  ASSERT_TRUE(env->install<UrlSession>(std::move(fake)));
  raw->enqueueAnswer("http://h/", FakeAnswer::text(200, "{}"));

  // A retry chain driven from the delegate queue, as a transport does: answered at once.
  int calls = 0;
  // A named std::function lets the completion call it again. It is captured by reference, so the
  // chain has to finish before this scope ends.
  std::function<void()> send = [&] {
    env->shared<UrlSession>().dataTask(at("http://h/x"), [&](auto, auto response, auto) {
      ++calls;
      // Calls 1 and 2 each script one more answer and send again; call 3 stops, which gives the
      // expected total of 3.
      if (response && calls < 3) {
        // Must come before send(): with no answer scripted and no default, the new request would
        // wait and the chain would stall.
        raw->enqueueAnswer("http://h/", FakeAnswer::text(200, "{}"));
        send();
      }
    });
  };
  send();
  // One flush covers the whole chain, since each request is counted before the completion that
  // sent it ends.
  raw->flush();
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace platform
