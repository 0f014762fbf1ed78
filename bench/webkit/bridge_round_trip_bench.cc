// The script bridge's round trip on the real WebKitGTK engine, in one process and one web
// view (a real web screen, WebScreenController, on a loopback page of the publisher's
// host, with a signed-in player), under the benchmark's own Xvfb. Four kinds of sample,
// taken in turn (interleaved, in a rotating order) so that all see the same machine:
//
//   eval      the baseline: WebView::evaluateJavaScript of a script whose result comes
//             back to its completion; from the call to the completion.
//   echo      the floor of a bridge round trip, no SDK in it: the page posts a script
//             message to a handler of the benchmark's own, which evaluates the page's
//             callback (no completion), which posts the next message; from one message's
//             arrival to the next one's. This is the transport every bridge answer rides.
//   message   the bridge through a script message: the page posts the token action's
//             message; the screen's handler hands it to the script bridge, which evaluates
//             the token template in the page; the page's onToken checks the token and
//             posts the next message; from one message's arrival at the bridge to the
//             next one's.
//   link      the same through an SDK-scheme link, the route the publisher's pages take
//             for the answering actions (the screens register message handlers only for
//             the pay and sub-page actions): location.href = "<scheme>://token", the
//             screen's navigation policy cancels it and hands it to the bridge.
//
// All four start and end on the native side and cross between the processes twice: the
// eval sample UI -> web -> UI; echo, message and link web -> UI (the arrival that starts
// the sample), UI -> web (the answer), web -> UI (the arrival that ends it). Beside them,
// `sdk`: the time the bridge's own handleAction takes (logging, the origin check, the
// token's literal and template, handing the script to the engine), per message sample.
//
// Each benchmark iteration is one round of the four; the counters are the p50 (and p90)
// of the round's samples over the run, in microseconds, and the ratios of the p50s over
// eval's. At the end: the median over the repetitions of each p50 and of each ratio
// (target: message and link within 1.5x of eval), and the p50 of all samples pooled.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/loopback_server.h"
#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/webkit/web_view.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/web_screen_controller.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Json;

constexpr double kBound = 20;  // real seconds a load or a sample may take
constexpr const char* kToken = "tok-\"bench\"-0123456789abcdef";

// The publisher's page: its onToken answers the bridge, its onEcho the benchmark's own
// handler; each posts the next request while rounds are left, then "idle".
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Centre</title></head>
<body><h1>Account</h1><p id="state"></p>
<script>
var left = 0, route = '', scheme = '', expected = '';
function post(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function request() {
  if (route === 'link') location.href = scheme + '://token';
  else if (route === 'message') post('token', null);
  else post('bench', 'echo');
}
function next() { if (left-- > 0) request(); else post('bench', 'idle'); }
function onToken(value) {
  if (value !== expected) { post('bench', 'bad'); return; }
  next();
}
function onEcho() { next(); }
function probe() { return 'ok'; }
function start(r, n, s, t) { route = r; left = n; scheme = s; expected = t; setTimeout(request, 0); }
</script></body></html>)";

struct World {
  World() {
    std::string error;
    display = testing_support::XvfbDisplay::forProcess(&error);
    if (!display) {
      std::fprintf(stderr, "bridge_round_trip_bench: no X display: %s\n", error.c_str());
      std::exit(1);
    }
  }
  testing_support::XvfbDisplay* display = nullptr;
  bench::LoopbackServer server{[](httplib::Server& s) {
    s.Get("/uc/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
  }};
};

World& world() {
  static World w;
  return w;
}

// The environment's bridge: the real ScriptBridge, with the arrival of every token action
// and the time its handleAction took noted on the way.
class TimingBridge final : public sdk::ScriptBridgeInterface {
 public:
  explicit TimingBridge(platform::Environment& env) : bridge_(env) {}
  void handleAction(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                    const Json& body, const sdk::ActionOrigin& origin) override {
    const Clock::time_point arrived = Clock::now();
    bridge_.handleAction(webView, name, body, origin);
    const Clock::time_point done = Clock::now();
    if (name != tokenAction) return;
    arrivals.push_back(arrived);
    handling.push_back(std::chrono::duration<double, std::micro>(done - arrived).count());
  }
  std::string tokenAction;
  std::vector<Clock::time_point> arrivals;
  std::vector<double> handling;  // microseconds

 private:
  sdk::ScriptBridge bridge_;
};

// The benchmark's own handler: "echo" is answered with the page's onEcho, as the bridge
// answers with onToken.
class EchoHandler final : public platform::ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(platform::WebView& view, const platform::ScriptMessage& message) override {
    const Clock::time_point arrived = Clock::now();
    const std::string text = message.body.is_string() ? message.body.get<std::string>() : std::string();
    if (text == "echo") {
      arrivals.push_back(arrived);
      view.evaluateJavaScript("onEcho()");
    } else if (text == "idle") {
      idle = true;
    } else {
      bad = true;
      idle = true;
    }
  }
  std::vector<Clock::time_point> arrivals;
  bool idle = false;
  bool bad = false;
};

enum Kind { kEval, kEcho, kMessage, kLink, kKinds };
const char* const kKindNames[kKinds] = {"eval", "echo", "message", "link"};

// One web screen on the page, with its bridge and the benchmark's handler.
struct Session {
  testing_support::TestEnvironment env;
  TimingBridge* bridge = nullptr;
  std::shared_ptr<EchoHandler> echo = std::make_shared<EchoHandler>();
  std::shared_ptr<sdk::WebScreenController> screen;
  std::shared_ptr<platform::WebView> view;
  std::string scheme;
  std::string failure;

  platform::RunLoop& loop() { return env->mainLoop(); }

  bool open() {
    auto files = testing_support::builtBundleFiles();
    if (!files) return fail("no built resource bundle");
    testing_support::writeTestBundle(env->bundleDir(), *files);
    sdk::SdkRuntimeState& state = env->shared<sdk::SdkRuntimeState>();
    state.setBundleName(files->bundleName);
    // As the product logs: the console for its level, every line to the day file.
    sdk::Logger::configureLogging();
    const sdk::UiStrings& s = state.strings().view<sdk::UiStrings>();
    scheme = state.strings().appCode();
    // The page's host is the publisher's: the configured user centre is on it.
    auto centre = std::make_shared<sdk::UserCentreConfig>();
    centre->baseUrl = world().server.url("/uc");
    state.serverConfig()->userCentre = centre;
    auto account = std::make_shared<sdk::AccountRecord>();
    account->userId = "u-bench";
    account->userName = "Bench Player";
    account->token = kToken;
    if (!sdk::AccountStore::setCurrent(account)) return fail("the account could not be stored");
    state.setLoginStatus(3);

    auto timing = std::make_unique<TimingBridge>(env.env());
    timing->tokenAction = s.bridgeTokenAction();
    bridge = timing.get();
    if (!env->install<sdk::ScriptBridgeInterface>(std::move(timing))) return fail("the bridge was made already");

    screen = std::make_shared<sdk::WebScreenController>();
    screen->view();  // loads the view: the web view is made with it
    view = screen->webView();
    if (!view) return fail("the screen has no web view");
    // A message of the token action's name goes the screen's own way to the bridge.
    view->addScriptMessageHandler(std::weak_ptr<platform::ScriptMessageHandler>(screen), s.bridgeTokenAction());
    view->addScriptMessageHandler(echo, "bench");
    if (!screen->setPageUrl(world().server.url("/uc/page"))) return fail("the page URL was refused");
    if (!loop().runUntil([&] { return screen->finishedNavigations() > 0; }, kBound))
      return fail("the page did not load");
    loop().runUntilIdle();
    return true;
  }

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  // One bare evaluation; its time in microseconds, or a negative value on failure.
  double evalSample() {
    bool done = false;
    Clock::time_point end;
    const Clock::time_point start = Clock::now();
    view->evaluateJavaScript("probe()", [&](const Json& result, const std::optional<platform::Error>& error) {
      end = Clock::now();
      done = !error && result == Json("ok");
      if (!done) failure = error ? error->description : "probe() answered " + result.dump();
    });
    if (!loop().runUntil([&] { return done || !failure.empty(); }, kBound) || !done) {
      if (failure.empty()) failure = "no answer to probe()";
      return -1;
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
  }

  // One chained sample on `route`: the page makes two requests, the first answer starting
  // the second; the time between their arrivals, in microseconds (negative on failure).
  // `handling`, for the bridge's routes: the time its handleAction took for the first.
  double chainSample(Kind kind, double* handling) {
    std::vector<Clock::time_point>& arrivals = kind == kEcho ? echo->arrivals : bridge->arrivals;
    arrivals.clear();
    bridge->handling.clear();
    echo->idle = false;
    view->evaluateJavaScript("start(" + Json(kKindNames[kind]).dump() + ", 1, " + Json(scheme).dump() + ", " +
                             Json(kToken).dump() + ")");
    if (!loop().runUntil([&] { return echo->idle; }, kBound)) {
      failure = std::string("the page did not finish a round of ") + kKindNames[kind];
      return -1;
    }
    if (echo->bad) {
      failure = "the page's onToken received another token";
      return -1;
    }
    if (arrivals.size() != 2) {
      failure = std::string("a round of ") + kKindNames[kind] + " arrived " + std::to_string(arrivals.size()) + " times";
      return -1;
    }
    if (handling) *handling = bridge->handling.empty() ? 0 : bridge->handling.front();
    return std::chrono::duration<double, std::micro>(arrivals[1] - arrivals[0]).count();
  }
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// Per repetition: each kind's p50; and every sample of all repetitions.
std::vector<std::vector<double>> repetitionP50(kKinds + 1);
std::vector<std::vector<double>> pooled(kKinds + 1);
constexpr int kSdk = kKinds;  // the bridge's own handling, in the tables above

void BM_BridgeRoundTrip(benchmark::State& state) {
  world();  // the display first: an environment puts back the variables it found
  Session session;
  if (!session.open()) {
    std::fprintf(stderr, "bridge_round_trip_bench: %s\n", session.failure.c_str());
    state.SkipWithError(session.failure.c_str());
    return;
  }
  // A few rounds outside the figures: the page's code and the paths warm up.
  std::vector<std::vector<double>> samples(kKinds + 1);
  auto round = [&](long n, bool keep) {
    for (int i = 0; i < kKinds; ++i) {
      const Kind kind = static_cast<Kind>((n + i) % kKinds);
      double handling = 0;
      const double us = kind == kEval ? session.evalSample() : session.chainSample(kind, &handling);
      if (us < 0) return false;
      if (!keep) continue;
      samples[kind].push_back(us);
      if (kind == kMessage) samples[kSdk].push_back(handling);
    }
    return true;
  };
  for (long n = 0; n < 20; ++n) {
    if (!round(n, false)) {
      state.SkipWithError(session.failure.c_str());
      return;
    }
  }
  long n = 0;
  for (auto _ : state) {
    if (!round(n++, true)) {
      std::fprintf(stderr, "bridge_round_trip_bench: %s\n", session.failure.c_str());
      state.SkipWithError(session.failure.c_str());
      return;
    }
  }
  const double eval = percentile(samples[kEval], 0.5);
  for (int k = 0; k <= kKinds; ++k) {
    const std::string name = k == kSdk ? "sdk" : kKindNames[k];
    const double p50 = percentile(samples[k], 0.5);
    state.counters[name + "_p50_us"] = p50;
    state.counters[name + "_p90_us"] = percentile(samples[k], 0.9);
    if (k != kEval && k != kSdk && eval > 0) state.counters[name + "/eval"] = p50 / eval;
    repetitionP50[k].push_back(p50);
    pooled[k].insert(pooled[k].end(), samples[k].begin(), samples[k].end());
  }
  session.loop().runUntilIdle();
}

// A fixed count: repetitions (--benchmark_repetitions) need the same count in each.
BENCHMARK(BM_BridgeRoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

void report(const bench::Times&) {
  if (repetitionP50[kEval].empty()) return;
  const std::size_t reps = repetitionP50[kEval].size();
  std::printf("\nround trip p50, us (median of %zu repetitions' p50; p50 of all %zu samples pooled)\n", reps,
              pooled[kEval].size());
  for (int k = 0; k <= kKinds; ++k) {
    const char* name = k == kSdk ? "sdk (bridge's handleAction)" : kKindNames[k];
    std::printf("  %-28s %8.1f %8.1f\n", name, median(repetitionP50[k]), percentile(pooled[k], 0.5));
  }
  for (int k : {kEcho, kMessage, kLink}) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < reps; ++r)
      if (repetitionP50[kEval][r] > 0) ratios.push_back(repetitionP50[k][r] / repetitionP50[kEval][r]);
    std::printf("  %-8s / eval %5.2fx%s\n", kKindNames[k], median(ratios),
                k == kEcho ? "   (the floor: the same transport without the SDK)" : "   (target <= 1.50x)");
  }
  std::vector<double> overFloor;
  for (std::size_t r = 0; r < reps; ++r)
    if (repetitionP50[kEcho][r] > 0) overFloor.push_back(repetitionP50[kMessage][r] / repetitionP50[kEcho][r]);
  std::printf("  message  / echo %5.2fx   (what the SDK's message path adds over the floor)\n", median(overFloor));
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, report);
  return bench::runBenchmarks(argc, argv, reporter);
}
