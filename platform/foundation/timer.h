#pragma once
// A handle to a timer scheduled on a RunLoop. Destroying the handle cancels the timer, so
// a timer held as a member stops when its owner goes away. The handle holds only a weak
// link to the loop: it stays safe to use (and to destroy) after the loop is gone.

#include <memory>

namespace platform {

namespace detail {
struct LoopCore;
struct TimerEntry;
}  // namespace detail

class Timer {
 public:
  Timer() = default;  // no timer: inactive
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept = default;
  // Cancels the timer this handle held before taking over the other one.
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Stops the timer: its callback is not called again and is released (after it returns,
  // when cancelled from inside it). Safe to call repeatedly, from inside the callback, and
  // after the loop was destroyed. Meant for the loop's thread; from another thread a call
  // already under way still finishes.
  void cancel();
  // True while the timer will still fire: scheduled and not cancelled, not a one-shot
  // that has fired, and its loop still alive.
  bool isActive() const;

 private:
  friend class RunLoop;
  Timer(std::weak_ptr<detail::LoopCore> core, std::shared_ptr<detail::TimerEntry> entry)
      : core_(std::move(core)), entry_(std::move(entry)) {}

  friend class TaskHandle;
  std::weak_ptr<detail::LoopCore> core_;
  std::shared_ptr<detail::TimerEntry> entry_;
};

// A handle to a task queued with RunLoop::after. Unlike a Timer, destroying the handle
// leaves the task scheduled (a caller that drops it keeps after()'s fire-and-forget
// meaning); cancel() drops the task if it has not started. An owner that can die before
// its delayed task runs holds the handle as a member and cancels it in its destructor, or
// holds a one-shot Timer instead, which cancels by itself.
class TaskHandle {
 public:
  TaskHandle() = default;  // no task: not pending
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;

  // Drops the task unless it already ran (or is running): it will not run, and what it
  // captured is released. Same thread rules as Timer::cancel; safe after the loop is gone.
  void cancel() { Timer(std::move(core_), std::move(entry_)).cancel(); }
  // True while the task is still to run: not run, not cancelled, its loop alive.
  bool isPending() const;

 private:
  friend class RunLoop;
  explicit TaskHandle(Timer timer) : core_(std::move(timer.core_)), entry_(std::move(timer.entry_)) {}

  std::weak_ptr<detail::LoopCore> core_;
  std::shared_ptr<detail::TimerEntry> entry_;
};

}  // namespace platform
