// Caller-side cost of Logger::log with the SDK's default set-up (level 7: the
// asynchronous file destination only), beside spdlog's asynchronous logger writing a
// comparable line to a file; and how many scrambled lines a second the file destination
// writes. Prints both figures and their ratios after the runs.

#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/serial_queue.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/logger.h"

namespace {

// Half of the 8192 slots makeSpdlog gives its thread pool. Raising it past that would make the
// spdlog caller block inside the timed part, and its figure would then include the writer's speed.
constexpr int kBurst = 4096;  // records per burst; both queues take a burst without blocking
constexpr const char* kUrl = "https://api.example.test/v2/account/login";

// Set by main before any benchmark runs, since makeEnvironment and makeSpdlog build their paths
// from it. main deletes the whole tree at the end.
std::filesystem::path g_root;

std::filesystem::path makeRoot() {
  // mkdtemp replaces the X's in place and creates the directory, so it needs a writable string,
  // not a literal or a path's own text.
  std::string tmpl = (std::filesystem::temp_directory_path() / "gs-logbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// An environment on the real clock whose logger reads the resource fragment's texts.
std::unique_ptr<platform::Environment> makeEnvironment(const char* name) {
  platform::EnvironmentOptions options;
  // Each benchmark passes its own name, so the log files of one never land in the container of
  // another.
  options.containerDir = g_root / name;
  auto env = std::make_unique<platform::Environment>(options);
  auto strings = platform::parseJson(
      platform::readFile(std::filesystem::path(GS_SOURCE_DIR) / "resources/strings/log.json").value_or(""));
  // A table that does not parse ends the program here, so that no figure is taken from a logger
  // without its texts.
  if (!strings) std::abort();
  env->shared<sdk::Logger>().useStringTable(*strings);
  return env;
}

std::shared_ptr<spdlog::logger> makeSpdlog(const char* name) {
  // The library calls a benchmark function several times while it sizes the iteration count, and
  // two benchmarks come through here. The flag keeps one pool for the whole process: a second
  // init_thread_pool would replace the one that waitForSpdlog polls.
  static bool pool = false;
  if (!pool) {
    spdlog::init_thread_pool(8192, 1);
    pool = true;
  }
  // The last argument truncates, so each call starts with an empty file instead of adding to the
  // previous run's.
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((g_root / name).string(), true);
  // Built directly, not through spdlog's factory, so the logger is not registered and repeated
  // calls with one name do not collide. With the block policy a full queue makes the caller wait
  // and no record is dropped, so every counted line is really written.
  auto logger = std::make_shared<spdlog::async_logger>(name, sink, spdlog::thread_pool(),
                                                      spdlog::async_overflow_policy::block);
  // The same parts as the SDK's file line: level mark, date, function, line, message.
  logger->set_pattern("[%L] %Y-%m-%d %H:%M:%S.%e %!():%# %v");
  logger->set_level(spdlog::level::trace);
  return logger;
}

// Polls the queue of the shared pool, so it covers every logger on it. An empty queue means that
// the worker has taken the last message, which it may still be writing.
void waitForSpdlog() {
  while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
}

// ---- caller-side cost ----

void BM_LoggerLogCaller(benchmark::State& state) {
  auto env = makeEnvironment("caller");
  sdk::Logger::configureLogging();
  long i = 0;
  for (auto _ : state) {
    sdk::Logger::log(7, __FILE__, "loginWithAccount(const std::string&)", 42, nullptr, "request %@ took %ld ms", kUrl, i);
    // At i = 4096, 8192 and so on the clock stops while the queue drains, so the caller is charged
    // for handing records over and not for writing them.
    if (++i % kBurst == 0) {
      state.PauseTiming();
      sdk::Logger::flushAll();
      state.ResumeTiming();
    }
  }
  // Drains what came after the last full burst, outside the timed loop: 10000 iterations leave
  // 10000 - 2 * 4096 = 1808 records.
  sdk::Logger::flushAll();
  state.SetItemsProcessed(state.iterations());
}
// The writing happens on another thread, so wall-clock time decides the iteration count and the
// reported rate.
BENCHMARK(BM_LoggerLogCaller)->UseRealTime();

void BM_SpdlogAsyncCaller(benchmark::State& state) {
  auto logger = makeSpdlog("spdlog-caller.log");
  long i = 0;
  for (auto _ : state) {
    logger->log(spdlog::source_loc{__FILE__, 42, "loginWithAccount"}, spdlog::level::info, "request {} took {} ms", kUrl, i);
    if (++i % kBurst == 0) {
      state.PauseTiming();
      waitForSpdlog();
      state.ResumeTiming();
    }
  }
  waitForSpdlog();
  logger->flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogAsyncCaller)->UseRealTime();

// ---- sustained writing ----

constexpr int kSustained = 200000;

// Logging as fast as one thread can, end to end: the rate at which scrambled lines reach
// the day file (the caller waits whenever the queue's backlog is full).
void BM_FileDestinationSustained(benchmark::State& state) {
  auto env = makeEnvironment("sustained");
  sdk::Logger::configureLogging();
  auto file = env->shared<sdk::Logger>().fileDestination();
  for (auto _ : state) {
    for (long i = 0; i < kSustained; ++i)
      sdk::Logger::log(7, __FILE__, "loginWithAccount", 42, nullptr, "request %@ took %ld ms", kUrl, i);
    // Still on the clock: without it the records left in the queue would be counted as written
    // though their time was not measured.
    file->flush();
    state.PauseTiming();
    // Comes after the flush, when this iteration's records are out of the queue, and with the
    // clock stopped, so deleting costs the figure nothing.
    for (const auto& path : file->listFiles()) std::filesystem::remove(path);
    state.ResumeTiming();
  }
  // Turns batches into lines: one iteration of 200 ms gives 200000 / 0.2 = 1000000 lines a second.
  state.SetItemsProcessed(state.iterations() * kSustained);
}
BENCHMARK(BM_FileDestinationSustained)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer alone: records already waiting, timed from the moment the queue takes them
// until they are in the file.
void BM_FileDestinationWriter(benchmark::State& state) {
  auto env = makeEnvironment("writer");
  sdk::Logger::configureLogging();
  auto file = env->shared<sdk::Logger>().fileDestination();
  // Has to fit in the queue's backlog. The queue is held shut while these are logged, and this
  // same thread opens it, so a caller waiting for room would wait forever.
  constexpr int kRecords = 16384;
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew for each iteration because a promise can be fulfilled only once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This task occupies the serial queue until the promise is fulfilled, so the records logged
    // next pile up behind it.
    file->queue().async([released] { released.wait(); });
    for (long i = 0; i < kRecords; ++i)
      sdk::Logger::log(7, __FILE__, "loginWithAccount", 42, nullptr, "request %@ took %ld ms", kUrl, i);
    state.ResumeTiming();
    // The clock is already running when the gate opens, and flush returns only after the records
    // are written, so the writer's whole work is timed.
    release.set_value();
    file->flush();
    state.PauseTiming();
    for (const auto& path : file->listFiles()) std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FileDestinationWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpdlogAsyncSustained(benchmark::State& state) {
  auto logger = makeSpdlog("spdlog-sustained.log");
  for (auto _ : state) {
    for (long i = 0; i < kSustained; ++i)
      logger->log(spdlog::source_loc{__FILE__, 42, "loginWithAccount"}, spdlog::level::info, "request {} took {} ms", kUrl, i);
    waitForSpdlog();
  }
  logger->flush();
  state.SetItemsProcessed(state.iterations() * kSustained);
}
BENCHMARK(BM_SpdlogAsyncSustained)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps what the summary needs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Runs arrive in several calls, so the maps collect across them. The base class goes first to
  // keep the usual console table.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions the medians speak for the runs.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Skips failed runs and the other aggregates, such as mean and standard deviation, which
      // would otherwise overwrite the figure.
      if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) continue;
      // The bare function name, without suffixes such as "/real_time", so that main can look it up
      // by the plain name.
      std::string name = run.run_name.function_name;
      if (!median && medians.count(name)) continue;
      if (median) medians.insert(name);
      // Time per iteration, in the run's own unit: 2.5 ms becomes 2.5 * 1e6 = 2500000 ns. It
      // equals time per record only where an iteration logs one record, so main reads it just for
      // the two caller benchmarks.
      nsPerItem[name] = run.GetAdjustedRealTime() * timeUnitToNs(run.time_unit);
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) perSecond[name] = it->second;
    }
  }
  static double timeUnitToNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, double> nsPerItem;
  std::map<std::string, double> perSecond;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  g_root = makeRoot();
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Ends the pool's worker thread before the directory with its log files is removed.
  spdlog::shutdown();

  // Gives 0 for a benchmark that was filtered out or failed; the checks below then drop the line
  // and avoid dividing by zero.
  auto get = [](const std::map<std::string, double>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
  };
  double ours = get(reporter.nsPerItem, "BM_LoggerLogCaller");
  double peer = get(reporter.nsPerItem, "BM_SpdlogAsyncCaller");
  double sustained = get(reporter.perSecond, "BM_FileDestinationSustained");
  double writer = get(reporter.perSecond, "BM_FileDestinationWriter");
  double peerSustained = get(reporter.perSecond, "BM_SpdlogAsyncSustained");
  std::printf("\nSummary\n");
  if (ours > 0 && peer > 0)
    std::printf("  caller cost per record: Logger::log %.0f ns, spdlog async %.0f ns, ratio %.2f (target <= 1.00)\n",
                ours, peer, ours / peer);
  if (sustained > 0)
    std::printf("  scrambled lines written per second: %.0f end to end, %.0f by the writer alone (target >= 1000000)\n",
                sustained, writer);
  if (peerSustained > 0 && sustained > 0)
    std::printf("  spdlog async plain lines per second: %.0f, ratio ours/peer %.2f\n", peerSustained,
                sustained / peerSustained);
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up cannot spoil a finished run.
  std::filesystem::remove_all(g_root, ec);
  return 0;
}
