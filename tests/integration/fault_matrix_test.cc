// The fault matrix: every fault the publisher emulator can inject, crossed with every
// operation the game reaches (start-up, guest, password and token login, registration,
// role report, phone binding, logout), on the virtual clock with a short request timeout.
// Each cell drives one operation against one queued fault and checks what the game and
// the player end up with: the answer or the alert the operation promises, exactly one
// answer to every callback, a bounded number of requests, no stall, and an account store
// that still reads back with every saved account in it.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/serial_queue.h"
#include "platform/foundation/string_format.h"
#include "platform/net/url_session.h"
#include "sdk/account/login_flows.h"
#include "sdk/net/net_strings.h"
#include "sdk/account/account_texts.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;
using sdk::AccountStore;

// Every request's idle timeout in the matrix: an answer held longer than this is lost.
constexpr double kRequestTimeoutSeconds = 0.5;
// The virtual time a cell may run for, and the real time it may take.
constexpr double kWindowSeconds = 100;
constexpr double kRealBoundSeconds = 30;

// The process's URL session with every request's timeout cut short, counting the tasks
// that have not completed yet so the driver knows when only timers are left.
class ShortTimeoutSession final : public platform::UrlSession {
 public:
  explicit ShortTimeoutSession(platform::Environment& env)
      : inner_(platform::UrlSession::create(env)), mainLoop_(env.mainLoop()), clock_(env.clock()) {}

  platform::TaskId dataTask(platform::UrlRequest request, platform::DataTaskCompletion completion) override {
    request.timeoutSeconds = kRequestTimeoutSeconds;
    ++inFlight_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.push_back({request.url, clock_.now()});
    }
    return inner_->dataTask(std::move(request), [this, completion = std::move(completion)](auto data, auto response,
                                                                                           auto error) {
      if (completion) completion(std::move(data), std::move(response), std::move(error));
      // After whatever the completion queued behind itself on the delegate queue.
      inner_->delegateQueue().async([this] {
        --inFlight_;
        mainLoop_.async([] {});  // wakes a driver waiting on the main loop
      });
    });
  }
  void cancel(platform::TaskId id) override { inner_->cancel(id); }
  platform::SerialQueue& delegateQueue() override { return inner_->delegateQueue(); }
  int inFlight() const { return inFlight_.load(); }
  // When each task whose URL holds `part` was started, in virtual seconds.
  std::vector<double> startTimes(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> times;
    for (const auto& [url, at] : sent_)
      if (url.find(part) != std::string::npos) times.push_back(at);
    return times;
  }

 private:
  std::unique_ptr<platform::UrlSession> inner_;
  platform::RunLoop& mainLoop_;
  platform::Clock& clock_;
  std::atomic<int> inFlight_{0};
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, double>> sent_;
};

enum class Op { startUp, guestLogin, passwordLogin, tokenLogin, registration, roleReport, bind, logout };
constexpr int kOpCount = 8;
const char* const kOpNames[kOpCount] = {"StartUp",      "GuestLogin", "PasswordLogin", "TokenLogin",
                                        "Registration", "RoleReport", "Bind",          "Logout"};
// The server operation each one sends (logout sends none).
const char* const kOpPaths[kOpCount] = {"init",        "quickLoginUrl", "passwordLoginUrl", "tokenLoginUrl",
                                        "registerUrl", "roleReportUrl", "bindPhoneUrl",     ""};

// What the game and the player get.
enum class Outcome {
  answer,    // the operation's success, nothing else shown
  tip,       // the success, then the tip alert with the server's text
  refused,   // the operation's failure carrying the server's message, with its alert
  failed,    // the operation's failure with an error of its own, with its alert
  retrying,  // start-up only: nothing shown, attempts go on (bounded, spaced out)
  settles,   // exactly one of success and failure
  bounded,   // start-up only: whatever it shows, within the request bound
  nothing,   // logout: the game is told, nothing is sent
};

// Where a redirecting fault sends the SDK: its own default (redirect status: the same path),
// the operation's own URL, or a path on another host over http.
enum class Target { none, samePath, foreignHttpHost };

struct FaultCase {
  const char* name;
  const char* json;  // the fault, before the target is filled in
  int count;         // 0: until cleared
  Target target = Target::none;
  // Requests on the faulted path an operation may send while it runs (start-up: in the
  // whole window).
  std::size_t maxRequests = 2;
  std::size_t maxStartUpRequests = 2;
  // Every request of the operation goes out before virtual time moves: the answer comes
  // without the transport's 2-second retry (a followed HTTP redirect).
  bool answerAtOnce = false;
  Outcome outcomes[kOpCount];
  // When set: the fault's body is a success answer whose data nests this many lists.
  std::size_t nesting = 0;
};

using O = Outcome;
constexpr O A = O::answer, T = O::tip, R = O::refused, F = O::failed, K = O::retrying, S = O::settles,
            B = O::bounded, N = O::nothing;

// Start-up: transport failures are retried without alert, spaced out more and more, so the
// 100 s window holds a bounded number of attempts of up to 7 requests each (about 12 s
// apiece), where attempts at once would send about 60. A redirect past its bound fails
// every 6 requests; the bound allows the transport's own retries of that failure too.
// clang-format off
[[maybe_unused]] const FaultCase kFaults[] = {
  //  name                 fault                                                        count target                 ops  su   at once     start guest pass token reg role bind logout
  {"HttpStatus500Always",  R"({"kind": "http_status", "status": 500})",                   0, Target::none,            7,  48, false, {K, F, F, F, F, F, F, N}},
  {"HttpStatus503Once",    R"({"kind": "http_status", "status": 503})",                   1, Target::none,            2,   2, false, {A, A, A, A, A, A, A, N}},
  {"EmptyBodyAlways",      R"({"kind": "empty_body"})",                                   0, Target::none,            7,  48, false, {K, F, F, F, F, F, F, N}},
  {"NonJsonOnce",          R"({"kind": "non_json"})",                                     1, Target::none,            1,   2, false, {A, F, F, F, F, F, F, N}},
  {"UnknownStatusOnce",    R"({"kind": "non_json", "body": "{\"status\": \"mystery\"}"})", 1, Target::none,           1,   2, false, {A, F, F, F, F, F, F, N}},
  {"JsonArrayOnce",        R"({"kind": "json_array"})",                                   1, Target::none,            1,   2, false, {S, F, F, F, F, F, F, N}},
  {"CorruptGzipOnce",      R"({"kind": "corrupt_gzip"})",                                 1, Target::none,            1,   2, false, {A, F, F, F, F, F, F, N}},
  {"ErrorStatusOnce",      R"({"kind": "error_status", "message": "Matrix refusal"})",    1, Target::none,            1,   2, false, {R, R, R, A, R, R, R, N}},
  {"ReloginStatusOnce",    R"({"kind": "relogin_status"})",                               1, Target::none,            2,   2, false, {S, S, S, A, S, A, A, N}},
  {"ReloginStatusAlways",  R"({"kind": "relogin_status"})",                               0, Target::none,            3,  14, false, {B, S, S, S, S, F, F, N}},
  {"RedirectStatusOnce",   R"({"kind": "redirect_status"})",                              1, Target::none,            2,   2, false, {A, A, A, A, A, A, A, N}},
  {"RedirectStatusAlways", R"({"kind": "redirect_status"})",                              0, Target::none,            6, 220, false, {K, F, F, F, F, F, F, N}},
  {"RedirectToHttpHost",   R"({"kind": "redirect_status"})",                              1, Target::foreignHttpHost, 2,   2, false, {A, F, F, F, F, F, F, N}},
  {"HttpRedirect301Once",  R"({"kind": "http_status", "status": 301})",                   1, Target::samePath,        2,   2, true,  {A, A, A, A, A, A, A, N}},
  {"HttpRedirect307Once",  R"({"kind": "http_status", "status": 307})",                   1, Target::samePath,        2,   2, true,  {A, A, A, A, A, A, A, N}},
  {"HttpRedirect308Always",R"({"kind": "http_status", "status": 308})",                   0, Target::samePath,       42, 260, false, {K, F, F, F, F, F, F, N}},
  {"HttpRedirectToHttpHost",R"({"kind": "http_status", "status": 302})",                  1, Target::foreignHttpHost, 7,   7, false, {A, S, S, S, S, S, S, N}},
  {"TipOnce",              R"({"kind": "tip", "message": "Matrix tip"})",                 1, Target::none,            1,   1, false, {T, T, T, T, T, T, T, N}},
  {"DelayWithinTimeout",   R"({"kind": "delay", "delayMs": 150})",                        1, Target::none,            1,   1, false, {A, A, A, A, A, A, A, N}},
  {"DelayPastTimeout",     R"({"kind": "delay", "delayMs": 1500})",                       1, Target::none,            2,   2, false, {A, A, A, A, A, A, S, N}},
  {"DropConnectionOnce",   R"({"kind": "drop_connection"})",                              1, Target::none,            2,   2, false, {A, A, A, A, A, A, A, N}},
  {"DropConnectionAlways", R"({"kind": "drop_connection"})",                              0, Target::none,            7,  48, false, {K, F, F, F, F, F, F, N}},
  {"RunThenDropOnce",      R"({"kind": "run_then_drop"})",                                1, Target::none,            2,   2, false, {A, A, A, A, A, A, S, N}},
};

// Answers nesting lists deeper than any parser's stack allows: unreadable, like any answer
// that does not parse. A binary of their own, so that a crash ends only these cells.
[[maybe_unused]] const FaultCase kDeepFaults[] = {
  {"DeeplyNestedAnswer",   R"({"kind": "non_json"})",                                     1, Target::none,            1,   2, false, {A, F, F, F, F, F, F, N}, 50000},
};
// clang-format on

struct Cell {
  const FaultCase* fault;
  Op op;
};
void PrintTo(const Cell& cell, std::ostream* out) {
  *out << cell.fault->name << " x " << kOpNames[static_cast<int>(cell.op)];
}

template <std::size_t n>
std::vector<Cell> cellsOf(const FaultCase (&faults)[n]) {
  std::vector<Cell> cells;
  for (const FaultCase& f : faults)
    for (int op = 0; op < kOpCount; ++op) cells.push_back({&f, static_cast<Op>(op)});
  return cells;
}

constexpr const char* kForeignPath = "/api/foreign_host_marker";
constexpr const char* kPhone = "9005550101";
constexpr const char* kArea = "7";

class FaultMatrix : public CoreIntegration, public ::testing::WithParamInterface<Cell> {
 protected:
  void SetUp() override {
    auto made = std::make_unique<ShortTimeoutSession>(env);
    session = made.get();
    ASSERT_TRUE(env.install<platform::UrlSession>(std::move(made))) << "the URL session was made before the test";
  }

  const FaultCase& fault() { return *GetParam().fault; }
  Op op() { return GetParam().op; }
  const char* path() { return kOpPaths[static_cast<int>(op())]; }
  sdk::LoginFlows& flows() { return core().loginFlows(); }

  // ---- driving

  std::int64_t lastSequence() {
    auto all = emulator->exchanges();
    return all.empty() ? 0 : all.back().sequence;
  }
  std::size_t requestsSince(std::int64_t after, const std::string& operation = {}) {
    return emulator->exchanges(operation, after).size();
  }

  // Runs the SDK for up to `window` virtual seconds: answers as they come, then the next
  // timer, until nothing is in flight and no timer is left, `tooMany` holds, or the real
  // bound runs out. Answers whether it ended within the real bound.
  bool drive(double window, const std::function<bool()>& tooMany = [] { return false; }) {
    const double end = env.clock().now() + window;
    const auto realEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRealBoundSeconds);
    while (true) {
      loop().runUntilIdle();
      if (tooMany()) return true;
      if (std::chrono::steady_clock::now() > realEnd) return false;
      if (session->inFlight() > 0) {
        loop().runUntil([&] { return session->inFlight() == 0 || tooMany(); }, 1.0);
        continue;
      }
      std::optional<double> next = loop().nextTimerDelay();
      const double left = end - env.clock().now();
      if (!next) {
        // Answers still on their way from the delegate queue to the main queue.
        session->delegateQueue().sync([] {});
        loop().runUntilIdle();
        if (session->inFlight() > 0 || loop().nextTimerDelay()) continue;
        return true;
      }
      if (left <= 0) return true;
      loop().advance(std::min(std::max(*next, 0.001), left));
    }
  }
  bool settleAll(double window = 60) { return drive(window); }

  void closeAlerts() {
    for (int i = 0; i < 10 && !alerts().empty(); ++i) pressAlertButton(0);
  }

  // ---- the operations

  std::string alice;  // the registered player's id (password and token login)
  int doneCalls = 0;
  std::vector<bool> flags;  // bind answers
  std::string code;         // bind: the live code
  std::vector<std::string> savedBefore;
  std::string currentBefore;

  std::string currentId() {
    auto account = AccountStore::currentAccount();
    return account && account->userId ? *account->userId : std::string();
  }
  void registerAlice() {
    state().setLoginStatus(2);
    bool done = false;
    flows().registerAccount("alice", "pw-a", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(state().loginStatus(), 3u);
    alice = currentId();
  }
  void guestIn() {
    sdk::SdkFacade::login();
    ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  }

  void prepare() {
    startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}}}));
    admin = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
    if (op() == Op::startUp) return;
    startSdk();
    ASSERT_TRUE(drive(30) && state().initStatus() == 2) << "start-up without a fault";
    switch (op()) {
      case Op::startUp:
      case Op::guestLogin: break;
      case Op::tokenLogin:
        registerAlice();
        state().setLoginStatus(0);  // as at the next launch: the current account is stored
        break;
      case Op::passwordLogin:
        registerAlice();
        core().logout();
        ASSERT_TRUE(settleAll(5));
        state().setLoginStatus(2);  // the login screens are up
        break;
      case Op::registration: state().setLoginStatus(2); break;
      case Op::roleReport:
      case Op::logout: guestIn(); break;
      case Op::bind: {
        guestIn();
        std::optional<bool> sent;
        flows().sendVerificationCode("login", kPhone, kArea, [&](bool ok) { sent = ok; });
        ASSERT_TRUE(waitFor([&] { return sent.has_value(); }));
        ASSERT_TRUE(*sent);
        auto result = admin->Get((std::string("/admin/codes?phone=") + kPhone + "&areaCode=" + kArea).c_str());
        ASSERT_TRUE(result && result->status == 200);
        code = platform::parseJson(result->body).value_or(Json()).value("code", std::string());
        ASSERT_FALSE(code.empty());
        break;
      }
    }
    settle();
    delegate->calls.clear();
  }

  void act() {
    switch (op()) {
      case Op::startUp: startSdk(); break;
      case Op::guestLogin:
      case Op::tokenLogin: sdk::SdkFacade::login(); break;
      case Op::passwordLogin: flows().passwordLogin("alice", "pw-a", [this] { ++doneCalls; }); break;
      case Op::registration: flows().registerAccount("bob", "pw-b", [this] { ++doneCalls; }); break;
      case Op::roleReport: sdk::SdkFacade::reportRole("1", "North", "r-1", "Hero", "2", Json::object()); break;
      case Op::bind: flows().bindPhone(kPhone, code, kArea, [this](bool ok) { flags.push_back(ok); }); break;
      case Op::logout: sdk::SdkFacade::logout(); break;
    }
  }

  struct Seen {
    int successes = 0;
    int failures = 0;
  };
  int callsOf(const std::string& call) {
    return static_cast<int>(std::count(delegate->calls.begin(), delegate->calls.end(), call));
  }
  Seen seen() {
    switch (op()) {
      case Op::startUp: return {state().initStatus() == 2 ? 1 : 0, alertTitled(texts().initFailedTitle()) ? 1 : 0};
      case Op::guestLogin:
      case Op::tokenLogin: return {callsOf("didLogin"), alertTitled(texts().serverErrorTitle()) ? 1 : 0};
      case Op::passwordLogin:
      case Op::registration: {
        const int ok = state().loginStatus() == 3 && callsOf("didLogin") == 1 ? 1 : 0;
        return {ok ? doneCalls : 0, ok ? 0 : doneCalls};
      }
      case Op::roleReport: return {callsOf("didReportRole 1"), callsOf("didReportRole 0")};
      case Op::bind:
        return {static_cast<int>(std::count(flags.begin(), flags.end(), true)),
                static_cast<int>(std::count(flags.begin(), flags.end(), false))};
      case Op::logout: return {callsOf("didLogout"), 0};
    }
    return {};
  }
  bool alertTitled(const std::string& title) {
    for (const auto& a : alerts())
      if (titleOf(*a) == title) return true;
    return false;
  }
  // The alert a failure of the operation shows ("" for none).
  std::string failureTitle() {
    switch (op()) {
      case Op::startUp: return texts().initFailedTitle();
      case Op::registration: return texts().view<sdk::AccountTexts>().registerErrorTitle();
      case Op::bind: return texts().tipAlertTitle();
      case Op::roleReport:
      case Op::logout: return "";
      default: return texts().serverErrorTitle();
    }
  }
  std::string alertsText() {
    std::string out;
    for (const auto& a : alerts()) out += "[" + titleOf(*a) + ": " + messageOf(*a) + "] ";
    return out.empty() ? "no alert" : out;
  }

  Json faultJson() {
    Json f = platform::parseJson(fault().json).value_or(Json());
    if (fault().nesting) {
      f["body"] = R"({"status": "success", "data": )" + std::string(fault().nesting, '[') +
                  std::string(fault().nesting, ']') + "}";
    }
    if (fault().target == Target::samePath) f["url"] = operationUrl();
    if (fault().target == Target::foreignHttpHost)
      f["url"] = "http://localhost:" + std::to_string(emulator->port()) + kForeignPath;
    return f;
  }

  // The URL the operation is sent to (the emulator adds the signature to a redirect).
  std::string operationUrl() { return emulator->baseUrl() + operationPath(); }
  std::string operationPath() {
    if (op() == Op::startUp) return platform::format(strings().view<sdk::NetStrings>().initUrlFormat(), "");
    return "/api/" + strings().urlSetKeyMap().value(path(), std::string(path()));
  }

  void snapshotStore() {
    for (const auto& a : AccountStore::savedAccounts()) savedBefore.push_back(a->userId.value_or(""));
    currentBefore = currentId();
  }
  // The store still reads back: every account saved before is saved, and the current
  // account is the player's own (the one logged in, or the one the game was told of).
  void checkStore() {
    std::set<std::string> saved;
    for (const auto& a : AccountStore::savedAccounts()) saved.insert(a->userId.value_or(""));
    for (const std::string& id : savedBefore) EXPECT_TRUE(saved.count(id)) << "saved account " << id << " was lost";
    if (op() == Op::tokenLogin) { EXPECT_EQ(currentId(), alice) << "the player's account was replaced"; }
    if (op() == Op::roleReport || op() == Op::bind) { EXPECT_EQ(currentId(), currentBefore); }
    if (state().loginStatus() == 3 && delegate->lastLogin) {
      EXPECT_EQ(currentId(), (*delegate->lastLogin).value("id", std::string())) << "the game was told of another account";
    }
  }

  bool isLogin() {
    return op() == Op::guestLogin || op() == Op::tokenLogin || op() == Op::passwordLogin || op() == Op::registration;
  }
  // After a failed login the next one the game or the player asks for runs.
  void checkNextAttemptRuns() {
    closeAlerts();
    emulator->clearFaults();
    delegate->calls.clear();
    doneCalls = 0;
    if (op() == Op::passwordLogin || op() == Op::registration) state().setLoginStatus(2);
    act();
    ASSERT_TRUE(drive(60)) << "the next attempt stalled";
    EXPECT_EQ(state().loginStatus(), 3u) << "the next login did not run: " << alertsText();
    EXPECT_EQ(callsOf("didLogin"), 1);
    if (op() == Op::tokenLogin) { EXPECT_EQ(currentId(), alice); }
  }

  void runCell();

  ShortTimeoutSession* session = nullptr;
  std::unique_ptr<httplib::Client> admin;
};

void FaultMatrix::runCell() {
  ASSERT_NO_FATAL_FAILURE(prepare());
  const FaultCase& f = fault();
  const Outcome expected = f.outcomes[static_cast<int>(op())];
  const std::size_t bound = op() == Op::startUp ? f.maxStartUpRequests : f.maxRequests;
  snapshotStore();

  // Logout sends nothing: every operation's path carries the fault.
  std::vector<std::string> faulted;
  if (op() == Op::logout) {
    for (const char* p : kOpPaths)
      if (*p) faulted.push_back(p);
  } else {
    faulted.push_back(path());
  }
  for (const std::string& p : faulted) {
    std::string error;
    ASSERT_TRUE(emulator->addFault(p, faultJson(), f.count, &error)) << error;
  }

  const std::int64_t before = lastSequence();
  const std::string counted = op() == Op::logout ? std::string() : std::string(path());
  auto tooMany = [&] { return requestsSince(before, counted) > bound; };
  const double startedAt = env.clock().now();
  act();
  const bool ended = drive(kWindowSeconds, tooMany);
  const Seen s = seen();
  const std::size_t sent = requestsSince(before, counted);

  EXPECT_TRUE(ended) << "the cell ran past its real-time bound (a stall or a busy loop)";
  EXPECT_LE(sent, bound) << "requests on " << (counted.empty() ? "any path" : counted) << " in "
                         << env.clock().now() - startedAt << " virtual s";
  EXPECT_LE(requestsSince(before), bound + 12) << "requests on all paths";
  if (f.target == Target::foreignHttpHost) {
    EXPECT_EQ(emulator->exchanges(kForeignPath).size(), 0u) << "a redirect to another host over http was followed";
  }

  switch (expected) {
    case O::answer:
    case O::tip:
      EXPECT_EQ(s.successes, 1) << alertsText();
      EXPECT_EQ(s.failures, 0) << alertsText();
      if (expected == O::tip) {
        bool shown = false;
        for (const auto& a : alerts())
          shown = shown || (titleOf(*a) == texts().tipAlertTitle() && messageOf(*a) == "Matrix tip");
        EXPECT_TRUE(shown) << alertsText();
      } else {
        EXPECT_TRUE(alerts().empty()) << alertsText();
      }

      if (f.answerAtOnce) {
        for (double at : session->startTimes(operationPath()))
          EXPECT_LE(at, startedAt) << "the redirect was not followed: a retry went out at " << at << " s";
      }
      break;
    case O::refused:
    case O::failed: {
      EXPECT_EQ(s.successes, 0);
      EXPECT_EQ(s.failures, 1) << "exactly one failure: " << alertsText();
      const std::string title = failureTitle();
      if (!title.empty()) {
        bool shown = false;
        const std::string code = std::to_string(strings().serverErrorCode());
        for (const auto& a : alerts()) {
          if (titleOf(*a) != title) continue;
          const std::string m = messageOf(*a);
          if (expected == O::refused ? m.find("Matrix refusal") != std::string::npos
                                     : m.find(code) == std::string::npos || title == texts().view<sdk::AccountTexts>().registerErrorTitle())
            shown = true;
        }
        EXPECT_TRUE(shown) << "expected the alert titled " << title << ": " << alertsText();
      }
      if (op() == Op::startUp) { EXPECT_EQ(state().initStatus(), 0u); }
      if (isLogin() && !HasFailure()) checkNextAttemptRuns();
      break;
    }
    case O::retrying:
      EXPECT_EQ(s.successes, 0);
      EXPECT_TRUE(alerts().empty()) << "network failures of the start-up show nothing: " << alertsText();
      EXPECT_GT(sent, 1u) << "the start-up gave up";
      break;
    case O::settles:
      EXPECT_EQ(s.successes + s.failures, 1) << "exactly one of success and failure: " << alertsText();
      break;
    case O::bounded: break;
    case O::nothing:
      EXPECT_EQ(s.successes, 1);
      EXPECT_EQ(sent, 0u);
      EXPECT_EQ(state().loginStatus(), 0u);
      break;
  }
  checkStore();
}

TEST_P(FaultMatrix, EndsAsStated) {
#ifdef GS_FAULT_MATRIX_DEEP
  // Each cell in a process of its own: a crash fails that cell alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        runCell();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "the cell failed (its messages are above) or crashed";
#else
  runCell();
#endif
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.fault->name) + "_" + kOpNames[static_cast<int>(info.param.op)];
}

#ifndef GS_FAULT_MATRIX_DEEP
// A server action rather than a fault: the disable action of the start-up answer stops a
// login the game asked for while the start-up was running.
class DisabledAtStartUp : public CoreIntegration {};

TEST_F(DisabledAtStartUp, ALoginAskedForBeforeTheStartUpFinishedIsDropped) {
  startEmulator(scenarioWith(
      {{"switches", {{"autoGuestLogin", true}}},
       {"actions", Json::array({{{"typeName", strings().actionDisableName()}, {"url", "https://pages.example/closed"}}})}}));
  startSdk(platform::NetworkPath::none());
  sdk::SdkFacade::login();
  settle();
  monitor->setPath(platform::NetworkPath::wifi());
  ASSERT_TRUE(waitFor([&] { return state().sdkDisabled(); }));
  // A login that still ran would reach the emulator within this bound.
  loop().runUntil([&] { return requests("quickLoginUrl") > 0; }, 1.0);
  advance(5.0);
  EXPECT_EQ(requests("quickLoginUrl"), 0u);
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_EQ(payments().recorder.count("attachToStore"), 0);
  EXPECT_EQ(AccountStore::currentAccount(), nullptr) << "no guest account was made";
}
#endif

#ifdef GS_FAULT_MATRIX_DEEP
INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(cellsOf(kDeepFaults)), cellName);
#else
INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(cellsOf(kFaults)), cellName);
#endif

}  // namespace
}  // namespace integration
