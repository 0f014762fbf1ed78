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

struct LoopCore;

struct TimerEntry : TimerEntryHead {
  // Guarded by the loop's mutex while the timer is active. A repeating timer's is empty
  // while it runs (the firing code holds it then); a one-shot's runs in place, the entry
  // being inactive by then. Empty once the timer is cancelled or spent.
  std::function<void()> callback;
  std::int64_t intervalNs = 0;
  bool repeats = false;
  bool queued = false;  // in the heap; guarded by the loop's mutex
  // The loop, for cancelling. Set when the entry is made for a loop and kept while it
  // waits in a cache, so reusing it for the same loop costs no reference count.
  std::weak_ptr<LoopCore> loop;
  TimerEntry* nextFree = nullptr;  // in a cache
};

namespace {

// Entries are made and dropped at the rate timers are scheduled; a few freed ones kept
// per thread spare the allocator (and the loop's reference) that round trip. An entry
// may be freed on another thread than the one that made it (a handle dropped there): it
// joins that thread's cache. Each cache keeps at most kCachedEntries.
struct EntryCache {
  static constexpr int kCachedEntries = 64;
  TimerEntry* head = nullptr;
  int count = 0;
  bool open = true;  // false once the thread's exit has emptied it: entries go straight back
  ~EntryCache() {
    open = false;
    while (head) {
      TimerEntry* next = head->nextFree;
      delete head;
      head = next;
    }
    count = 0;
  }
};

// Initial-exec: the library is linked, not loaded later, and the general model's
// look-up would cost as much as the cache saves.
EntryCache& entryCache() {
  static thread_local EntryCache instance __attribute__((tls_model("initial-exec")));
  return instance;
}

// Frees an entry without an owner: back into this thread's cache, or to the allocator.
void recycle(TimerEntry* entry) noexcept {
  entry->callback = nullptr;  // already empty on every path that ends an entry
  EntryCache& cache = entryCache();
  if (cache.open && cache.count < EntryCache::kCachedEntries) {
    entry->nextFree = cache.head;
    cache.head = entry;
    ++cache.count;
    return;
  }
  delete entry;
}

// releaseTimerEntry for the loop's own use, calling recycle directly.
[[gnu::always_inline]] inline void release(TimerEntry* entry) noexcept {
  if (entry->refs.load(std::memory_order_acquire) == 1 ||
      entry->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    recycle(entry);
}

bool sameOwner(const std::weak_ptr<LoopCore>& a, const std::shared_ptr<LoopCore>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// A fresh entry for the loop, active, owned by its handle and by the heap.
TimerEntry* makeEntry(const std::shared_ptr<LoopCore>& core) {
  EntryCache& cache = entryCache();
  TimerEntry* entry = cache.head;
  if (entry) {
    cache.head = entry->nextFree;
    --cache.count;
    entry->nextFree = nullptr;
    if (!sameOwner(entry->loop, core)) entry->loop = core;
  } else {
    entry = new TimerEntry;
    entry->loop = core;
  }
  entry->queued = false;
  entry->refs.store(2, std::memory_order_relaxed);
  entry->active.store(true, std::memory_order_relaxed);
  return entry;
}

// Every timer (after()'s tasks too) keeps its callback in its shared entry, where a
// Timer's or TaskHandle's cancel() can reach it.
struct HeapItem {
  std::int64_t fireNs;
  std::uint64_t seq;
  TimerEntry* entry;  // holds one of the entry's references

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

// The calling thread's identity for the loop's owner: the address of a variable every
// thread has its own of (an inline read of the thread pointer, no call into the thread
// library). A thread that has ended may pass its address on to a later one, as thread ids
// may be reused.
[[gnu::always_inline]] inline const void* currentThreadToken() {
  static thread_local char token __attribute__((tls_model("initial-exec")));
  return &token;
}

struct LoopCore {
  explicit LoopCore(Clock& c)
      : clock(c), virtualClock(dynamic_cast<VirtualClock*>(&c)), owner(currentThreadToken()) {}

  Clock& clock;
  VirtualClock* const virtualClock;  // null on a real clock

  // The virtual clock's reading is an inline load; the real one goes through the clock.
  [[gnu::always_inline]] std::int64_t nowNs() const { return virtualClock ? virtualClock->nowNanoseconds() : clock.nowNanoseconds(); }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  std::vector<HeapItem> timers;  // a heap ordered by FiresLater
  std::size_t cancelledQueued = 0;
  // tasks.size() + timers.size(), written under mu and read without it: a turn whose last
  // callback left nothing queued ends without taking the lock again. A post that raises
  // it after that read counts as coming after the turn.
  std::atomic<std::size_t> queued{0};
  std::uint64_t nextSeq = 1;  // one counter for tasks and timers
  bool closed = false;
  int sleepers = 0;
  bool pumpSleeping = false;
  std::function<void()> wake;  // guarded by mu

  std::function<void(double)> pump;  // the loop's thread only
  std::atomic<bool> stopRequested{false};
  std::atomic<const void*> owner;  // currentThreadToken() of the loop's thread

  // The rest expect mu to be held.
  [[gnu::always_inline]] void addQueued(std::size_t n) { queued.store(queued.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  [[gnu::always_inline]] void dropQueued() { queued.store(queued.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed); }
  // The heap takes over one of the entry's references.
  [[gnu::always_inline]] void pushTimer(std::int64_t fireNs, TimerEntry* entry) {
    entry->queued = true;
    // Filled in place: an item built aside and copied in as a whole makes the copy wait
    // for the stores that built it.
    HeapItem& item = timers.emplace_back();
    item.fireNs = fireNs;
    item.seq = nextSeq++;
    item.entry = entry;
    addQueued(1);
    if (timers.size() > 1) std::push_heap(timers.begin(), timers.end(), FiresLater{});
  }

  [[gnu::always_inline]] HeapItem popTimer() {
    if (timers.size() > 1) std::pop_heap(timers.begin(), timers.end(), FiresLater{});
    HeapItem item = timers.back();
    timers.pop_back();
    dropQueued();
    item.entry->queued = false;
    return item;
  }

  [[gnu::always_inline]] void pruneCancelled() {
    while (!timers.empty() && timers.front().cancelled()) {
      release(popTimer().entry);
      if (cancelledQueued > 0) --cancelledQueued;
    }
  }

  void compactIfWasteful() {
    if (cancelledQueued <= kCompactThreshold || cancelledQueued * 2 <= timers.size()) return;
    std::erase_if(timers, [](const HeapItem& item) {
      bool dead = item.cancelled();
      if (dead) {
        item.entry->queued = false;
        release(item.entry);
      }
      return dead;
    });
    std::make_heap(timers.begin(), timers.end(), FiresLater{});
    cancelledQueued = 0;
    queued.store(tasks.size() + timers.size(), std::memory_order_relaxed);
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
      c.dropQueued();
      lock.unlock();
      fn();
      fn = nullptr;  // captures go outside the lock: they may touch the loop
      if (c.queued.load(std::memory_order_acquire) == 0) return TurnResult{false, detail::kNoLimit};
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
      // The firing code takes over the heap's reference.
      detail::HeapItem item = c.popTimer();
      TimerEntry* entry = item.entry;
      if (!entry->repeats) {
        // Called where it is: once inactive, nobody else touches the callback, and the
        // firing code's reference keeps the entry.
        entry->active.store(false, std::memory_order_release);
        lock.unlock();
        entry->callback();
        entry->callback = nullptr;  // captures go outside the lock: they may touch the loop
        detail::release(entry);
        if (c.queued.load(std::memory_order_acquire) == 0) return TurnResult{false, detail::kNoLimit};
        lock.lock();
      } else {
        std::function<void()> fn = std::move(entry->callback);
        lock.unlock();
        fn();
        lock.lock();
        if (entry->active.load(std::memory_order_relaxed) && !c.closed) {
          entry->callback = std::move(fn);
          std::int64_t next = item.fireNs + entry->intervalNs;
          const std::int64_t now = c.nowNs();
          if (next <= now) next += ((now - next) / entry->intervalNs + 1) * entry->intervalNs;
          c.pushTimer(next, entry);
        } else {
          entry->active.store(false, std::memory_order_release);
          lock.unlock();
          fn = nullptr;
          detail::release(entry);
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

// ---- timer entries ----

namespace detail {

void cancelTimerEntry(TimerEntryHead* head) noexcept {
  auto* entry = static_cast<TimerEntry*>(head);
  std::shared_ptr<LoopCore> core = entry->loop.lock();
  if (!core) return;  // the loop is gone and took every callback with it
  std::function<void()> drop;  // released outside the lock: its captures may touch the loop
  {
    std::lock_guard<std::mutex> lock(core->mu);
    if (entry->active.exchange(false, std::memory_order_acq_rel)) {
      drop = std::move(entry->callback);
      if (entry->queued) {
        ++core->cancelledQueued;
        core->compactIfWasteful();
      }
    }
  }
}

void recycleTimerEntry(TimerEntryHead* head) noexcept { recycle(static_cast<TimerEntry*>(head)); }

}  // namespace detail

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
    core_->queued.store(0, std::memory_order_relaxed);
    for (auto& item : timers) {
      item.entry->active.store(false, std::memory_order_release);
      item.entry->queued = false;
      callbacks.push_back(std::move(item.entry->callback));
    }
  }
  // Dropped outside the lock: their captures may hold Timers of this loop.
  callbacks.clear();
  for (auto& item : timers) detail::release(item.entry);
}

Clock& RunLoop::clock() const { return core_->clock; }

void RunLoop::async(std::function<void()> task) {
  if (!task) return;
  LoopCore::Wake wake;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->closed) return;
    core_->tasks.push_back(detail::Task{core_->nextSeq++, std::move(task)});
    core_->addQueued(1);
    wake = wakeLocked(core_);
  }
  wake();
}

Timer RunLoop::scheduleTimer(double seconds, bool repeats, std::function<void()> callback) {
  if (!callback) return Timer();
  TimerEntry* entry = detail::makeEntry(core_);
  entry->callback.swap(callback);  // the entry's is empty
  entry->repeats = repeats;
  std::int64_t delayNs = secondsToNanoseconds(seconds);
  if (repeats) delayNs = std::max(delayNs, detail::kMinimumIntervalNs);
  entry->intervalNs = repeats ? delayNs : 0;
  std::unique_lock<std::mutex> lock(core_->mu);
  if (core_->closed) {
    lock.unlock();
    entry->active.store(false, std::memory_order_relaxed);
    entry->callback = nullptr;
    entry->refs.store(1, std::memory_order_relaxed);
    detail::release(entry);
    return Timer();
  }
  core_->pushTimer(core_->nowNs() + delayNs, entry);
  // Mostly nobody sleeps (the loop's own thread schedules): nothing to note or wake then.
  if (core_->sleepers > 0 || core_->pumpSleeping) {
    LoopCore::Wake wake = wakeLocked(core_);
    lock.unlock();
    wake();
  }
  return Timer(entry);
}

void RunLoop::run() {
  LoopCore& c = *core_;
  c.owner.store(detail::currentThreadToken(), std::memory_order_relaxed);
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
  c.owner.store(detail::currentThreadToken(), std::memory_order_relaxed);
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
  core_->owner.store(detail::currentThreadToken(), std::memory_order_relaxed);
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
  c.owner.store(detail::currentThreadToken(), std::memory_order_relaxed);
  const std::int64_t deadline = c.nowNs() + secondsToNanoseconds(seconds);
  for (;;) {
    runUntilIdleOn(c);
    if (c.nowNs() >= deadline) break;
    waitForWork(c, false, deadline, std::nullopt);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
  LoopCore& c = *core_;
  c.owner.store(detail::currentThreadToken(), std::memory_order_relaxed);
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

bool RunLoop::isCurrent() const { return core_->owner.load(std::memory_order_relaxed) == detail::currentThreadToken(); }

void RunLoop::setExternalPump(std::function<void(double)> pump, std::function<void()> wake) {
  if (!pump || !wake) {
    pump = nullptr;
    wake = nullptr;
  }
  core_->pump = std::move(pump);
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->wake = std::move(wake);
}

bool RunLoop::hasExternalPump() const { return static_cast<bool>(core_->pump); }

}  // namespace platform
