#pragma once
// The main queue: one thread runs posted tasks and timers in order, reading time from the
// clock it is given (virtual in tests, so a test moves time and the due timers fire at
// once). Other threads post their completions here.
//
// Order: each turn of the loop runs the tasks that were queued when the turn began, in
// posting order, then fires the timers that are due, in fire-time order with ties in
// scheduling order. Whatever those post or schedule waits for the next turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/timer.h"

namespace platform {

class Clock;

namespace detail {
struct LoopCore;
}

class RunLoop {
 public:
  // The clock must outlive the loop. The constructing thread is the loop's thread until
  // another thread runs it.
  explicit RunLoop(Clock& clock);
  // Drops pending tasks and timers without running them; Timer handles become inactive.
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  Clock& clock() const;

  // Queues a task; any thread. Tasks run in posting order (per posting thread when
  // several threads post at once). An empty function is ignored.
  void async(std::function<void()> task);
  // Runs a task once after `seconds` (negative means now); any thread. The returned
  // handle may be dropped (the task still runs) or kept to cancel the task; an owner that
  // can die first cancels it from its destructor, or holds a one-shot scheduleTimer as a
  // member, which cancels itself (weak_anchor.h). An empty function is ignored (the
  // handle is not pending).
  TaskHandle after(double seconds, std::function<void()> task) {
    return TaskHandle(scheduleTimer(seconds, false, std::move(task)));
  }
  // Schedules a timer; any thread. A repeating timer re-arms from its scheduled fire time
  // (missed periods on a late real clock are skipped, not fired in a burst); its interval
  // is at least 0.1 ms. The returned handle cancels the timer when destroyed.
  [[nodiscard]] Timer scheduleTimer(double seconds, bool repeats, std::function<void()> callback);

  // The product's loop: runs tasks and timers until stop(). Sleeps while there is nothing
  // to do, waking on a post from any thread and when the next timer is due (real clock).
  // On a virtual clock it never moves time: it runs what is posted and what is due now.
  // May be nested inside a task; stop() ends the innermost run().
  void run();
  // Makes the innermost run() return once the tasks posted before this call have run;
  // any thread. It keeps its place among the posts like a task, so a stop that comes
  // before run() starts makes that run() return after those tasks.
  void stop();

  // Virtual time: fires every timer due up to now + seconds in time order, moving the
  // virtual clock to each one's fire time as it fires and running the tasks they post
  // before time moves on; ends with the clock at now + seconds. On a real clock it is
  // runFor(seconds).
  void advance(double seconds);
  // Runs posted tasks, and timers due now, until none remain; never moves time.
  void runUntilIdle();
  // Time until the earliest pending timer fires (0 when overdue), nullopt without timers.
  std::optional<double> nextTimerDelay() const;

  // Runs the loop for a span, also from inside a task. On a real clock it really runs for
  // that long; on a virtual clock it is advance(seconds) and returns at once in real time.
  void runFor(double seconds);
  // Runs posted tasks as they arrive until done() is true or `realTimeoutSeconds` of real
  // time have passed, sleeping (not spinning) in between; returns done(). Meant for
  // waiting on a completion another thread posts. On a virtual clock it does not move
  // time; on a real clock timers fire as they fall due.
  bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds);

  // True on the loop's thread: the one that created it, or the one that last ran it.
  bool isCurrent() const;

  // Hands the loop's sleeping to another event source (a GLib main context): when the
  // loop would block, it calls pump(maxWaitSeconds) instead (infinity: no bound), which
  // must dispatch that source's events and return by then, or earlier once wake() has
  // been called; wake() is called from posting threads and must be remembered if it comes
  // before the pump blocks. The pump is also called with 0 when the loop runs until idle.
  // Set on the loop's thread while it is not running; empty functions remove the pump.
  void setExternalPump(std::function<void(double maxWaitSeconds)> pump, std::function<void()> wake);
  // Whether a pump is installed (the loop's thread): a second event source that finds one
  // leaves it in place rather than cutting the first one off.
  bool hasExternalPump() const;

 private:
  std::shared_ptr<detail::LoopCore> core_;
};

}  // namespace platform
