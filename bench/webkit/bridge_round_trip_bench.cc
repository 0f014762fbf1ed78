// The script bridge's round trip on the real WebKitGTK engine, in one process and one web
// view (a real web screen, WebScreenController, on a loopback page of the publisher's
// host, with a signed-in player), under the benchmark's own Xvfb. Five kinds of sample,
// taken in turn (interleaved, in a rotating order) so that all see the same machine:
//
//   eval      the baseline: WebView::evaluateJavaScript of a script whose result comes
//             back to its completion; from the call to the completion.
//   echo      the floor of a bridge round trip by message, no SDK in it: the page posts a
//             script message to a handler of the benchmark's own, which evaluates the
//             page's callback (no completion), which posts the next message; from one
//             message's arrival to the next one's.
//   message   the bridge by message: the page posts the token action's message; the
//             screen's handler hands it to the script bridge, which evaluates the token
//             template in the page; the page's onToken checks the token and posts the next
//             message; from one message's arrival at the screen to the next one's.
//   linkecho  the floor of a bridge round trip by link, no SDK in it: the page navigates to
//             a link of a scheme of the benchmark's own, which the benchmark's navigation
//             policy cancels and answers with the page's callback, as echo does.
//   link      the bridge by an SDK-scheme link, the route the publisher's pages take for
//             the answering actions (the screens register message handlers only for the
//             pay and sub-page actions): location.href = "<scheme>://token"; the screen's
//             navigation policy cancels it and hands it to the bridge.
//
// All of them start and end on the native side and cross between the processes twice: the
// eval sample UI -> web -> UI; the others web -> UI (the arrival that starts the sample),
// UI -> web (the answer), web -> UI (the arrival that ends it). Beside them, what the SDK
// spends natively on the way, per sample: sdk_message, the screen's message handler with
// the bridge in it; sdk_link, the screen's navigation policy with the bridge in it (both
// include handing the answer to the engine, which echo and linkecho also do).
//
// Each benchmark iteration is one round of the five; the counters are the p50 (and p90) of
// the run's samples, in microseconds, and the ratios of the p50s over eval's. At the end:
// the median over the repetitions of each p50 and of each ratio (target: message and link
// within 1.5x of eval), and the p50 of all samples pooled.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/loopback_server.h"
#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/webkit/web_view.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/url_set.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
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
// handler and navigation policy; each makes the next request while rounds are left, then
// posts "idle".
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Centre</title></head>
<body><h1>Account</h1><p id="state"></p>
<script>
var left = 0, route = '', scheme = '', expected = '';
function post(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function request() {
  if (route === 'link') location.href = scheme + '://token';
  else if (route === 'linkecho') location.href = 'benchecho://echo';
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

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Arrivals of one kind of request, and the time the native side spent on each.
struct Arrivals {
  std::vector<Clock::time_point> at;
  std::vector<double> handling;  // microseconds
  void clear() {
    at.clear();
    handling.clear();
  }
};

// Between the view and the screen: the screen's message handler and navigation policy,
// each arrival noted and timed. The benchmark's own requests ("echo" messages, links of
// the benchmark's scheme) are answered here with the page's onEcho, as the bridge answers
// with onToken.
class Probe final : public platform::ScriptMessageHandler, public platform::WebNavigationDelegate {
 public:
  explicit Probe(std::shared_ptr<sdk::WebScreenController> screen) : screen_(std::move(screen)) {}

  void didReceiveScriptMessage(platform::WebView& view, const platform::ScriptMessage& message) override {
    const Clock::time_point arrived = Clock::now();
    if (message.name != "bench") {
      screen_->didReceiveScriptMessage(view, message);
      note(message_, arrived);
      return;
    }
    const std::string text = message.body.is_string() ? message.body.get<std::string>() : std::string();
    if (text == "echo") {
      view.evaluateJavaScript("onEcho()");
      note(echo_, arrived);
    } else {
      bad = bad || text != "idle";
      idle = true;
    }
  }

  void decidePolicy(platform::WebView& view, const platform::NavigationAction& action,
                    std::function<void(platform::NavigationPolicy)> decision) override {
    const Clock::time_point arrived = Clock::now();
    if (action.request.url.rfind("benchecho:", 0) == 0) {
      decision(platform::NavigationPolicy::cancel);
      view.evaluateJavaScript("onEcho()");
      note(linkEcho_, arrived);
      return;
    }
    const bool sdkLink = sdk::WebScreenController::isSdkSchemeUrl(action.request.url);
    screen_->decidePolicy(view, action, std::move(decision));
    if (sdkLink) note(link_, arrived);
  }
  void didStartNavigation(platform::WebView& view) override { screen_->didStartNavigation(view); }
  void didFinishNavigation(platform::WebView& view) override { screen_->didFinishNavigation(view); }
  void didFailNavigation(platform::WebView& view, const platform::Error& error, bool provisional) override {
    screen_->didFailNavigation(view, error, provisional);
  }

  Arrivals& of(int kind);
  bool idle = false;
  bool bad = false;

 private:
  static void note(Arrivals& arrivals, Clock::time_point arrived) {
    arrivals.at.push_back(arrived);
    arrivals.handling.push_back(micros(Clock::now() - arrived));
  }
  std::shared_ptr<sdk::WebScreenController> screen_;
  Arrivals echo_, message_, linkEcho_, link_;
};

enum Kind { kEval, kEcho, kMessage, kLinkEcho, kLink, kKinds };
const char* const kKindNames[kKinds] = {"eval", "echo", "message", "linkecho", "link"};

Arrivals& Probe::of(int kind) {
  switch (kind) {
    case kEcho:
      return echo_;
    case kMessage:
      return message_;
    case kLinkEcho:
      return linkEcho_;
    default:
      return link_;
  }
}

// One web screen on the page, the probe between its view and it.
struct Session {
  testing_support::TestEnvironment env;
  std::shared_ptr<sdk::WebScreenController> screen;
  std::shared_ptr<Probe> probe;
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
    // As after the start-up answer: every operation's path on the publisher's API host
    // (the origin check reads them all), and the page's host is the publisher's through
    // the configured user centre.
    auto urls = std::make_shared<sdk::UrlSet>();
    using Path = std::optional<std::string> sdk::UrlSet::*;
    const Path paths[] = {
        &sdk::UrlSet::quickLoginUrl,      &sdk::UrlSet::registerUrl,        &sdk::UrlSet::passwordLoginUrl,
        &sdk::UrlSet::phoneLoginUrl,      &sdk::UrlSet::tokenLoginUrl,      &sdk::UrlSet::facebookBindUrl,
        &sdk::UrlSet::vkBindUrl,          &sdk::UrlSet::sendCodeUrl,        &sdk::UrlSet::resetPasswordUrl,
        &sdk::UrlSet::changePasswordUrl,  &sdk::UrlSet::bindPhoneUrl,       &sdk::UrlSet::orderUrl,
        &sdk::UrlSet::alternateOrderUrl,  &sdk::UrlSet::receiptUrl,         &sdk::UrlSet::orderStatusUrl,
        &sdk::UrlSet::alternateOrderStatusUrl, &sdk::UrlSet::roleReportUrl, &sdk::UrlSet::valueReportUrl,
        &sdk::UrlSet::pairReportUrl,      &sdk::UrlSet::textListUrl,        &sdk::UrlSet::channelConfigUrl,
        &sdk::UrlSet::accountRequestUrl,  &sdk::UrlSet::logoutUrl,          &sdk::UrlSet::unbindFacebookUrl,
        &sdk::UrlSet::unbindVkUrl,        &sdk::UrlSet::unbindPhoneUrl,     &sdk::UrlSet::deleteAccountUrl,
        &sdk::UrlSet::giftCodeUrl,        &sdk::UrlSet::noticeUrl,          &sdk::UrlSet::serviceUrl,
        &sdk::UrlSet::agreementUrl,
    };
    int i = 0;
    for (Path path : paths) (*urls).*path = "https://api.publisher.example/v2/op" + std::to_string(++i);
    state.setUrlSet(urls);
    auto centre = std::make_shared<sdk::UserCentreConfig>();
    centre->baseUrl = world().server.url("/uc");
    state.serverConfig()->userCentre = centre;
    auto account = std::make_shared<sdk::AccountRecord>();
    account->userId = "u-bench";
    account->userName = "Bench Player";
    account->token = kToken;
    if (!sdk::AccountStore::setCurrent(account)) return fail("the account could not be stored");
    state.setLoginStatus(3);

    screen = std::make_shared<sdk::WebScreenController>();
    screen->view();  // loads the view: the web view is made with it
    view = screen->webView();
    if (!view) return fail("the screen has no web view");
    probe = std::make_shared<Probe>(screen);
    view->setNavigationDelegate(probe);
    // A message of the token action's name goes the screen's own way to the bridge.
    view->addScriptMessageHandler(probe, s.bridgeTokenAction());
    view->addScriptMessageHandler(probe, "bench");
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
    return micros(end - start);
  }

  // One chained sample of `kind`: the page makes two requests, the first one's answer
  // starting the second; the time between their arrivals, in microseconds (negative on
  // failure), and in `handling` what the native side spent on the first.
  double chainSample(Kind kind, double* handling) {
    Arrivals& arrivals = probe->of(kind);
    arrivals.clear();
    probe->idle = false;
    view->evaluateJavaScript("start(" + Json(kKindNames[kind]).dump() + ", 1, " + Json(scheme).dump() + ", " +
                             Json(kToken).dump() + ")");
    if (!loop().runUntil([&] { return probe->idle; }, kBound)) {
      failure = std::string("the page did not finish a round of ") + kKindNames[kind];
      return -1;
    }
    if (probe->bad) {
      failure = "the page's onToken received another token";
      return -1;
    }
    if (arrivals.at.size() != 2) {
      failure = std::string("a round of ") + kKindNames[kind] + " arrived " + std::to_string(arrivals.at.size()) +
                " times";
      return -1;
    }
    *handling = arrivals.handling.front();
    return micros(arrivals.at[1] - arrivals.at[0]);
  }
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The figures: the five kinds' round trips, then the native time of the four chained ones
// (kHandling + kind).
constexpr int kHandling = kKinds - 1;
constexpr int kSeries = kKinds + kKinds - 1;
std::string seriesName(int series) {
  if (series < kKinds) return kKindNames[series];
  const int kind = series - kHandling;
  return std::string(kind == kMessage || kind == kLink ? "sdk_" : "native_") + kKindNames[kind];
}

// Per repetition, each series' p50; and every sample of all repetitions.
std::vector<std::vector<double>> repetitionP50(kSeries);
std::vector<std::vector<double>> pooled(kSeries);

void BM_BridgeRoundTrip(benchmark::State& state) {
  world();  // the display first: an environment puts back the variables it found
  Session session;
  if (!session.open()) {
    std::fprintf(stderr, "bridge_round_trip_bench: %s\n", session.failure.c_str());
    state.SkipWithError(session.failure.c_str());
    return;
  }
  std::vector<std::vector<double>> samples(kSeries);
  auto round = [&](long n, bool keep) {
    for (int i = 0; i < kKinds; ++i) {
      const Kind kind = static_cast<Kind>((n + i) % kKinds);
      double handling = 0;
      const double us = kind == kEval ? session.evalSample() : session.chainSample(kind, &handling);
      if (us < 0) return false;
      if (!keep) continue;
      samples[kind].push_back(us);
      if (kind != kEval) samples[kHandling + kind].push_back(handling);
    }
    return true;
  };
  // A few rounds outside the figures: the page's code and the paths warm up.
  bool ok = true;
  for (long n = 0; n < 20 && ok; ++n) ok = round(n, false);
  long n = 0;
  for (auto _ : state) {
    if (ok) ok = round(n++, true);
  }
  if (!ok) {
    std::fprintf(stderr, "bridge_round_trip_bench: %s\n", session.failure.c_str());
    state.SkipWithError(session.failure.c_str());
    return;
  }
  const double eval = percentile(samples[kEval], 0.5);
  for (int k = 0; k < kSeries; ++k) {
    const std::string name = seriesName(k);
    const double p50 = percentile(samples[k], 0.5);
    state.counters[name + "_p50_us"] = p50;
    state.counters[name + "_p90_us"] = percentile(samples[k], 0.9);
    if (k != kEval && k < kKinds && eval > 0) state.counters[name + "/eval"] = p50 / eval;
    repetitionP50[k].push_back(p50);
    pooled[k].insert(pooled[k].end(), samples[k].begin(), samples[k].end());
  }
  session.loop().runUntilIdle();
}

// A fixed count: repetitions (--benchmark_repetitions) need the same count in each.
BENCHMARK(BM_BridgeRoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median over the repetitions of series a's p50 over series b's.
double ratio(int a, int b) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < repetitionP50[a].size() && r < repetitionP50[b].size(); ++r)
    if (repetitionP50[b][r] > 0) ratios.push_back(repetitionP50[a][r] / repetitionP50[b][r]);
  return median(ratios);
}

void report(const bench::Times&) {
  if (repetitionP50[kEval].empty()) return;
  std::printf("\nround trip p50, us: the median of %zu repetitions' p50, and the p50 of all %zu samples pooled\n",
              repetitionP50[kEval].size(), pooled[kEval].size());
  for (int k = 0; k < kSeries; ++k)
    std::printf("  %-16s %8.1f %8.1f\n", seriesName(k).c_str(), median(repetitionP50[k]), percentile(pooled[k], 0.5));
  std::printf("ratios (median over the repetitions)\n");
  std::printf("  message  / eval     %5.2fx  (target <= 1.50x)\n", ratio(kMessage, kEval));
  std::printf("  link     / eval     %5.2fx  (target <= 1.50x)\n", ratio(kLink, kEval));
  std::printf("  echo     / eval     %5.2fx  (the message floor: the same transport, no SDK)\n", ratio(kEcho, kEval));
  std::printf("  linkecho / eval     %5.2fx  (the link floor: the same transport, no SDK)\n", ratio(kLinkEcho, kEval));
  std::printf("  message  / echo     %5.2fx  (what the SDK adds over the message floor)\n", ratio(kMessage, kEcho));
  std::printf("  link     / linkecho %5.2fx  (what the SDK adds over the link floor)\n", ratio(kLink, kLinkEcho));
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, report);
  return bench::runBenchmarks(argc, argv, reporter);
}
