// One purchase through the whole SDK in one process, against the publisher emulator on
// loopback: from the game's pay call (SdkFacade::pay: the payment gate, then the flow's
// startPayment) until didFinishPayment(true) (after paymentSucceeded), with the store
// sheet answered at once (the stand-in's player buys) and one store channel, so no screen
// comes up. Beside it, the same purchase's three server round trips (order creation,
// receipt verification, order status) sent again byte for byte through the transport,
// one after the other, in the same run:
//
//   Purchase_Baseline  the three recorded requests through HttpTransport::sendRequest
//   Purchase_Flow      the purchase through the SDK
//
// The flow's own overhead is Purchase_Flow / Purchase_Baseline - 1 (target: below 20%).
// The recorded requests of the latest purchase are replayed: an order is created again,
// the receipt is verified again for its already credited order (the server answers it as
// a repeat), and the status of that order is queried (paid).
//
// The store's receipt holds every transaction bought so far, so both sides get slower as
// the run goes on: compare them interleaved, pinned, medians of 9 repetitions:
//   taskset -c 2-5 build-bench/bench/payment_flow_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true
// TMPDIR=/dev/shm puts the container on tmpfs, which takes the synced writes of the
// pending store and of the store's transaction file out of the flow's figure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/path_monitor_fake.h"
#include "platform/net/url_session.h"
#include "platform/storekit/store_knobs.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_delegate.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/core/startup_sequence.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/http_transport.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/ui_style.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace {

using platform::Json;

constexpr const char* kProduct = "com.gameshell.demo.gems_60";
constexpr double kWaitSeconds = 20;

// Passes every task to the real session and keeps the latest request to each of the
// order operations' URLs (the signature query aside), so the baseline can send them again.
class RecordingUrlSession final : public platform::UrlSession {
 public:
  explicit RecordingUrlSession(std::unique_ptr<platform::UrlSession> inner) : inner_(std::move(inner)) {}
  platform::TaskId dataTask(platform::UrlRequest request, platform::DataTaskCompletion completion) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string path = request.url.substr(0, request.url.find('?'));
      for (const std::string& recorded : paths)
        if (path == recorded) latest_[path] = request;
    }
    return inner_->dataTask(std::move(request), std::move(completion));
  }
  void cancel(platform::TaskId id) override { inner_->cancel(id); }
  platform::SerialQueue& delegateQueue() override { return inner_->delegateQueue(); }

  std::optional<platform::UrlRequest> latest(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = latest_.find(path);
    return it == latest_.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<std::string> paths;

 private:
  std::unique_ptr<platform::UrlSession> inner_;
  std::mutex mutex_;
  std::map<std::string, platform::UrlRequest> latest_;
};

class PaymentDelegate final : public sdk::SdkDelegate {
 public:
  void didLogin(const Json&) override { ++logins; }
  void didFinishPayment(bool success) override { (success ? paid : failed)++; }
  int logins = 0;
  int paid = 0;
  int failed = 0;
};

// The emulator, a bundle that names it, and an SDK environment on real time with a guest
// logged in, for the whole program.
class World {
 public:
  static World& instance() {
    static World world;
    return world;
  }
  ~World() {
    game_.reset();
    env_.reset();
    emulator_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& error() const { return error_; }
  bool ready() const { return error_.empty(); }

  // One purchase; false when it did not succeed within the bound.
  bool purchase() {
    const int before = delegate_->paid;
    ++orders_;
    const std::string gameOrder = "bench-" + std::to_string(orders_);
    sdk::SdkFacade::pay(gameOrder, kProduct, "0.99", "60 Gems", "1", gameOrder, "role-1", "Hero", "1");
    return env_->mainLoop().runUntil([&] { return delegate_->paid > before || delegate_->failed > 0; }, kWaitSeconds) &&
           delegate_->paid > before;
  }

  // The latest purchase's three requests sent again through the transport; false when
  // one failed or nothing was recorded yet.
  bool replayRoundTrips() {
    bool ok = true;
    for (const std::string& path : session_->paths) {
      std::optional<platform::UrlRequest> request = session_->latest(path);
      if (!request) return false;
      bool done = false;
      env_->shared<sdk::HttpTransport>().sendRequest(
          std::make_shared<const platform::UrlRequest>(std::move(*request)),
          [](std::span<const std::uint8_t> body) {
            return sdk::BodyCodec::decodeAtMost(body, sdk::HttpTransport::kMaxAnswerBytes);
          },
          [&](const Json&) { done = true; },
          [&](const std::optional<platform::Error>&) {
            ok = false;
            done = true;
          },
          0);
      if (!env_->mainLoop().runUntil([&] { return done; }, kWaitSeconds)) return false;
    }
    return ok;
  }

 private:
  World() {
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    std::optional<server::ProtocolTexts> texts;
    if (strings) texts = server::ProtocolTexts::fromDictionary(*strings);
    if (!texts) {
      error_ = "the build has no resource bundle";
      return;
    }
    Json scenario = server::Scenario::defaultSource();
    scenario["switches"]["autoGuestLogin"] = true;
    scenario["orders"] = Json{{"channels", Json::array({Json{{"name", "App Store"}, {"type", "appstore"}}})}};
    server::EmulatorOptions options;
    options.databasePath = dir_ / "emulator.sqlite";
    options.scenario = scenario;
    emulator_ = server::PublisherEmulator::start(std::move(options), *texts, &error_);
    if (!emulator_) return;
    const std::filesystem::path appDir = e2e::copyAppBundle(dir_ / "GameShell.app", false);
    if (!testing_support::writeBundleForHost(appDir, emulator_->baseUrl())) {
      error_ = "cannot write the bundle for the emulator";
      return;
    }

    platform::EnvironmentOptions envOptions;
    envOptions.containerDir = dir_ / "container";
    envOptions.bundleDir = appDir;
    env_ = std::make_unique<platform::Environment>(envOptions);
    platform::Environment& env = *env_;
    auto recording = std::make_unique<RecordingUrlSession>(platform::UrlSession::create(env));
    session_ = recording.get();
    for (const char* operation : {"orderUrl", "receiptUrl", "orderStatusUrl"})
      session_->paths.push_back(emulator_->urlFor(operation));
    env.install<platform::UrlSession>(std::move(recording));
    env.install<platform::PathMonitor>(std::make_unique<platform::FakePathMonitor>(platform::NetworkPath::wifi()));
    if (auto files = testing_support::builtBundleFiles()) env.shared<sdk::SdkRuntimeState>().setBundleName(files->bundleName);
    platform::storekit::StoreKnobs knobs;
    knobs.player = platform::storekit::PlayerAction::buy;
    if (!platform::storekit::writeStoreKnobs(env, knobs)) {
      error_ = "cannot write the store's knobs";
      return;
    }
    auto& app = env.shared<platform::Application>();
    game_ = std::make_shared<platform::Window>(app.firstWindowScene());
    game_->setClassName(sdk::UiStyle::shared().strings().engineWindowClassName());
    game_->makeKeyAndVisible();
    env.shared<sdk::SdkCore>().setDelegate(delegate_);

    sdk::registerStartupHooks(env);
    auto& state = env.shared<sdk::SdkRuntimeState>();
    if (!env.mainLoop().runUntil([&] { return state.initStatus() == 2; }, kWaitSeconds)) {
      error_ = "the SDK's start-up did not finish";
      return;
    }
    sdk::SdkFacade::login();
    if (!env.mainLoop().runUntil([&] { return state.loginStatus() == 3 && delegate_->logins > 0; }, kWaitSeconds)) {
      error_ = "the guest login did not finish";
      return;
    }
    // The purchase manager's first pending check runs 3 s after it was attached: let it
    // pass, so it falls in no measured purchase.
    env.mainLoop().runUntil([] { return false; }, 3.5);
    if (!purchase()) error_ = "the first purchase did not succeed";
  }

  std::filesystem::path dir_ = testing_support::makeTempDir("gs-bench-pay-");
  std::unique_ptr<server::PublisherEmulator> emulator_;
  std::unique_ptr<platform::Environment> env_;
  RecordingUrlSession* session_ = nullptr;
  std::shared_ptr<platform::Window> game_;
  std::shared_ptr<PaymentDelegate> delegate_ = std::make_shared<PaymentDelegate>();
  std::string error_;
  int orders_ = 0;
};

void BM_Purchase_Flow(benchmark::State& state) {
  World& world = World::instance();
  if (!world.ready()) {
    state.SkipWithError(world.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!world.purchase()) {
      state.SkipWithError("a purchase did not succeed");
      break;
    }
  }
}

void BM_Purchase_Baseline(benchmark::State& state) {
  World& world = World::instance();
  if (!world.ready()) {
    state.SkipWithError(world.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!world.replayRoundTrips()) {
      state.SkipWithError("a replayed round trip failed");
      break;
    }
  }
}

// Alternating order within each repetition keeps both on the same state of the ledger.
BENCHMARK(BM_Purchase_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Purchase_Flow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, [](const bench::Times& times) {
    if (auto r = bench::ratio(times, "BM_Purchase_Flow", "BM_Purchase_Baseline"))
      std::printf("\nPurchase_Flow / Purchase_Baseline: %.3fx (the flow's own overhead: %+.1f%%, target below 20%%)\n",
                  *r, (*r - 1) * 100);
  });
  return bench::runBenchmarks(argc, argv, reporter);
}
