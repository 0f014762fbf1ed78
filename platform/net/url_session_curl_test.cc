/*
 * Exercises the libcurl session end to end over loopback, against peers that range from a parsing
 * HTTP or HTTPS server to a raw one-shot peer and sockets that never answer. The usual path is to
 * register routes, start the server (which fixes the port and so the URLs), start tasks and block
 * until the collector holds an outcome under the task's key. Handlers run on server threads and
 * completions on the delegate queue, so what handlers record for the test sits behind a mutex or
 * in an atomic. Waits for a keyed outcome are bounded, so a lost completion fails a test instead
 * of hanging it.
 */
#include "platform/net/url_session_curl.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A wait returns as soon as its condition holds, so raising this bound slows down failing tests
// only.
constexpr double kWaitBound = 10.0;  // real seconds; loopback answers take milliseconds

// Copies byte for byte, NULs included, so comparing the strings compares the whole body.
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What one completion received, captured on the delegate queue.
struct Outcome {
  // Present but empty for an answer without a body (204, HEAD); absent when the task was
  // cancelled.
  std::optional<Bytes> data;
  std::optional<UrlResponse> response;
  std::optional<Error> error;
  // Sampled inside the completion; asked later from the test's thread, the queue could no longer
  // tell where the completion ran.
  bool onDelegateQueue = false;
};

// Collects completions from the delegate queue and lets the test wait for them (bounded,
// on a condition variable: no sleeping).
class Completions {
 public:
  explicit Completions(UrlSession& session) : session_(session) {}

  // The key is copied into the closure, but the collector is held by a bare pointer and must
  // outlive each completion it hands out.
  DataTaskCompletion record(std::string key) {
    return [this, key](std::optional<Bytes> data, std::optional<UrlResponse> response,
                       std::optional<Error> error) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_.emplace(key, Outcome{std::move(data), std::move(response), std::move(error),
                                     session_.delegateQueue().isCurrent()});
      order_.push_back(key);
      // Waiters may be after different keys or counts, so all are woken and each checks its own
      // condition again.
      changed_.notify_all();
    };
  }

  // An outcome that arrived before the call counts too, so starting a task and then waiting cannot
  // miss it. Returns false once the time is up.
  bool waitFor(const std::string& key, double seconds = kWaitBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return outcomes_.count(key) > 0; });
  }

  // Counts outcomes over all keys, a repeated key included: two completions under one key add 2.
  bool waitForCount(std::size_t count, double seconds = kWaitBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return outcomes_.size() >= count; });
  }

  // Returns a copy, so the caller reads it without the lock. An unknown key gives an empty
  // Outcome, which also has no error: wait for the key first, or a missing completion could pass
  // for a success.
  Outcome get(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = outcomes_.find(key);
    return it == outcomes_.end() ? Outcome{} : it->second;
  }
  std::size_t count(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_.count(key);
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  UrlSession& session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // A multimap, so a completion that ran twice leaves two entries and count() shows it; a plain
  // map would drop the second one silently.
  std::multimap<std::string, Outcome> outcomes_;
  // Keys in the order their completions ran, which the keyed container above cannot tell.
  std::vector<std::string> order_;
};

// A gate a handler waits at until the test opens it (bounded so a failing test ends).
class Gate {
 public:
  // Opening is for good: open_ is never reset, so later callers of pass() go straight through.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Announces the arrival before waiting, so waitUntilReached() can return while the handler is
  // still held here. When the bound runs out it returns as if the gate had been opened.
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::duration<double>(kWaitBound), [&] { return open_; });
  }
  bool waitUntilReached(double seconds = kWaitBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  // Counts arrivals and is never lowered, so a gate that was reached once stays reached even after
  // the handler has left.
  int waiting_ = 0;
};

// A cpp-httplib server on 127.0.0.1 with a port of the system's choosing.
class LoopbackServer {
 public:
  // Takes over the server object, so handing in an SSLServer gives a TLS server with the same
  // start, URL and shutdown handling.
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    // Small answers go out at once instead of waiting to be merged with later data.
    server_->set_tcp_nodelay(true);
    // Lets one connection carry many requests, so that the server does not end a connection the
    // reuse tests count on.
    server_->set_keep_alive_max_count(100);
  }
  // The stop makes the listening thread return and the join waits for that. A server that was
  // never started has no thread to join, hence the check.
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }

  // Binds on the caller's thread and only then listens on its own, so the port is known on return.
  // Register routes before this call. The assertions in here end only this function, not the test
  // that called it.
  void start(const char* scheme = "http") {
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // Only shapes what url() returns; whether the server speaks TLS depends on the server object
    // it was built with.
    scheme_ = scheme;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the accept loop runs; wait for it (bounded, yielding).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(server_->is_running());
  }
  // Valid only after start(): before it the scheme is empty and the port is 0.
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string scheme_;
};

// A TCP socket on loopback that is bound and, when listening, never accepts or answers.
class SilentSocket {
 public:
  // Picks one of two failures. When listening, the kernel completes the handshake by itself, so a
  // client connects and then hears nothing; when merely bound, the connection is refused, while
  // the port stays taken so that nobody else can answer on it.
  explicit SilentSocket(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening) ::listen(fd_, 8);
    // The port was left at 0 for the system to choose, so the chosen one has to be read back from
    // the socket.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentSocket() { ::close(fd_); }
  // Still owned by this object: callers may accept or listen on it but must not close it.
  int fd() const { return fd_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A one-shot peer that keeps the raw request head it receives and answers 204: for what
// a parsing server would hide (header order, empty values).
class RawPeer {
 public:
  // The thread starts in the constructor's body because it uses mutex_ and head_, which are
  // declared after thread_ and would not exist yet in the initializer list.
  RawPeer() : socket_(/*listening=*/true) {
    thread_ = std::thread([this] {
      pollfd waiting{socket_.fd(), POLLIN, 0};
      // accept() alone could block for good; with this limit the thread ends even if no client
      // comes, and the destructor's join returns.
      if (::poll(&waiting, 1, 10'000) != 1) return;
      int connection = ::accept(socket_.fd(), nullptr, nullptr);
      if (connection < 0) return;
      std::string head;
      char buffer[4096];
      // A request head ends at the first blank line and may arrive in several pieces, so the
      // search covers everything read so far. Body bytes that came along stay in the text. A
      // close, an error or ten silent seconds end the loop with whatever arrived.
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 10'000) != 1) break;
        ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<size_t>(got));
      }
      // Sent without the array's closing NUL, hence the size minus one below.
      static constexpr char kAnswer[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
      (void)!::write(connection, kAnswer, sizeof kAnswer - 1);
      ::close(connection);
      // Stored after the answer is written, so the client's completion can run before the head is
      // in place; head() therefore joins the thread first.
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = head;
    });
  }
  ~RawPeer() { thread_.join(); }
  std::string url(const std::string& path) const { return socket_.url(path); }
  // Blocks until the exchange is over, then returns what was received.
  std::string head() {
    thread_.join();
    // Joining a thread twice throws, and both the destructor and another call to head() join
    // again; a thread that does nothing keeps thread_ joinable.
    thread_ = std::thread([] {});
    std::lock_guard<std::mutex> lock(mutex_);
    return head_;
  }

 private:
  SilentSocket socket_;
  std::thread thread_;
  std::mutex mutex_;
  std::string head_;
};

// Sets just the URL and the idle timeout and leaves the rest at the request's defaults; tests
// build their POST and other requests from it too, by changing the fields afterwards.
UrlRequest get(std::string url, double timeout = 10) {
  UrlRequest request;
  request.url = std::move(url);
  request.timeoutSeconds = timeout;
  return request;
}

// Waits (yielding, a bounded real-time span) until the session's worker sleeps.
bool workerFallsAsleep(const CurlUrlSession& session) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!session.workerAsleep()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  // True describes this moment only: a new task or a socket event can wake the worker again, so
  // callers ask while they have nothing outstanding.
  return true;
}

// The framework builds a new fixture for each test, so no connection, handle or route carries over
// from one test to the next. The server is not started here because the routes have to be
// registered first.
class CurlUrlSessionTest : public ::testing::Test {
 protected:
  // Declared first, destroyed last: the session closes its connections before the server.
  LoopbackServer server;
  CurlUrlSession session;
  // Goes away before the session does, so a task recorded here has to complete before the test
  // body ends.
  Completions done{session};
};

// A full round trip: the server keeps what it saw and echoes the body, so one request checks both
// directions.
TEST_F(CurlUrlSessionTest, PostSendsExactBytesAndHeadersAndReturnsTheAnswer) {
  std::mutex seenMutex;
  httplib::Headers seen;
  std::string seenMethod;
  server->Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      seen = req.headers;
      seenMethod = req.method;
    }
    res.set_header("X-Answer", "42");
    res.set_content(req.body, "application/octet-stream");
  });
  server.start();

  Bytes body;
  // 7919 leaves 239 when divided by 256, an odd number, so the pattern runs 0, 239, 222 and so on
  // through all 256 byte values before it repeats. 70,000 bytes hold 273 full rounds, far more
  // than one small buffer takes.
  for (int i = 0; i < 70'000; ++i) body.push_back(static_cast<std::uint8_t>((i * 7919) % 256));
  body[0] = 0x1F;  // looks like gzip and holds NULs: must travel untouched
  body[1] = 0x8B;
  body[2] = 0;
  UrlRequest request = get(server.url("/echo"));
  request.method = "POST";
  request.body = body;
  request.headers = {{"Content-Type", "application/json"}, {"X-First", "one"}};
  session.dataTask(request, done.record("echo"));
  ASSERT_TRUE(done.waitFor("echo"));

  Outcome outcome = done.get("echo");
  // Checked before anything is dereferenced: a failed task has no answer to look into, and the
  // description says why it failed.
  ASSERT_FALSE(outcome.error) << outcome.error->description;
  ASSERT_TRUE(outcome.response && outcome.data);
  EXPECT_TRUE(outcome.onDelegateQueue);
  EXPECT_EQ(outcome.response->statusCode, 200);
  // Asked for in lower case although the server sent X-Answer: the lookup must ignore case.
  EXPECT_EQ(outcome.response->header("x-answer"), "42");
  EXPECT_EQ(outcome.response->url, server.url("/echo"));
  EXPECT_EQ(*outcome.data, body);

  std::lock_guard<std::mutex> lock(seenMutex);
  EXPECT_EQ(seenMethod, "POST");
  // The marker text keeps a header that was not sent apart from one that was sent empty.
  auto header = [&](const char* name) {
    auto it = seen.find(name);
    return it == seen.end() ? std::string("<absent>") : it->second;
  };
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("X-First"), "one");
  EXPECT_EQ(header("Content-Length"), std::to_string(body.size()));
  // The session must not offer compression on its own, since it hands bodies over undecoded.
  EXPECT_EQ(header("Accept-Encoding"), "<absent>");
  // libcurl can add Expect: 100-continue to a large POST by itself and then hold the body back
  // until the server agrees; the header must not appear.
  EXPECT_EQ(header("Expect"), "<absent>");
}

TEST_F(CurlUrlSessionTest, HeadersGoOutInOrderWithEmptyValuesKept) {
  RawPeer peer;
  UrlRequest request = get(peer.url("/raw"));
  request.method = "POST";
  request.body = {'{', '}'};
  // X-B appears twice with another header in between, so sorting the headers or merging equal
  // names would both show.
  request.headers = {{"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}, {"X-B", "again"}};
  session.dataTask(request, done.record("raw"));
  ASSERT_TRUE(done.waitFor("raw"));
  // A missing response falls back to a default one, so the check fails instead of reading an empty
  // optional.
  EXPECT_EQ(done.get("raw").response.value_or(UrlResponse{}).statusCode, 204);

  std::string head = peer.head();
  // A search that may only match at position 0, which makes it a test for a prefix.
  EXPECT_EQ(head.rfind("POST /raw HTTP/1.1\r\n", 0), 0u) << head;
  auto at = [&](const char* line) { return head.find(line); };
  // find() gives npos, the largest value, for a missing line, and that would pass as the right
  // side of a less-than. The chain below is sound because its last line is checked to be present,
  // which bounds each position before it.
  ASSERT_NE(at("X-B: 2\r\n"), std::string::npos) << head;
  EXPECT_LT(at("X-B: 2\r\n"), at("X-A: 1\r\n"));
  // libcurl takes a plain name and colon without a value as an order to leave that header out, so
  // an empty value needs a form of its own to reach the wire. It arrives with nothing after the
  // colon.
  EXPECT_LT(at("X-A: 1\r\n"), at("X-Empty:\r\n"));
  EXPECT_LT(at("X-Empty:\r\n"), at("X-B: again\r\n"));
  EXPECT_NE(at("X-B: again\r\n"), std::string::npos);
  EXPECT_NE(at("Content-Length: 2\r\n"), std::string::npos);
}

TEST_F(CurlUrlSessionTest, EachRequestCarriesNothingOfTheOneBeforeIt) {
  // One after another on one session, so each goes out on the handle the one before left
  // behind: a method, a body or a header that stayed set would show here.
  struct Seen {
    std::string method;
    std::string body;
    std::string marker;
    bool hasLength = false;
  };
  std::mutex seenMutex;
  Seen seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(seenMutex);
    // An absent marker reads as an empty string, which is what the cases without a marker expect.
    seen = Seen{req.method, req.body, req.get_header_value("X-Marker"), req.has_header("Content-Length")};
    res.set_content("ok", "text/plain");
  };
  // cpp-httplib also answers HEAD from its GET routes, so the HEAD case needs no route of its own.
  server->Get("/any", record);
  server->Post("/any", record);
  server->Put("/any", record);
  server->Delete("/any", record);
  server.start();

  // The order matters: requests with a body are followed by ones without, and marked ones by
  // unmarked ones. After the POST with a body and marker, for example, the GET must show neither,
  // and the POST after HEAD must get its answer's body again.
  const struct {
    const char* method;
    const char* body;
    const char* marker;
  } cases[] = {
      {"HEAD", "", ""},          {"POST", "posted", "post"}, {"GET", "", ""},
      {"PUT", "put body", "put"}, {"DELETE", "", ""},        {"POST", "", ""},
      {"GET", "", "get"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(index) + ": " + c.method);
    UrlRequest request = get(server.url("/any"));
    request.method = c.method;
    request.body.assign(c.body, c.body + std::strlen(c.body));
    // Without a marker the header is left out altogether, not sent empty.
    if (*c.marker) request.headers = {{"X-Marker", c.marker}};
    const std::string key = "case-" + std::to_string(index++);
    session.dataTask(request, done.record(key));
    // Waiting here keeps the requests strictly one after another; side by side they would need
    // separate handles and could hide a leftover.
    ASSERT_TRUE(done.waitFor(key));
    Outcome outcome = done.get(key);
    ASSERT_FALSE(outcome.error) << outcome.error->description;
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(textOf(*outcome.data), std::string(c.method) == "HEAD" ? "" : "ok");
    // Held only to the end of this round; the next request's handler needs the same mutex to
    // record what it sees.
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.marker, c.marker);
    // A body-less GET, HEAD or DELETE sends no length; a POST or PUT always does.
    const bool sendsLength = *c.body || std::string(c.method) == "POST" || std::string(c.method) == "PUT";
    EXPECT_EQ(seen.hasLength, sendsLength);
  }
}

TEST_F(CurlUrlSessionTest, StatusCodesAndRedirectsAreReturnedAsAnswers) {
  std::atomic<int> targetHits{0};
  server->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The route takes the wanted status from its path, so /status/404 answers 404.
    res.status = std::stoi(req.matches[1]);
    if (res.status / 100 == 3) res.set_header("Location", "/target");
    // HTTP allows no body with 204 and 304, so none is set for them.
    if (res.status != 204 && res.status != 304) res.set_content("status body", "text/plain");
  });
  server->Get("/target", [&](const httplib::Request&, httplib::Response& res) {
    ++targetHits;
    res.set_content("target", "text/plain");
  });
  server.start();

  const struct {
    int status;
    const char* body;
  } cases[] = {{200, "status body"}, {204, ""}, {302, "status body"}, {404, "status body"}, {500, "status body"}};
  for (const auto& c : cases) {
    std::string key = std::to_string(c.status);
    session.dataTask(get(server.url("/status/" + key)), done.record(key));
    ASSERT_TRUE(done.waitFor(key)) << key;
    Outcome outcome = done.get(key);
    ASSERT_FALSE(outcome.error) << key << ": " << outcome.error->description;
    ASSERT_TRUE(outcome.response && outcome.data) << key;
    // An HTTP error status is still an answer: 404 and 500 arrive with their body and without an
    // error.
    EXPECT_EQ(outcome.response->statusCode, c.status);
    EXPECT_EQ(textOf(*outcome.data), c.body) << key;
    if (c.status == 302) {
      EXPECT_EQ(outcome.response->header("Location"), "/target");
    }
  }
  // A followed redirect would have reached the target before the 302 task completed, so by now the
  // count is final.
  EXPECT_EQ(targetHits.load(), 0) << "redirects must not be followed";
}

TEST_F(CurlUrlSessionTest, CompressedAnswersArriveUndecoded) {
  // Begins like gzip, but 12 bytes are too few for a complete stream, whose header and trailer
  // alone take 18. A client that tried to decode it could not return these same bytes.
  const Bytes raw = {0x1F, 0x8B, 0x08, 0x00, 'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
  server->Get("/gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(raw.begin(), raw.end()), "application/octet-stream");
  });
  server.start();
  session.dataTask(get(server.url("/gz")), done.record("gz"));
  ASSERT_TRUE(done.waitFor("gz"));
  Outcome outcome = done.get("gz");
  ASSERT_FALSE(outcome.error) << outcome.error->description;
  EXPECT_EQ(*outcome.data, raw);
}

TEST_F(CurlUrlSessionTest, ASlowAnswerDoesNotHoldUpAFastOne) {
  // The server's handler thread may still be leaving pass() when the test ends, and the
  // fixture's server outlives the test body: the handler keeps the gate alive itself.
  auto sharedGate = std::make_shared<Gate>();
  Gate& gate = *sharedGate;
  server->Get("/slow", [sharedGate](const httplib::Request&, httplib::Response& res) {
    sharedGate->pass();
    res.set_content("slow", "text/plain");
  });
  server->Get("/fast", [](const httplib::Request&, httplib::Response& res) { res.set_content("fast", "text/plain"); });
  server.start();

  session.dataTask(get(server.url("/slow")), done.record("slow"));
  // Makes sure the slow request is inside its handler before the fast one starts, so the two
  // really overlap.
  ASSERT_TRUE(gate.waitUntilReached());
  session.dataTask(get(server.url("/fast")), done.record("fast"));
  ASSERT_TRUE(done.waitFor("fast"));
  // The gate is still closed, so the slow task must not have completed; this shows the fast answer
  // came past it.
  EXPECT_EQ(done.count("slow"), 0u);
  gate.open();
  ASSERT_TRUE(done.waitFor("slow"));
  EXPECT_EQ(done.order(), (std::vector<std::string>{"fast", "slow"}));
  EXPECT_EQ(textOf(*done.get("slow").data), "slow");
}

TEST_F(CurlUrlSessionTest, CompletionsRunOneAtATimeOnTheDelegateQueue) {
  server->Get("/n", [](const httplib::Request&, httplib::Response& res) { res.set_content("n", "text/plain"); });
  server.start();

  constexpr int kRequests = 12;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> offQueue{0};
  std::atomic<int> finished{0};
  std::atomic<int> onCaller{0};
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < kRequests; ++i) {
    session.dataTask(get(server.url("/n")), [&](auto, auto, auto) {
      // The value after entering: 1 when the completion runs alone, 2 or more when another has not
      // left yet.
      int now = ++inside;
      mostInside = std::max(mostInside.load(), now);
      if (!session.delegateQueue().isCurrent()) ++offQueue;
      if (std::this_thread::get_id() == caller) ++onCaller;
      for (int spin = 0; spin < 2000; ++spin) std::this_thread::yield();  // widen any overlap
      --inside;
      ++finished;
    });
  }
  session.delegateQueue().sync([] {});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One sync is not enough: it waits behind completions already queued, not behind answers still
  // on the network. The loop repeats it until all 12 have finished or the time is up.
  while (finished < kRequests && std::chrono::steady_clock::now() < deadline)
    session.delegateQueue().sync([] {});  // each sync waits behind the completions queued so far
  ASSERT_EQ(finished.load(), kRequests);
  EXPECT_EQ(mostInside.load(), 1);
  EXPECT_EQ(offQueue.load(), 0);
  // Whichever thread runs a completion (the queue's own, or the network thread standing
  // in for it while the queue is idle), it is never the thread that started the task.
  EXPECT_EQ(onCaller.load(), 0);
}

TEST_F(CurlUrlSessionTest, SequentialRequestsReuseOneConnection) {
  std::mutex portsMutex;
  std::vector<int> ports;
  server->Get("/k", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(portsMutex);
    // The client's port stays the same for the life of a TCP connection, so equal ports mean the
    // same connection served both requests.
    ports.push_back(req.remote_port);
    res.set_content("k", "text/plain");
  });
  server.start();
  for (const char* key : {"first", "second", "third"}) {
    session.dataTask(get(server.url("/k")), done.record(key));
    // The next request starts only after this one is done; overlapping requests would need a
    // second connection.
    ASSERT_TRUE(done.waitFor(key));
  }
  std::lock_guard<std::mutex> lock(portsMutex);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
}

TEST_F(CurlUrlSessionTest, TasksStartedFromManyThreadsAndFromCompletionsEachCompleteOnce) {
  // Callers race for the multi handle with each other and with the worker; a task that
  // finds it taken is handed to the worker. Every completion starts one follow-up task
  // from the delegate queue.
  server->Get("/n", [](const httplib::Request& req, httplib::Response& res) {
    // The server serves one connection per thread of a small pool: closing each keeps
    // the many connections from waiting for a free thread.
    res.set_header("Connection", "close");
    // Echoes the key, so an answer delivered to the wrong task is noticed.
    res.set_content(req.get_param_value("k"), "text/plain");
  });
  server.start();
  // Few enough at once for the server's accept queue (more would wait for SYN retries).
  constexpr int kThreads = 3;
  // Three threads with two tasks each start 6 tasks, and each completion starts one more: 12
  // outcomes in all.
  constexpr int kPerThread = 2;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string key = std::to_string(t) + "-" + std::to_string(i);
        DataTaskCompletion first = done.record(key);
        // The key and the first recorder are copied because the loop's own variables are gone by
        // the time the completion runs.
        session.dataTask(get(server.url("/n?k=" + key)), [&, key, first](auto data, auto response, auto error) {
          // Records the first outcome before starting the follow-up, so a follow-up can never be
          // listed ahead of the task it came from.
          first(data, response, error);
          session.dataTask(get(server.url("/n?k=" + key + "-next")), done.record(key + "-next"));
        });
      }
    });
  }
  // After this all first tasks have been started, but not necessarily finished; the count below
  // waits for them and their follow-ups.
  for (auto& caller : callers) caller.join();
  ASSERT_TRUE(done.waitForCount(2 * kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      for (std::string key : {std::to_string(t) + "-" + std::to_string(i), std::to_string(t) + "-" + std::to_string(i) + "-next"}) {
        ASSERT_EQ(done.count(key), 1u) << key;
        Outcome outcome = done.get(key);
        ASSERT_FALSE(outcome.error) << key << ": " << outcome.error->description;
        EXPECT_EQ(textOf(*outcome.data), key);
        EXPECT_TRUE(outcome.onDelegateQueue);
      }
    }
  }
}

TEST_F(CurlUrlSessionTest, AShortTimeoutStartedOnAnIdleSessionIsKeptToTheSecond) {
  // With nothing running, the worker sleeps for seconds; a new task's shorter timeout
  // has to wake it, or the task would hang until that sleep ends. The peer's accept
  // queue is full, so its connection attempt never makes a socket event that would wake
  // the worker anyway.
  server->Get("/k", [](const httplib::Request&, httplib::Response& res) { res.set_content("k", "text/plain"); });
  server.start();
  // Leaves an idle connection in the pool, so the worker is seen asleep in the state a used
  // session is normally in.
  session.dataTask(get(server.url("/k")), done.record("warm"));
  ASSERT_TRUE(done.waitFor("warm"));
  // Idle, with a kept-alive connection in the pool, the worker has nothing to wake for.
  ASSERT_TRUE(workerFallsAsleep(session));
  EXPECT_FALSE(session.workerWakeDeadline().has_value());
  SilentSocket silent(/*listening=*/false);
  // Listening with a backlog of 0 makes the accept queue as small as the system allows, so a few
  // connections fill it.
  ASSERT_EQ(::listen(silent.fd(), 0), 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(silent.fd(), reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;  // connections that take up the queue (one or two fit)
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so connect() returns at once even when the queue has no room left and the
    // handshake cannot finish.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Taken before the task starts, so the bound below includes the time that starting it takes.
  const auto started = std::chrono::steady_clock::now();
  session.dataTask(get(silent.url("/"), 0.2), done.record("silent"));
  // While it waits, the worker sleeps no later than the task's idle timeout.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The deadline reads as empty while the worker is awake, so it is asked again until one shows
  // up, for a second at most.
  for (auto until = started + std::chrono::seconds(1); !deadline && std::chrono::steady_clock::now() < until;
       std::this_thread::yield())
    deadline = session.workerWakeDeadline();
  ASSERT_TRUE(deadline.has_value());
  // The timeout is 200 ms; the other 50 ms leave room for the start itself.
  EXPECT_LE(*deadline, started + std::chrono::milliseconds(250));
  // Tighter than the usual bound, so a worker that slept on past the 0.2 second timeout fails the
  // test.
  ASSERT_TRUE(done.waitFor("silent", 3.0));
  // Once it has timed out, the worker has nothing to wake for again.
  ASSERT_TRUE(workerFallsAsleep(session));
  EXPECT_FALSE(session.workerWakeDeadline().has_value());
  Outcome outcome = done.get("silent");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, url_error::kTimedOut) << outcome.error->description;
  for (int filler : fillers) ::close(filler);
}

TEST_F(CurlUrlSessionTest, CancelEndsARunningTaskOnceWithCancelled) {
  // The server's handler thread may still be leaving pass() when the test ends, and the
  // fixture's server outlives the test body: the handler keeps the gate alive itself.
  auto sharedGate = std::make_shared<Gate>();
  Gate& gate = *sharedGate;
  server->Get("/slow", [sharedGate](const httplib::Request&, httplib::Response& res) {
    sharedGate->pass();
    res.set_content("late", "text/plain");
  });
  server->Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("q", "text/plain"); });
  server.start();

  TaskId slow = session.dataTask(get(server.url("/slow")), done.record("slow"));
  // The request has reached its handler, so the cancel below hits a running task and not one that
  // has yet to be sent.
  ASSERT_TRUE(gate.waitUntilReached());
  session.cancel(slow);
  ASSERT_TRUE(done.waitFor("slow"));
  Outcome outcome = done.get("slow");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain, url_error::kDomain);
  EXPECT_EQ(outcome.error->code, url_error::kCancelled);
  EXPECT_FALSE(outcome.data);
  EXPECT_FALSE(outcome.response);
  EXPECT_TRUE(outcome.onDelegateQueue);
  // Opened only now, so the outcome checked above cannot have come from the server's answer.
  gate.open();

  // Cancelling again, or cancelling a task that already finished, changes nothing.
  TaskId quick = session.dataTask(get(server.url("/quick")), done.record("quick"));
  ASSERT_TRUE(done.waitFor("quick"));
  session.cancel(slow);
  session.cancel(quick);
  // A number that did not come from dataTask must be ignored as well.
  session.cancel(987654);
  // Besides using the session again, this request gives a second completion of the earlier tasks
  // time to show up before they are counted.
  session.dataTask(get(server.url("/quick")), done.record("after"));
  ASSERT_TRUE(done.waitFor("after"));
  EXPECT_EQ(done.count("slow"), 1u);
  EXPECT_EQ(done.count("quick"), 1u);
  EXPECT_FALSE(done.get("quick").error);
  // The handle the cancelled task left behind carries the next request and its answer.
  ASSERT_TRUE(done.get("after").data);
  EXPECT_EQ(textOf(*done.get("after").data), "q");
}

TEST_F(CurlUrlSessionTest, TransportFailuresMapToUrlErrors) {
  server.start();  // plain HTTP: an https URL to it fails the TLS handshake
  // Bound but not listening, so connecting to it is refused.
  SilentSocket refusing(/*listening=*/false);
  // Connects and then stays silent, so only the idle timeout can end the request.
  SilentSocket idle(/*listening=*/true);

  const struct {
    const char* key;
    std::string url;
    double timeout;
    std::int64_t code;
  } cases[] = {
      {"refused", refusing.url("/"), 10, url_error::kCannotConnectToHost},
      {"idle", idle.url("/"), 0.3, url_error::kTimedOut},
      {"tls", "https://127.0.0.1:" + std::to_string(server.port()) + "/", 10, url_error::kSecureConnectionFailed},
  };
  // All are started before the first wait, so the failures happen side by side and each has to
  // reach its own completion.
  for (const auto& c : cases) session.dataTask(get(c.url, c.timeout), done.record(c.key));
  for (const auto& c : cases) {
    ASSERT_TRUE(done.waitFor(c.key)) << c.key;
    Outcome outcome = done.get(c.key);
    ASSERT_TRUE(outcome.error) << c.key;
    EXPECT_EQ(outcome.error->domain, url_error::kDomain) << c.key;
    EXPECT_EQ(outcome.error->code, c.code) << c.key << ": " << outcome.error->description;
    EXPECT_FALSE(outcome.error->description.empty());
    // The error names the URL as it was requested; the empty default makes a missing entry fail
    // the comparison.
    EXPECT_EQ(outcome.error->userInfo.value(url_error::kFailingUrlKey, ""), c.url) << c.key;
    EXPECT_FALSE(outcome.response) << c.key;
    EXPECT_TRUE(outcome.onDelegateQueue) << c.key;
  }
}

TEST_F(CurlUrlSessionTest, AnIdleTimeoutCountsSilenceNotTotalTime) {
  // The answer trickles in for longer than the timeout, but never pauses that long.
  server->Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // The offset is the number of bytes sent so far: calls at 0 to 5 each send one x, and the
      // call at 6 ends the body.
      if (offset >= 6) {
        sink.done();
        return true;
      }
      // The peer's pace: a pause shorter than the client's idle timeout.
      std::mutex pace;
      // Nobody notifies it, so the wait below simply lasts its 100 ms.
      std::condition_variable never;
      std::unique_lock<std::mutex> lock(pace);
      never.wait_for(lock, std::chrono::milliseconds(100));
      sink.write("x", 1);
      return true;
    });
  });
  server.start();
  // Six pauses of 100 ms add up to about 0.6 seconds, over the 0.35 second timeout, while each
  // pause stays well below it. A limit on the total time would end this task early.
  session.dataTask(get(server.url("/trickle"), 0.35), done.record("trickle"));
  ASSERT_TRUE(done.waitFor("trickle"));
  Outcome outcome = done.get("trickle");
  ASSERT_FALSE(outcome.error) << outcome.error->description;
  EXPECT_EQ(textOf(*outcome.data), "xxxxxx");
}

TEST_F(CurlUrlSessionTest, RequestsThatCannotBeSentFailOnTheDelegateQueue) {
  // The URL itself is fine, so the header is what must be refused. Were the request sent, the
  // result would be a connection error and not the code expected below.
  UrlRequest crlfHeader = get("http://127.0.0.1:1/");
  // Sent as it stands, the line break would turn one header into two.
  crlfHeader.headers = {{"X-Injected", "a\r\nEvil: 1"}};
  UrlRequest badMethod = get("http://127.0.0.1:1/");
  // Carries its own path and line end, so it would rewrite the request line if it were let
  // through.
  badMethod.method = "GET /other HTTP/1.1\r\n";
  UrlRequest cacheOnly = get("http://127.0.0.1:1/");
  // Asks for cached data and forbids loading, so the task has to fail without touching the
  // network.
  cacheOnly.cachePolicy = UrlRequest::CachePolicy::returnCacheDataDontLoad;

  // Text that does not form a URL gives a bad URL, while a well-formed one with a scheme other
  // than HTTP or HTTPS gives an unsupported URL.
  const struct {
    const char* key;
    UrlRequest request;
    std::int64_t code;
  } cases[] = {
      {"empty", get(""), url_error::kBadUrl},
      {"no scheme", get("just some words"), url_error::kBadUrl},
      {"space", get("http://exa mple.com/"), url_error::kBadUrl},
      {"ftp", get("ftp://127.0.0.1/file"), url_error::kUnsupportedUrl},
      {"file", get("file:///etc/passwd"), url_error::kUnsupportedUrl},
      {"header", crlfHeader, url_error::kUnknown},
      {"method", badMethod, url_error::kBadUrl},
      {"cache only", cacheOnly, url_error::kResourceUnavailable},
  };
  for (const auto& c : cases) {
    session.dataTask(c.request, done.record(c.key));
    ASSERT_TRUE(done.waitFor(c.key)) << c.key;
    Outcome outcome = done.get(c.key);
    ASSERT_TRUE(outcome.error) << c.key;
    EXPECT_EQ(outcome.error->code, c.code) << c.key << ": " << outcome.error->description;
    // Even a request refused before it is sent reports through its completion on the queue, so
    // callers need no second path for early failures.
    EXPECT_TRUE(outcome.onDelegateQueue) << c.key;
  }
}

// A self-signed certificate for 127.0.0.1, made fresh for the test.
struct TestCertificate {
  // The key and the certificate are owned by this object and freed in its destructor, so pass the
  // pointers on but do not copy the struct.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::filesystem::path pemPath;

  TestCertificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago, so a small clock difference cannot make it not yet valid, and for
    // an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer equals the subject, which makes the certificate its own authority.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Checking an IP address looks at the alternative names, so the address has to be there. The
    // CA flag marks the certificate as an authority, the role it plays in the trust file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(cert, extension, -1);
      // Adding an extension stores a copy, so the original is released here.
      X509_EXTENSION_free(extension);
    }
    // Comes last because the signature covers all the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    pemPath = testing_support::makeTempDir("gs-net-tls-") / "ca.pem";
    FILE* file = std::fopen(pemPath.c_str(), "w");
    // Only the certificate is written; the private key stays in memory.
    PEM_write_X509(file, cert);
    std::fclose(file);
  }
  ~TestCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
    // With an error code the removal does not throw, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(pemPath.parent_path(), ec);
  }
};

TEST(CurlUrlSessionTls, VerifiesThePeerAndTrustsOnlyWhatItIsGiven) {
  // Declared before the server, so it is freed only after the server that was given its pointers
  // has gone.
  TestCertificate certificate;
  LoopbackServer server(std::make_unique<httplib::SSLServer>(certificate.cert, certificate.key));
  server->Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  server.start("https");

  {
    // Default options mean the system's store, which cannot know a certificate made a moment ago.
    // The second session is separate, so no connection or trust setting is shared between the two.
    CurlUrlSession systemTrust;
    Completions done(systemTrust);
    systemTrust.dataTask(get(server.url("/secure")), done.record("untrusted"));
    ASSERT_TRUE(done.waitFor("untrusted"));
    Outcome outcome = done.get("untrusted");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, url_error::kServerCertificateUntrusted) << outcome.error->description;
  }
  {
    CurlUrlSessionOptions options;
    options.caBundlePath = certificate.pemPath.string();
    CurlUrlSession privateTrust(options);
    Completions done(privateTrust);
    privateTrust.dataTask(get(server.url("/secure")), done.record("trusted"));
    // The certificate names 127.0.0.1, not localhost: host verification must refuse this.
    privateTrust.dataTask(get("https://localhost:" + std::to_string(server.port()) + "/secure"),
                          done.record("wrong host"));
    ASSERT_TRUE(done.waitForCount(2));
    Outcome trusted = done.get("trusted");
    ASSERT_FALSE(trusted.error) << trusted.error->description;
    EXPECT_EQ(textOf(*trusted.data), "secret");
    Outcome wrongHost = done.get("wrong host");
    ASSERT_TRUE(wrongHost.error);
    // A certificate that does not match the host gives the same code as one from an unknown
    // authority.
    EXPECT_EQ(wrongHost.error->code, url_error::kServerCertificateUntrusted) << wrongHost.error->description;
  }
}

TEST(CurlUrlSessionLifetime, DestructionCancelsOutstandingTasksAndRunsTheirCompletions) {
  // Declared before the server: the handler refers to the gate, and the server's destructor waits
  // for its thread before the gate goes away.
  Gate gate;
  LoopbackServer server;
  server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate.pass();
    res.set_content("late", "text/plain");
  });
  server.start();

  std::vector<std::int64_t> codes;  // written on the delegate queue, read after it is gone
  std::atomic<int> retried{0};
  {
    CurlUrlSession session;
    session.dataTask(get(server.url("/slow")), [&](auto, auto, std::optional<Error> error) {
      // 0 stands for a completion without an error, so an answer that slipped through would show
      // up in the list.
      codes.push_back(error ? error->code : 0);
      // A completion that starts a new task while the session shuts down gets an answer too.
      session.dataTask(get(server.url("/slow")), [&](auto, auto, std::optional<Error> again) {
        ++retried;
        codes.push_back(again ? again->code : 0);
      });
    });
    // Leaving the scope right after this destroys the session with the request still held in its
    // handler.
    ASSERT_TRUE(gate.waitUntilReached());
  }
  // The session is already gone, so both completions ran without the server's answer; opening now
  // lets the handler leave at once.
  gate.open();
  EXPECT_EQ(retried.load(), 1);
  // Two entries: the outstanding task, then the one its completion started during the shutdown,
  // both cancelled.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{url_error::kCancelled, url_error::kCancelled}));
}

TEST(CurlUrlSessionEnvironment, TheSharedSessionIsTheCurlOneAndFeedsTheMainLoop) {
  LoopbackServer server;
  server->Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  server.start();
  testing_support::TestEnvironment env;
  UrlSession& session = env->shared<UrlSession>();
  // The environment hands out the interface, so the cast is what shows which implementation stands
  // behind it.
  EXPECT_NE(dynamic_cast<CurlUrlSession*>(&session), nullptr);

  std::optional<std::string> answer;
  session.dataTask(get(server.url("/hello")), [&](std::optional<Bytes> data, auto, auto) {
    // The completion runs on the delegate queue, so it does not touch the answer itself but passes
    // the text to the main loop, which writes it. The text is owned by the posted closure and so
    // outlives the completion.
    env->mainLoop().async([&answer, text = textOf(data.value_or(Bytes{}))] { answer = text; });
  });
  // Runs the main loop from this thread until the posted closure has set the answer; the bound
  // ends it if none arrives.
  ASSERT_TRUE(env->mainLoop().runUntil([&] { return answer.has_value(); }, kWaitBound));
  EXPECT_EQ(*answer, "hello");
}

}  // namespace
}  // namespace platform
