// The app bundle as a player starts it: a new process per run, a fresh container, the
// publisher emulator on loopback. Manual time, one run per repetition, medians reported:
//
//   ColdStart_Baseline  spawn until the game sees KQ_initialize's answer, with the start-up
//                       hooks off (--startup-hooks=off): the shell, the engine and the game
//                       alone, the SDK's start-up never runs
//   ColdStart_Sdk       spawn until the game sees the SDK's start-up finish (initStatus 2,
//                       after the init request to the emulator and its actions)
//   FirstRequest        spawn until the start-up request reaches the emulator
//   LoginRoundTrip      from that moment until the guest login's answer reaches the game
//   IdleWakeups         after the login, each thread's wake-ups over 30 s of idling
//
// Times are taken in this process as the game's lines come off its pipe; every run then
// quits, untimed. The repetitions of all cases are interleaved. GS_BENCH_APP_DIR names another build's app bundle to run instead (with
// LD_LIBRARY_PATH at that build's libraries), for a before-and-after pair in one session.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/ratio_report.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace {

using platform::Json;

constexpr int kRuns = 9;
constexpr const char* kInitDone = "wait-for-broadcast initStatusDidChangeNotification 2\n";

// One emulator and one bundle copy that talks to it, for the whole program.
class Peer {
 public:
  static Peer& instance() {
    static Peer peer;
    return peer;
  }
  ~Peer() {
    emulator_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return emulator_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& appDir() const { return appDir_; }

 private:
  Peer() {
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    std::optional<server::ProtocolTexts> texts;
    if (strings) texts = server::ProtocolTexts::fromDictionary(*strings);
    if (!texts) {
      error_ = "the build has no resource bundle";
      return;
    }
    Json scenario = server::Scenario::defaultSource();
    scenario["switches"]["autoGuestLogin"] = true;
    server::EmulatorOptions options;
    options.databasePath = dir_ / "emulator.sqlite";
    options.scenario = scenario;
    options.onRequest = [this](std::string_view path) {
      if (path.find("/sdk/init") != std::string_view::npos) {
        std::int64_t none = 0;
        firstInit_.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
      }
    };
    emulator_ = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error_);
    if (!emulator_) return;
    if (const char* other = std::getenv("GS_BENCH_APP_DIR"); other && *other) {
      // Another build's bundle (with LD_LIBRARY_PATH at its libraries), measured against
      // the same emulator: a before-and-after comparison on the same machine.
      appDir_ = dir_ / "GameShell.app";
      std::filesystem::copy(other, appDir_, std::filesystem::copy_options::recursive);
    } else {
      appDir_ = e2e::copyAppBundle(dir_ / "GameShell.app");
    }
    if (!testing_support::writeBundleForHost(appDir_, emulator_->baseUrl())) {
      error_ = "cannot write the bundle for the emulator";
      emulator_.reset();
    }
  }

  std::filesystem::path dir_ = testing_support::makeTempDir("gs-bench-app-");
  std::atomic<std::int64_t> firstInit_{0};  // steady-clock ticks of the run's first start-up request

 public:
  // Forgets the last run's start-up request; seconds from `since` to this run's, if any.
  void resetFirstInit() { firstInit_.store(0); }
  std::optional<double> firstInitAfter(std::chrono::steady_clock::time_point since) const {
    const std::int64_t ticks = firstInit_.load();
    if (ticks == 0) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks)) -
                                         since)
        .count();
  }

 private:
  std::unique_ptr<server::PublisherEmulator> emulator_;
  std::filesystem::path appDir_;
  std::string error_;
};

// One process: waits for the lines and answers their arrival times (seconds since the
// spawn), or nullopt with the reason in `error`.
std::optional<std::vector<double>> runApp(const std::string& script, const std::vector<std::string>& args,
                                          const std::vector<std::string>& events, std::string& error) {
  Peer& peer = Peer::instance();
  if (!peer.ready()) {
    error = peer.error();
    return std::nullopt;
  }
  e2e::AppRunOptions options;
  options.script = "timeout 20\n" + script + "quit 0\n";
  options.args = args;
  options.appDir = peer.appDir();
  options.timeoutSeconds = 30;
  auto app = e2e::AppProcess::start(std::move(options));
  if (!app->started()) {
    error = app->startError();
    return std::nullopt;
  }
  std::vector<double> times;
  for (const auto& event : events) {
    if (!app->waitForEvent(event)) break;
    times.push_back(*app->arrivalOf(event));
  }
  e2e::AppResult result = app->finish();
  if (times.size() != events.size() || result.status != 0) {
    error = "the app ended with status " + std::to_string(result.status) + " before it was seen: " + result.err;
    return std::nullopt;
  }
  return times;
}

void BM_ColdStart_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto times = runApp("initialize\nwait-for initialized\n", {"--startup-hooks=off"}, {"initialized"}, error);
    if (!times) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(times->at(0));
  }
}

void BM_ColdStart_Sdk(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto times = runApp(std::string("initialize\nwait-for initialized\n") + kInitDone, {}, {"broadcast"}, error);
    if (!times) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(times->at(0));
  }
}

// From the spawn until the start-up request reaches the emulator (its arrival on the
// loopback socket, before it is answered).
void BM_FirstRequest(benchmark::State& state) {
  Peer& peer = Peer::instance();
  for (auto _ : state) {
    std::string error;
    peer.resetFirstInit();
    const auto spawned = std::chrono::steady_clock::now();
    auto times = runApp(std::string("initialize\nwait-for initialized\n") + kInitDone, {}, {"broadcast"}, error);
    std::optional<double> first = peer.firstInitAfter(spawned);
    if (!times || !first) {
      state.SkipWithError(times ? "the emulator saw no start-up request" : error.c_str());
      break;
    }
    state.SetIterationTime(*first);
  }
}

void BM_LoginRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto times = runApp(std::string("initialize\nwait-for initialized\n") + kInitDone + "login\nwait-for login\n", {},
                        {"broadcast", "login"}, error);
    if (!times) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(times->at(1) - times->at(0));
  }
}

// ---- an idle SDK ----
// After the guest login the app is left alone for kIdleSeconds; each of its threads'
// context switches over that span (voluntary and not, from /proc) count its wake-ups. An
// idle SDK wakes only for its own timers; the game's one "wait" timer wakes the main
// thread once at the end.

constexpr int kIdleSeconds = 30;

// Context switches of each thread of `pid`, by thread id, with the thread's name.
std::map<int, std::pair<std::string, long>> threadSwitches(pid_t pid) {
  std::map<int, std::pair<std::string, long>> out;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    std::string line, name;
    long switches = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.find("ctxt_switches:") != std::string::npos) switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    out[std::atoi(task.path().filename().c_str())] = {name, switches};
  }
  return out;
}

void BM_IdleWakeups(benchmark::State& state) {
  Peer& peer = Peer::instance();
  for (auto _ : state) {
    if (!peer.ready()) {
      state.SkipWithError(peer.error().c_str());
      break;
    }
    e2e::AppRunOptions options;
    options.script = "timeout " + std::to_string(kIdleSeconds + 30) + "\ninitialize\nwait-for initialized\n" +
                     kInitDone + "login\nwait-for login\nwait " + std::to_string(kIdleSeconds + 5) + "\nquit 0\n";
    options.appDir = peer.appDir();
    options.timeoutSeconds = kIdleSeconds + 40;
    auto app = e2e::AppProcess::start(std::move(options));
    if (!app->started() || !app->waitForEvent("login")) {
      state.SkipWithError("the app did not log in");
      break;
    }
    // Lets the login's own follow-ups (its records, the log queue) settle first.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto before = threadSwitches(app->pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    auto after = threadSwitches(app->pid());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    long total = 0;
    std::printf("\nWake-ups of each thread over %d s idle after login:\n", kIdleSeconds);
    for (const auto& [tid, named] : after) {
      auto it = before.find(tid);
      long woke = named.second - (it == before.end() ? 0 : it->second.second);
      total += woke;
      std::printf("  %-20s %6ld\n", named.first.c_str(), woke);
    }
    state.counters["wakeups"] = static_cast<double>(total);
    app->signal(SIGTERM);
    app->finish();
  }
}

#define APP_BENCHMARK(fn) \
  BENCHMARK(fn)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
APP_BENCHMARK(BM_ColdStart_Baseline);
APP_BENCHMARK(BM_ColdStart_Sdk);
APP_BENCHMARK(BM_FirstRequest);
APP_BENCHMARK(BM_LoginRoundTrip);
BENCHMARK(BM_IdleWakeups)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void report(const bench::Times& times) {
  auto ms = [&](const char* name) -> std::optional<double> {
    auto it = times.find(name);
    if (it == times.end()) return std::nullopt;
    return it->second;
  };
  auto base = ms("BM_ColdStart_Baseline"), sdk = ms("BM_ColdStart_Sdk"), login = ms("BM_LoginRoundTrip");
  auto first = ms("BM_FirstRequest");
  std::printf("\nMedians of %d runs (whole processes, emulator on loopback):\n", kRuns);
  if (base) std::printf("  cold start, start-up hooks off   %8.1f ms\n", *base);
  if (sdk) std::printf("  cold start to initStatus 2       %8.1f ms\n", *sdk);
  if (base && sdk) std::printf("  the SDK's start-up's share       %8.1f ms (target <= 8)\n", *sdk - *base);
  if (first) std::printf("  spawn to the start-up request    %8.1f ms (target <= 5)\n", *first);
  if (login) std::printf("  guest login round trip           %8.1f ms\n", *login);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, report);
  // The runs of the cases are interleaved unless the command line says otherwise (a flag
  // given later wins): the machine's load drifts, and each case's median should see the
  // same drift as its baseline's.
  static char interleaved[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleaved);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return bench::runBenchmarks(count, args.data(), reporter);
}
