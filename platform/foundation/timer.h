#pragma once
// A handle to a timer scheduled on a RunLoop. Destroying the handle cancels the timer, so
// a timer held as a member stops when its owner goes away. The handle holds only a weak
// link to the loop: it stays safe to use (and to destroy) after the loop is gone.
//
// A handle is one pointer to the timer's entry, which counts its owners itself (the
// handle, the loop's heap, the firing code). Letting go of a timer that has fired or was
// cancelled is inline and takes no lock; only cancelling a live timer reaches the loop.

#include <atomic>
#include <cstdint>
#include <utility>

namespace platform {

namespace detail {

// The part of a timer's entry its handles touch; the loop keeps the rest.
struct TimerEntryHead {
  // Owners: the handle, the loop's heap while queued, the firing code while it fires.
  std::atomic<std::uint32_t> refs{0};
  // True while the timer will still fire. Cleared under the loop's mutex; read anywhere.
  std::atomic<bool> active{false};
};

// Stops a timer that was active when its handle looked (the loop's part, under its lock).
void cancelTimerEntry(TimerEntryHead* entry) noexcept;
// Frees an entry that has no owner left.
void recycleTimerEntry(TimerEntryHead* entry) noexcept;

// Drops one owner. The last owner cannot race with another one (owners are only added
// while the entry is made), so seeing itself alone it frees the entry without a write.
inline void releaseTimerEntry(TimerEntryHead* entry) noexcept {
  if (entry->refs.load(std::memory_order_acquire) == 1 ||
      entry->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    recycleTimerEntry(entry);
}

}  // namespace detail

class Timer {
 public:
  Timer() = default;  // no timer: inactive
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  // Cancels the timer this handle held before taking over the other one.
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Stops the timer: its callback is not called again and is released (after it returns,
  // when cancelled from inside it). Safe to call repeatedly, from inside the callback, and
  // after the loop was destroyed. Meant for the loop's thread; from another thread a call
  // already under way still finishes.
  void cancel() noexcept {
    detail::TimerEntryHead* entry = std::exchange(entry_, nullptr);
    if (!entry) return;
    // Spent or cancelled: it cannot come back, and whoever ended it let go of the callback.
    if (entry->active.load(std::memory_order_acquire)) detail::cancelTimerEntry(entry);
    detail::releaseTimerEntry(entry);
  }
  // True while the timer will still fire: scheduled and not cancelled, not a one-shot
  // that has fired, and its loop still alive.
  bool isActive() const { return entry_ && entry_->active.load(std::memory_order_acquire); }

 private:
  friend class RunLoop;
  friend class TaskHandle;
  explicit Timer(detail::TimerEntryHead* entry) : entry_(entry) {}

  detail::TimerEntryHead* entry_ = nullptr;
};

// A handle to a task queued with RunLoop::after. Unlike a Timer, destroying the handle
// leaves the task scheduled (a caller that drops it keeps after()'s fire-and-forget
// meaning); cancel() drops the task if it has not started. An owner that can die before
// its delayed task runs holds the handle as a member and cancels it in its destructor, or
// holds a one-shot Timer instead, which cancels by itself.
class TaskHandle {
 public:
  TaskHandle() = default;  // no task: not pending
  ~TaskHandle() {
    if (entry_) detail::releaseTimerEntry(entry_);
  }
  TaskHandle(TaskHandle&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
      if (entry_) detail::releaseTimerEntry(entry_);
      entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
  }
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;

  // Drops the task unless it already ran (or is running): it will not run, and what it
  // captured is released. Same thread rules as Timer::cancel; safe after the loop is gone.
  void cancel() noexcept { Timer(std::exchange(entry_, nullptr)).cancel(); }
  // True while the task is still to run: not run, not cancelled, its loop alive.
  bool isPending() const { return entry_ && entry_->active.load(std::memory_order_acquire); }

 private:
  friend class RunLoop;
  explicit TaskHandle(Timer timer) : entry_(std::exchange(timer.entry_, nullptr)) {}

  detail::TimerEntryHead* entry_ = nullptr;
};

}  // namespace platform
