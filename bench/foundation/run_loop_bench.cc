// The run loop's own cost for posting and running a task and for scheduling and firing a
// timer, beside the least a loop could do: a mutex-guarded deque of functions and a
// binary heap of timers on a plain counter clock. Both sides run on virtual time, so no
// system clock reads or sleeps hide the difference. A summary line gives each ratio.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "bench/support/ratio_report.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace {

// ---- baselines ----

class BaselineQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  void runAll() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

class BaselineTimers {
 public:
  void schedule(std::int64_t delayNs, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    heap_.push(Item{now_ + delayNs, seq_++, std::move(fn)});
  }
  void advance(std::int64_t ns) {
    const std::int64_t target = now_ + ns;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (heap_.empty() || heap_.top().fireNs > target) break;
        now_ = heap_.top().fireNs;
        fn = std::move(const_cast<Item&>(heap_.top()).fn);
        heap_.pop();
      }
      fn();
    }
    now_ = target;
  }

 private:
  struct Item {
    std::int64_t fireNs;
    std::uint64_t seq;
    std::function<void()> fn;
    bool operator<(const Item& o) const {  // the top is the earliest
      return fireNs != o.fireNs ? fireNs > o.fireNs : seq > o.seq;
    }
  };
  std::mutex mu_;
  std::priority_queue<Item> heap_;
  std::int64_t now_ = 0;
  std::uint64_t seq_ = 0;
};

// ---- post + run ----

void PostRun_Baseline(benchmark::State& state) {
  BaselineQueue queue;
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) queue.post([&ran] { ++ran; });
    queue.runAll();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}

void PostRun_RunLoop(benchmark::State& state) {
  platform::VirtualClock clock;
  platform::RunLoop loop(clock);
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) loop.async([&ran] { ++ran; });
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}

// ---- schedule + fire ----
// Each iteration schedules `batch` timers at spread-out delays (so the heap does real
// work) and moves time past all of them.

constexpr std::int64_t kSpreadNs = 1'000'000;

std::int64_t delayFor(int i) { return (i * 7919) % kSpreadNs + 1; }

void TimerFire_Baseline(benchmark::State& state) {
  BaselineTimers timers;
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t fired = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) timers.schedule(delayFor(i), [&fired] { ++fired; });
    timers.advance(kSpreadNs);
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}

void TimerFire_RunLoop(benchmark::State& state) {
  platform::VirtualClock clock;
  platform::RunLoop loop(clock);
  const int batch = static_cast<int>(state.range(0));
  std::vector<platform::Timer> handles(batch);
  std::uint64_t fired = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      handles[i] = loop.scheduleTimer(static_cast<double>(delayFor(i)) / 1e9, false,
                                      [&fired] { ++fired; });
    loop.advance(static_cast<double>(kSpreadNs) / 1e9);
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}

// after(): the same without a cancellable handle.
void TimerFire_RunLoopAfter(benchmark::State& state) {
  platform::VirtualClock clock;
  platform::RunLoop loop(clock);
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t fired = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      loop.after(static_cast<double>(delayFor(i)) / 1e9, [&fired] { ++fired; });
    loop.advance(static_cast<double>(kSpreadNs) / 1e9);
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}

BENCHMARK(PostRun_Baseline)->Arg(1)->Arg(64);
BENCHMARK(PostRun_RunLoop)->Arg(1)->Arg(64);
BENCHMARK(TimerFire_Baseline)->Arg(1)->Arg(64);
BENCHMARK(TimerFire_RunLoop)->Arg(1)->Arg(64);
BENCHMARK(TimerFire_RunLoopAfter)->Arg(1)->Arg(64);

}  // namespace

// Prints the usual table, then each run-loop figure over its baseline.
int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFullName, bench::TimeKind::kReal, [](const bench::Times& times) {
    std::printf("\nratio to baseline (time per operation, median when repeated; target <= 2.00):\n");
    bench::printBaselineRatios(times);
  });
  return bench::runBenchmarks(argc, argv, reporter);
}
