#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"

namespace platform {
namespace detail {

struct TimerEntry {
  // Guarded by the loop's mutex. Empty while the callback runs (the firing code holds it
  // then) and once the timer is cancelled or spent.
  std::function<void()> callback;
  std::int64_t intervalNs = 0;
  bool repeats = false;
  bool queued = false;  // in the heap; guarded by the loop's mutex
  // Written under the loop's mutex; read anywhere (Timer::isActive).
  std::atomic<bool> active{true};
};

namespace {

// Timer entries are made and dropped at the rate timers are scheduled; a few freed blocks
// kept per thread spare the allocator that round trip. A block may be freed on another
// thread than the one that made it (a handle dropped there): it joins that thread's
// cache. Each cache keeps at most kCachedBlocks.
template <class T>
struct CachingAllocator {
  using value_type = T;
  CachingAllocator() = default;
  template <class U>
  CachingAllocator(const CachingAllocator<U>&) noexcept {}

  struct Block {
    Block* next;
  };
  struct Cache {
    Block* head = nullptr;
    int count = 0;
    bool open = true;  // false once the thread's exit has emptied it: blocks go straight back
    ~Cache() {
      open = false;
      while (head) {
        Block* next = head->next;
        ::operator delete(head);
        head = next;
      }
      count = 0;
    }
  };
  static constexpr int kCachedBlocks = 64;
  static constexpr std::size_t kBlockSize = sizeof(T) > sizeof(Block) ? sizeof(T) : sizeof(Block);
  // Initial-exec: the library is linked, not loaded later, and the general model's
  // look-up would cost as much as the cache saves.
  static Cache& cache() {
    static thread_local Cache instance __attribute__((tls_model("initial-exec")));
    return instance;
  }

  T* allocate(std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
      Cache& c = cache();
      if (Block* b = c.head) {
        c.head = b->next;
        --c.count;
        return reinterpret_cast<T*>(b);
      }
      return static_cast<T*>(::operator new(kBlockSize));
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
      Cache& c = cache();
      if (c.open && c.count < kCachedBlocks) {
        Block* b = reinterpret_cast<Block*>(p);
        b->next = c.head;
        c.head = b;
        ++c.count;
        return;
      }
    }
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const CachingAllocator<U>&) const noexcept {
    return true;
  }
};

// Every timer (after()'s tasks too) keeps its callback in its shared entry, where a
// Timer's or TaskHandle's cancel() can reach it.
struct HeapItem {
  std::int64_t fireNs;
  std::uint64_t seq;
  std::shared_ptr<TimerEntry> entry;

  [[gnu::always_inline]] bool cancelled() const { return !entry->active.load(std::memory_order_relaxed); }
};

// std::*_heap keep the greatest element first; "greater" puts the earliest fire time
// (then the earliest scheduling) there.
struct FiresLater {
  bool operator()(const HeapItem& a, const HeapItem& b) const {
    if (a.fireNs != b.fireNs) return a.fireNs > b.fireNs;
    return a.seq > b.seq;
  }
};

struct Task {
  std::uint64_t seq;
  std::function<void()> fn;
};

constexpr std::int64_t kMinimumIntervalNs = 100'000;  // 0.1 ms
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
// Heaps with more cancelled entries than this (and than live ones) are compacted.
constexpr std::size_t kCompactThreshold = 64;

// What is left after a turn.
struct TurnResult {
  bool ready;            // tasks queued, or timers due
  std::int64_t nextFireNs;  // the earliest pending timer, kNoLimit without one
};

}  // namespace

struct LoopCore {
  explicit LoopCore(Clock& c)
      : clock(c), virtualClock(dynamic_cast<VirtualClock*>(&c)), owner(std::this_thread::get_id()) {}

  Clock& clock;
  VirtualClock* const virtualClock;  // null on a real clock

  // The virtual clock's reading is an inline load; the real one goes through the clock.
  [[gnu::always_inline]] std::int64_t nowNs() const { return virtualClock ? virtualClock->nowNanoseconds() : clock.nowNanoseconds(); }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  std::vector<HeapItem> timers;  // a heap ordered by FiresLater
  std::size_t cancelledQueued = 0;
  std::uint64_t nextSeq = 1;  // one counter for tasks and timers
  bool closed = false;
  int sleepers = 0;
  bool pumpSleeping = false;
  std::function<void()> wake;  // guarded by mu

  std::function<void(double)> pump;  // the loop's thread only
  std::atomic<bool> stopRequested{false};
  std::atomic<std::thread::id> owner;

  // The rest expect mu to be held.
  [[gnu::always_inline]] void pushTimer(std::int64_t fireNs, std::shared_ptr<TimerEntry> entry) {
    if (entry) entry->queued = true;
    timers.push_back(HeapItem{fireNs, nextSeq++, std::move(entry)});
    std::push_heap(timers.begin(), timers.end(), FiresLater{});
  }

  [[gnu::always_inline]] HeapItem popTimer() {
    std::pop_heap(timers.begin(), timers.end(), FiresLater{});
    HeapItem item = std::move(timers.back());
    timers.pop_back();
    if (item.entry) item.entry->queued = false;
    return item;
  }

  [[gnu::always_inline]] void pruneCancelled() {
    while (!timers.empty() && timers.front().cancelled()) {
      popTimer();
      if (cancelledQueued > 0) --cancelledQueued;
    }
  }

  void compactIfWasteful() {
    if (cancelledQueued <= kCompactThreshold || cancelledQueued * 2 <= timers.size()) return;
    std::erase_if(timers, [](const HeapItem& item) {
      bool dead = item.cancelled();
      if (dead) item.entry->queued = false;
      return dead;
    });
    std::make_heap(timers.begin(), timers.end(), FiresLater{});
    cancelledQueued = 0;
  }

  // Who has to be woken for new work, noted with mu held and woken once it is released
  // (a sleeper woken while the poster still holds mu would only block on it again). It
  // keeps the core alive: once mu is released the loop may run the new task and be
  // destroyed before the poster gets to the notify.
  struct Wake {
    std::shared_ptr<LoopCore> sleepers;
    std::function<void()> pump;
    void operator()() const {
      if (sleepers) sleepers->cv.notify_all();
      if (pump) pump();
    }
  };

  [[gnu::always_inline]] TurnResult stateLocked(std::int64_t cutoffNs) {
    pruneCancelled();
    if (timers.empty()) return TurnResult{!tasks.empty(), kNoLimit};
    const std::int64_t next = timers.front().fireNs;
    return TurnResult{!tasks.empty() || next <= std::min(cutoffNs, nowNs()), next};
  }
};

}  // namespace detail

using detail::LoopCore;
using detail::TimerEntry;
using detail::TurnResult;

namespace {

// Runs one turn: the tasks queued when it began, then the timers due by min(now,
// cutoff) that were scheduled before it began. For run() (`forRun`) it ends early once a
// stop has run. With `advanceToNs` (virtual clock, no pump) the turn also moves time on
// to the next timer up to that point while no task is queued, which is what advance()
// would do between turns, without ending this one.
TurnResult runTurn(LoopCore& c, std::int64_t cutoffNs, bool forRun = false,
                   std::int64_t advanceToNs = std::numeric_limits<std::int64_t>::min()) {
  std::unique_lock<std::mutex> lock(c.mu);
  const std::uint64_t limit = c.nextSeq;
  std::int64_t dueBy = std::min(cutoffNs, c.nowNs());
  for (;;) {
    if (!c.tasks.empty() && c.tasks.front().seq < limit) {
      std::function<void()> fn = std::move(c.tasks.front().fn);
      c.tasks.pop_front();
      lock.unlock();
      fn();
      fn = nullptr;  // captures go outside the lock: they may touch the loop
      lock.lock();
    } else {
      c.pruneCancelled();
      if (c.timers.empty()) break;
      const detail::HeapItem& top = c.timers.front();
      if (top.seq >= limit) break;
      if (top.fireNs > dueBy) {
        if (top.fireNs > advanceToNs || !c.tasks.empty()) break;
        c.virtualClock->advanceTo(top.fireNs);
        dueBy = top.fireNs;
      }
      detail::HeapItem item = c.popTimer();
      if (!item.entry->repeats) {
        item.entry->active.store(false, std::memory_order_relaxed);
        std::function<void()> fn = std::move(item.entry->callback);
        lock.unlock();
        fn();
        fn = nullptr;
        item.entry.reset();
        lock.lock();
      } else {
        std::shared_ptr<TimerEntry>& entry = item.entry;
        std::function<void()> fn = std::move(entry->callback);
        lock.unlock();
        fn();
        lock.lock();
        if (entry->active.load(std::memory_order_relaxed) && !c.closed) {
          entry->callback = std::move(fn);
          std::int64_t next = item.fireNs + entry->intervalNs;
          const std::int64_t now = c.nowNs();
          if (next <= now) next += ((now - next) / entry->intervalNs + 1) * entry->intervalNs;
          c.pushTimer(next, std::move(entry));
        } else {
          entry->active.store(false, std::memory_order_relaxed);
          lock.unlock();
          fn = nullptr;
          entry.reset();
          lock.lock();
        }
      }
    }
    if (forRun && c.stopRequested.load(std::memory_order_relaxed)) break;
  }
  return c.stateLocked(cutoffNs);
}

// What a post has to wake; with the core's mutex held.
[[gnu::always_inline]] inline LoopCore::Wake wakeLocked(const std::shared_ptr<LoopCore>& core) {
  LoopCore::Wake wake;
  if (core->sleepers > 0) wake.sleepers = core;
  if (core->pumpSleeping) wake.pump = core->wake;
  return wake;
}

// Gives the external pump a non-blocking pass; returns what is left afterwards.
TurnResult pollPump(LoopCore& c, std::int64_t cutoffNs) {
  c.pump(0);
  std::lock_guard<std::mutex> lock(c.mu);
  return c.stateLocked(cutoffNs);
}

void runUntilIdleOn(LoopCore& c) {
  // On a real clock time keeps moving; only what is due when this starts counts, so a
  // fast repeating timer cannot keep it going.
  const std::int64_t cutoff = c.virtualClock ? detail::kNoLimit : c.nowNs();
  for (;;) {
    if (runTurn(c, cutoff).ready) continue;
    if (!c.pump || !pollPump(c, cutoff).ready) break;
  }
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Sleeps until work may be ready: a post, a stop, the next timer (real clock), the loop
// clock's `deadlineNs` or the real `realDeadline`, whichever comes first. May return
// early; callers re-check. Only run() wakes for a stop (`forRun`): the other waits would
// otherwise spin on a stop meant for a run() further out.
void waitForWork(LoopCore& c, bool forRun, std::int64_t deadlineNs,
                 std::optional<SteadyTime> realDeadline) {
  std::unique_lock<std::mutex> lock(c.mu);
  if (!c.tasks.empty() || (forRun && c.stopRequested.load())) return;
  c.pruneCancelled();
  constexpr std::int64_t kForever = detail::kNoLimit;
  std::int64_t waitNs = kForever;
  const std::int64_t now = c.nowNs();
  if (!c.virtualClock) {
    if (!c.timers.empty()) waitNs = std::max<std::int64_t>(0, c.timers.front().fireNs - now);
    if (deadlineNs != kForever) waitNs = std::min(waitNs, std::max<std::int64_t>(0, deadlineNs - now));
  }
  if (realDeadline) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    *realDeadline - std::chrono::steady_clock::now())
                    .count();
    waitNs = std::min<std::int64_t>(waitNs, std::max<std::int64_t>(0, left));
  }
  if (waitNs == 0) return;
  if (c.pump) {
    c.pumpSleeping = true;
    lock.unlock();
    c.pump(waitNs == kForever ? std::numeric_limits<double>::infinity()
                              : static_cast<double>(waitNs) / 1e9);
    lock.lock();
    c.pumpSleeping = false;
    return;
  }
  ++c.sleepers;
  if (waitNs == kForever)
    c.cv.wait(lock);
  else
    c.cv.wait_for(lock, std::chrono::nanoseconds(waitNs));
  --c.sleepers;
}

}  // namespace

// ---- Timer ----

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    core_ = std::move(other.core_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void Timer::cancel() {
  if (!entry_) return;
  std::shared_ptr<TimerEntry> entry = std::move(entry_);
  // Spent or cancelled: it cannot come back, and whoever ended it let go of the callback.
  if (!entry->active.load()) {
    core_.reset();
    return;
  }
  std::shared_ptr<LoopCore> core = core_.lock();
  core_.reset();
  if (!core) return;  // the loop is gone and took every callback with it
  std::function<void()> drop;
  {
    std::lock_guard<std::mutex> lock(core->mu);
    if (entry->active.exchange(false)) {
      drop = std::move(entry->callback);
      if (entry->queued) {
        ++core->cancelledQueued;
        core->compactIfWasteful();
      }
    }
  }
}

bool Timer::isActive() const { return entry_ && entry_->active.load(); }

bool TaskHandle::isPending() const { return entry_ && entry_->active.load(); }

// ---- RunLoop ----

RunLoop::RunLoop(Clock& clock) : core_(std::make_shared<LoopCore>(clock)) {}

RunLoop::~RunLoop() {
  std::deque<detail::Task> tasks;
  std::vector<detail::HeapItem> timers;
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->closed = true;
    tasks.swap(core_->tasks);
    timers.swap(core_->timers);
    core_->cancelledQueued = 0;
    for (auto& item : timers) {
      item.entry->active.store(false);
      item.entry->queued = false;
      callbacks.push_back(std::move(item.entry->callback));
    }
  }
  // Dropped outside the lock: their captures may hold Timers of this loop.
}

Clock& RunLoop::clock() const { return core_->clock; }

void RunLoop::async(std::function<void()> task) {
  if (!task) return;
  LoopCore::Wake wake;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->closed) return;
    core_->tasks.push_back(detail::Task{core_->nextSeq++, std::move(task)});
    wake = wakeLocked(core_);
  }
  wake();
}

TaskHandle RunLoop::after(double seconds, std::function<void()> task) {
  return TaskHandle(scheduleTimer(seconds, false, std::move(task)));
}

Timer RunLoop::scheduleTimer(double seconds, bool repeats, std::function<void()> callback) {
  if (!callback) return Timer();
  auto entry = std::allocate_shared<TimerEntry>(detail::CachingAllocator<TimerEntry>());
  entry->callback = std::move(callback);
  entry->repeats = repeats;
  std::int64_t delayNs = secondsToNanoseconds(seconds);
  if (repeats) {
    delayNs = std::max(delayNs, detail::kMinimumIntervalNs);
    entry->intervalNs = delayNs;
  }
  LoopCore::Wake wake;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->closed) return Timer();
    core_->pushTimer(core_->nowNs() + delayNs, entry);
    wake = wakeLocked(core_);
  }
  wake();
  return Timer(core_, std::move(entry));
}

void RunLoop::run() {
  LoopCore& c = *core_;
  c.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  for (;;) {
    if (c.stopRequested.exchange(false)) break;
    if (runTurn(c, detail::kNoLimit, true).ready) {
      if (c.pump) c.pump(0);
      continue;
    }
    if (c.stopRequested.exchange(false)) break;
    waitForWork(c, true, detail::kNoLimit, std::nullopt);
  }
}

void RunLoop::stop() {
  // A task, so that it keeps its place among the posts; the loop owns the core as long
  // as it can run tasks.
  LoopCore* core = core_.get();
  async([core] { core->stopRequested.store(true); });
}

void RunLoop::advance(double seconds) {
  LoopCore& c = *core_;
  if (!c.virtualClock) {
    runFor(seconds);
    return;
  }
  c.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  const std::int64_t target = c.nowNs() + secondsToNanoseconds(seconds);
  // Without a pump to give a pass between timers, a turn moves time itself.
  const std::int64_t moveTo = c.pump ? std::numeric_limits<std::int64_t>::min() : target;
  for (;;) {
    detail::TurnResult left = runTurn(c, detail::kNoLimit, false, moveTo);
    if (!left.ready && c.pump) left = pollPump(c, detail::kNoLimit);
    if (left.ready) continue;
    if (left.nextFireNs > target) break;
    c.virtualClock->advanceTo(left.nextFireNs);
  }
  // Nothing is ready and every timer left fires after the target: moving there changes
  // nothing else.
  c.virtualClock->advanceTo(target);
}

void RunLoop::runUntilIdle() {
  core_->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  runUntilIdleOn(*core_);
}

std::optional<double> RunLoop::nextTimerDelay() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->pruneCancelled();
  if (core_->timers.empty()) return std::nullopt;
  std::int64_t left = core_->timers.front().fireNs - core_->nowNs();
  return static_cast<double>(std::max<std::int64_t>(0, left)) / 1e9;
}

void RunLoop::runFor(double seconds) {
  LoopCore& c = *core_;
  if (c.virtualClock) {
    advance(seconds);
    return;
  }
  c.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  const std::int64_t deadline = c.nowNs() + secondsToNanoseconds(seconds);
  for (;;) {
    runUntilIdleOn(c);
    if (c.nowNs() >= deadline) break;
    waitForWork(c, false, deadline, std::nullopt);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
  LoopCore& c = *core_;
  c.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  const SteadyTime deadline =
      std::chrono::steady_clock::now() +
      std::chrono::nanoseconds(secondsToNanoseconds(realTimeoutSeconds));
  for (;;) {
    runUntilIdleOn(c);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    waitForWork(c, false, detail::kNoLimit, deadline);
  }
}

bool RunLoop::isCurrent() const { return core_->owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void RunLoop::setExternalPump(std::function<void(double)> pump, std::function<void()> wake) {
  if (!pump || !wake) {
    pump = nullptr;
    wake = nullptr;
  }
  core_->pump = std::move(pump);
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->wake = std::move(wake);
}

}  // namespace platform
