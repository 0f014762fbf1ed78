/*
 * Checks the main queue's ordering, timers, cancellation, nesting and posting from other threads,
 * mostly on virtual time. The fixture cases take the loop and a clock starting at 0 from a test
 * environment, schedule work, move time with advance() or let the loop run idle, and compare what
 * ran with the expected order and times. The lifetime cases build their own clock and loop, so
 * handles can outlive the loop or be cancelled while it fires. The real-clock cases really sleep,
 * so they check order and lower bounds, not exact times.
 */
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/serial_queue.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  RunLoop& loop() { return env_->mainLoop(); }
  double now() { return env_->clock().now(); }

  testing_support::TestEnvironment env_;
  std::vector<std::string> log_;
};

TEST_F(RunLoopTest, DueTimersFireInTimeOrderTiesInSchedulingOrder) {
  std::vector<std::pair<std::string, double>> fired;
  // The name is captured by value because the parameter is gone once record() returns, while the
  // callback runs later.
  auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, now()); }; };
  Timer c = loop().scheduleTimer(3, false, record("c"));
  Timer a = loop().scheduleTimer(1, false, record("a"));
  Timer b1 = loop().scheduleTimer(2, false, record("b1"));
  // The handle is dropped at once and the task still runs. It ties with "a" at 1 s and comes
  // second because it was scheduled later.
  loop().after(1, record("a-after"));
  Timer b2 = loop().scheduleTimer(2, false, record("b2"));

  loop().advance(5);

  std::vector<std::pair<std::string, double>> expected{
      {"a", 1}, {"a-after", 1}, {"b1", 2}, {"b2", 2}, {"c", 3}};
  EXPECT_EQ(fired, expected);
  // The clock ends at the full span, 5, although the last timer fired at 3.
  EXPECT_DOUBLE_EQ(now(), 5);
  EXPECT_FALSE(loop().nextTimerDelay());
}

TEST_F(RunLoopTest, TasksRunInPostingOrderAndWhatTheyPostComesAfter) {
  // A's inner post lands behind B, which was already queued when the turn began, so it waits for
  // the next turn.
  loop().async([&] {
    log_.push_back("A");
    loop().async([&] { log_.push_back("A's task"); });
  });
  loop().async([&] { log_.push_back("B"); });
  loop().runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"A", "B", "A's task"}));
}

TEST_F(RunLoopTest, ATurnRunsQueuedTasksBeforeDueTimersAndTasksPostedByTimersBeforeTimeMoves) {
  Timer t1 = loop().scheduleTimer(0, false, [&] {
    log_.push_back("timer0");
    loop().async([&] { log_.push_back("posted by timer0"); });
  });
  Timer t2 = loop().scheduleTimer(1, false, [&] { log_.push_back("timer1"); });
  loop().async([&] { log_.push_back("task"); });
  // The first turn, at time 0, runs "task" and then timer0. The task timer0 posts gets a turn of
  // its own before the clock moves to 1 for timer1.
  loop().advance(1);
  EXPECT_EQ(log_, (std::vector<std::string>{"task", "timer0", "posted by timer0", "timer1"}));
}

// The last callback of a turn may be the one that queues more, from its own thread or
// from another one it waits for: the same runUntilIdle still runs all of it.
TEST_F(RunLoopTest, WorkQueuedWhileTheLastCallbackRunsIsNotLeftBehind) {
  struct Case {
    const char* name;
    bool fromTimer;      // the last callback is a one-shot timer's (else a task's)
    bool fromElsewhere;  // it queues through another thread
  };
  for (const Case& c : {Case{"task, here", false, false}, Case{"task, elsewhere", false, true},
                        Case{"timer, here", true, false}, Case{"timer, elsewhere", true, true}}) {
    SCOPED_TRACE(c.name);
    log_.clear();
    auto queueMore = [&] {
      loop().async([&] { log_.push_back("task"); });
      // A zero delay still goes through the timers, so this entry follows the task posted just
      // before it, even though both wait for the same turn.
      loop().after(0, [&] { log_.push_back("timer"); });
    };
    auto last = [&] {
      log_.push_back("last");
      // Joining inside the callback means both entries are queued from the other thread before the
      // callback returns.
      if (c.fromElsewhere) std::thread(queueMore).join();
      else queueMore();
    };
    // Declared outside the branch because a Timer cancels when destroyed; a handle local to the if
    // would be gone before the loop ran.
    Timer timer;
    if (c.fromTimer) timer = loop().scheduleTimer(0, false, last);
    else loop().async(last);
    loop().runUntilIdle();
    EXPECT_EQ(log_, (std::vector<std::string>{"last", "task", "timer"}));
    EXPECT_FALSE(loop().nextTimerDelay());
  }
}

TEST_F(RunLoopTest, TimerFiresExactlyAtItsDelayNotBefore) {
  int fired = 0;
  Timer t = loop().scheduleTimer(2, false, [&] { ++fired; });
  // Stops 1 ms short of the due time; the later 0.001 step brings the clock to 2, where the timer
  // must fire.
  loop().advance(1.999);
  EXPECT_EQ(fired, 0);
  ASSERT_TRUE(loop().nextTimerDelay());
  EXPECT_NEAR(*loop().nextTimerDelay(), 0.001, 1e-9);
  EXPECT_TRUE(t.isActive());
  loop().advance(0.001);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t.isActive());
  loop().advance(100);
  EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, RepeatingTimerReArmsFromItsScheduledFireTime) {
  std::vector<double> times;
  Timer t = loop().scheduleTimer(2, true, [&] { times.push_back(now()); });
  loop().advance(1.5);
  loop().advance(4.5);  // 6.0: fires at 2, 4 and 6, each at its own time
  EXPECT_EQ(times, (std::vector<double>{2, 4, 6}));
  EXPECT_TRUE(t.isActive());
  // The last fire was scheduled for 6, so the next is at 8, two seconds after the present time.
  EXPECT_NEAR(*loop().nextTimerDelay(), 2.0, 1e-9);
}

TEST_F(RunLoopTest, RepeatingTimerSkipsPeriodsMissedWhileTheLoopWasNotTurning) {
  int fired = 0;
  Timer t = loop().scheduleTimer(1, true, [&] { ++fired; });
  // Moving the clock directly leaves the timer overdue since 1. It then fires once, drops the
  // periods from 2 to 10 and re-arms for 11, which is 0.5 s after 10.5.
  env_->virtualClock()->advance(10.5);  // time jumps without the loop firing anything
  loop().runUntilIdle();
  EXPECT_EQ(fired, 1);
  EXPECT_NEAR(*loop().nextTimerDelay(), 0.5, 1e-9);
}

TEST_F(RunLoopTest, CancelledTimerDoesNotFireAndReleasesItsCallback) {
  auto capture = std::make_shared<int>(0);
  int fired = 0;
  Timer t = loop().scheduleTimer(1, false, [&fired, capture] { ++fired; });
  // One reference is the local pointer and the other is the copy inside the callback, so a count
  // of 1 after cancel() shows the callback was released at once, not at its due time.
  EXPECT_EQ(capture.use_count(), 2);
  t.cancel();
  EXPECT_FALSE(t.isActive());
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_FALSE(loop().nextTimerDelay());
  loop().advance(5);
  EXPECT_EQ(fired, 0);
  t.cancel();  // again: harmless
}

TEST_F(RunLoopTest, DestroyingOrReplacingTheHandleCancels) {
  int fired = 0;
  {
    Timer t = loop().scheduleTimer(1, false, [&] { ++fired; });
  }
  // The callbacks add 1, 10 and 100, so the total shows which of them ran. Only the timer moved
  // into the last handle may fire, giving 100.
  Timer kept = loop().scheduleTimer(1, false, [&] { fired += 10; });
  kept = loop().scheduleTimer(2, false, [&] { fired += 100; });
  Timer moved = std::move(kept);
  EXPECT_FALSE(kept.isActive());
  EXPECT_TRUE(moved.isActive());
  loop().advance(3);
  EXPECT_EQ(fired, 100);
}

// after(): a dropped handle leaves the task to run exactly at its time; cancel() drops it
// (and what it captured) before then, and is harmless once the task ran.
TEST_F(RunLoopTest, AfterTaskRunsAtItsTimeUnlessItsHandleCancelsIt) {
  auto capture = std::make_shared<int>(0);
  std::vector<std::string> ran;
  loop().after(2, [&] { ran.push_back("dropped-handle@" + std::to_string(now())); });
  // Same due time as the dropped handle's task, so it follows that one in scheduling order;
  // holding the handle changes nothing unless it is cancelled.
  TaskHandle kept = loop().after(2, [&] { ran.push_back("kept@" + std::to_string(now())); });
  TaskHandle cancelled = loop().after(1, [&ran, capture] { ran.push_back("cancelled"); });
  EXPECT_TRUE(cancelled.isPending());
  loop().advance(0.5);
  cancelled.cancel();
  EXPECT_FALSE(cancelled.isPending());
  EXPECT_EQ(capture.use_count(), 1);
  // The steps 0.5 and 1.499 reach 1.999, past the cancelled task's time of 1 but just short of the
  // two due at 2.
  loop().advance(1.499);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(kept.isPending());
  loop().advance(0.001);
  EXPECT_EQ(ran, (std::vector<std::string>{"dropped-handle@" + std::to_string(2.0), "kept@" + std::to_string(2.0)}));
  EXPECT_FALSE(kept.isPending());
  kept.cancel();  // already ran: harmless
  loop().advance(10);
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_FALSE(loop().after(1, nullptr).isPending());
}

TEST_F(RunLoopTest, RepeatingTimerCanCancelItselfFromItsCallback) {
  int fired = 0;
  auto capture = std::make_shared<int>(0);
  // Declared before it is assigned so that the callback can refer to the handle that holds its own
  // timer.
  Timer t;
  t = loop().scheduleTimer(1, true, [&, capture] {
    if (++fired == 3) t.cancel();
  });
  loop().advance(10);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(t.isActive());
  // The callback was still running when it cancelled itself, so its captures must be released
  // after it returns; otherwise the count would stay at 2.
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_FALSE(loop().nextTimerDelay());
}

// A repeating timer whose callback puts a new repeating timer into its own handle (a
// frame clock changing pace): the new one keeps its own pace, the old one is gone.
TEST_F(RunLoopTest, ARepeatingTimerReplacedFromItsOwnCallbackKeepsTheNewPace) {
  std::vector<double> fast, slow;
  Timer t;
  std::function<void()> reschedule = [&] {
    // The assignment cancels the old timer while its callback is still on the stack. When that
    // callback returns, the loop must not re-arm the old timer or disturb the new one.
    t = loop().scheduleTimer(0.25, true, [&] { slow.push_back(now()); });
  };
  t = loop().scheduleTimer(0.1, true, [&] {
    fast.push_back(now());
    if (fast.size() == 2) reschedule();
  });
  const double start = now();
  // The fast timer fires at 0.1 and 0.2, then the slow one counts from 0.2 and fires at 0.45, 0.70
  // and 0.95. Its next time, 1.20, lies beyond this span.
  loop().advance(1.05);
  ASSERT_EQ(fast.size(), 2u);
  ASSERT_EQ(slow.size(), 3u) << "0.45, 0.70, 0.95";
  EXPECT_NEAR(slow[0] - start, 0.45, 1e-9);
  EXPECT_NEAR(slow[2] - start, 0.95, 1e-9);
  EXPECT_TRUE(t.isActive());
}

TEST_F(RunLoopTest, OneShotTimerIsNoLongerActiveInsideItsCallback) {
  // Starts empty so that a callback that never ran fails the check, instead of passing as an
  // inactive timer.
  std::optional<bool> activeInside;
  Timer t;
  t = loop().scheduleTimer(1, false, [&] {
    activeInside = t.isActive();
    t.cancel();  // no effect, no harm
  });
  loop().advance(1);
  EXPECT_EQ(activeInside, false);
}

TEST_F(RunLoopTest, RetryChainOfSixStepsFinishesInOneAdvanceWithoutRealWaiting) {
  // An owner that retries every 2 s, re-arming its member timer from inside the callback.
  struct Retrier {
    RunLoop& loop;
    std::vector<double> attempts;
    Timer timer;
    void schedule() {
      // The callback keeps a pointer to this object, so the object must stay where it is while a
      // timer is pending. From the second attempt on, the assignment replaces the timer that is
      // firing.
      timer = loop.scheduleTimer(2, false, [this] {
        attempts.push_back(loop.clock().now());
        if (attempts.size() < 6) schedule();
      });
    }
  } retrier{loop(), {}, {}};
  retrier.schedule();

  auto start = std::chrono::steady_clock::now();
  // Each attempt schedules the next from its own virtual time, so timers created during this call
  // must also fire within it: 2, then 4, up to 12.
  loop().advance(12);
  auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(retrier.attempts, (std::vector<double>{2, 4, 6, 8, 10, 12}));
  EXPECT_FALSE(retrier.timer.isActive());
  EXPECT_LT(elapsed, std::chrono::seconds(2));  // nothing slept through the 12 s
}

TEST_F(RunLoopTest, CancelledTimersAmongManyLeaveTheRestInOrder) {
  std::vector<int> fired;
  std::vector<Timer> timers;
  // 7919 shares no factor with 1000, so the thousand delays are all different and lie between
  // 1.000 and 1.999 in scrambled order. For example, i = 1 gives 1.919 and i = 2 gives 1.838.
  for (int i = 0; i < 1000; ++i)
    timers.push_back(loop().scheduleTimer(1 + (i * 7919 % 1000) / 1000.0, false,
                                          [&fired, i] { fired.push_back(i); }));
  for (int i = 0; i < 1000; ++i)
    if (i % 10 != 0) timers[i].cancel();  // enough to make the heap compact itself
  loop().advance(3);
  ASSERT_EQ(fired.size(), 100u);
  // Recomputes each survivor's delay key and requires strict growth, which holds because no two
  // keys are equal.
  for (size_t k = 1; k < fired.size(); ++k)
    EXPECT_LT(fired[k - 1] * 7919 % 1000, fired[k] * 7919 % 1000);
}

TEST_F(RunLoopTest, OddDelaysAreClampedNotMisread) {
  struct Case {
    double delay;
    bool firesNow;
  };
  // Negative, zero and NaN delays count as due now. Infinity and 1e300 must stay pending even
  // after a million seconds, without overflowing into an early fire.
  const Case cases[] = {{-5, true}, {0, true}, {std::nan(""), true},
                        {std::numeric_limits<double>::infinity(), false}, {1e300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    bool fired = false;
    Timer t = loop().scheduleTimer(c.delay, false, [&] { fired = true; });
    // Running until idle never moves time, so only a delay treated as zero can fire here.
    loop().runUntilIdle();
    EXPECT_EQ(fired, c.firesNow);
    loop().advance(1e6);
    EXPECT_EQ(fired, c.firesNow);
  }
}

TEST_F(RunLoopTest, RepeatingTimerWithZeroIntervalDoesNotHangAdvance) {
  int fired = 0;
  Timer t = loop().scheduleTimer(0, true, [&] { ++fired; });
  // The interval is raised to 0.1 ms and the first fire waits one whole interval, so fires fall at
  // 0.1, 0.2 and so on up to 1.0 ms, ten in all.
  loop().advance(0.001);
  EXPECT_EQ(fired, 10);  // once per 0.1 ms
}

TEST_F(RunLoopTest, NextTimerDelayTracksThePendingTimers) {
  EXPECT_FALSE(loop().nextTimerDelay());
  Timer late = loop().scheduleTimer(5, false, [] {});
  Timer soon = loop().scheduleTimer(1, false, [] {});
  EXPECT_NEAR(*loop().nextTimerDelay(), 1, 1e-9);
  soon.cancel();
  EXPECT_NEAR(*loop().nextTimerDelay(), 5, 1e-9);
  // Moves time past the remaining timer's due time of 5 without firing it. The delay then reads 0,
  // not -2.
  env_->virtualClock()->advance(7);
  EXPECT_EQ(*loop().nextTimerDelay(), 0);  // overdue
  late.cancel();
  EXPECT_FALSE(loop().nextTimerDelay());
}

TEST_F(RunLoopTest, RunForNestsInsideTasksOnVirtualTime) {
  loop().async([&] {
    log_.push_back("outer start " + std::to_string(now()));
    // This nested call runs the second queued task and the timer while the outer task is still
    // unfinished. The timer's own runFor(1) takes the clock from 3 to 4, and this one then carries
    // on to its end at 5.
    loop().runFor(5);
    log_.push_back("outer end " + std::to_string(now()));
  });
  loop().async([&] { log_.push_back("queued second"); });
  Timer t = loop().scheduleTimer(3, false, [&] {
    log_.push_back("timer " + std::to_string(now()));
    loop().runFor(1);  // nested twice
    log_.push_back("timer end " + std::to_string(now()));
  });
  loop().runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "outer start 0.000000", "queued second", "timer 3.000000",
                      "timer end 4.000000", "outer end 5.000000"}));
}

TEST_F(RunLoopTest, RunUntilWaitsForACompletionPostedFromAQueue) {
  SerialQueue worker("test.worker");
  bool done = false;
  // The worker only posts; the flag is set by the inner task on the loop's thread, where runUntil
  // also reads it, so it needs no lock.
  worker.async([&] { loop().async([&] { done = true; }); });
  EXPECT_TRUE(loop().runUntil([&] { return done; }, 10));
  EXPECT_EQ(now(), 0);  // virtual time stood still
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterItsRealTimeout) {
  Timer t = loop().scheduleTimer(1, false, [] {});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
  // Only the lower bound is checked, since a busy machine may return later. The timer due at
  // virtual time 1 must stay pending because the wait is in real time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(now(), 0);
  EXPECT_TRUE(t.isActive());
}

TEST_F(RunLoopTest, PostsFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 8, kPosts = 2000;
  // This and the total are changed only by tasks on the loop's thread, so they need no lock; the
  // posting threads just queue the work.
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i)
        loop().async([&, t, i] {
          seen[t].push_back(i);
          ++total;
        });
    });
  // Run while they post, so posting and running overlap.
  EXPECT_TRUE(loop().runUntil([&] { return total == kThreads * kPosts; }, 30));
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPosts));
    // Posts from different threads may interleave in any way, but each thread's own numbers must
    // arrive as 0, 1, 2 and so on.
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST_F(RunLoopTest, IsCurrentOnTheThreadThatCreatedOrRunsIt) {
  EXPECT_TRUE(loop().isCurrent());
  bool elsewhere = true;
  std::thread([&] { elsewhere = loop().isCurrent(); }).join();
  EXPECT_FALSE(elsewhere);

  VirtualClock clock;
  std::unique_ptr<RunLoop> other;
  bool onRunner = false;
  // Creates the loop on a thread that then ends, so the loop belongs to neither this thread nor a
  // running one until runUntilIdle() is called here.
  std::thread([&] {
    other = std::make_unique<RunLoop>(clock);
    other->async([&] { onRunner = other->isCurrent(); });
  }).join();
  EXPECT_FALSE(other->isCurrent());  // created there
  other->runUntilIdle();             // now run here
  EXPECT_TRUE(onRunner);
  EXPECT_TRUE(other->isCurrent());
}

TEST(RunLoopLifetime, DestroyingTheLoopDropsPendingWorkAndLeavesHandlesSafe) {
  VirtualClock clock;
  auto capture = std::make_shared<int>(0);
  bool ran = false;
  Timer survivor;
  TaskHandle task;
  {
    RunLoop loop(clock);
    survivor = loop.scheduleTimer(1, true, [&ran, capture] { ran = true; });
    task = loop.after(1, [&ran, capture] { ran = true; });
    // A pending task that owns a timer of the same loop: dropping it cancels that timer
    // while the loop is being torn down.
    Timer inner = loop.scheduleTimer(1, false, [&ran] { ran = true; });
    // std::function needs a copyable callable, so the timer handle is held through a shared_ptr.
    loop.async([&ran, capture, inner = std::make_shared<Timer>(std::move(inner))] { ran = true; });
    // The local pointer, the repeating timer, the delayed task and the posted task hold one
    // reference each. The inner timer captures only the flag.
    EXPECT_EQ(capture.use_count(), 4);
  }
  EXPECT_FALSE(ran);
  // The loop must release its callbacks when it is destroyed, although two handles to them still
  // exist outside.
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_FALSE(survivor.isActive());
  EXPECT_FALSE(task.isPending());
  task.cancel();
  survivor.cancel();
  Timer moved = std::move(survivor);
  EXPECT_FALSE(moved.isActive());
}

// Timer entries are reused after their handles go; one that served a loop that is gone
// must cancel on the loop it serves now.
TEST(RunLoopLifetime, ReusedTimerEntriesBelongToTheirNewLoop) {
  VirtualClock clock;
  int fired = 0;
  std::vector<Timer> spent;
  {
    RunLoop first(clock);
    for (int i = 0; i < 8; ++i) spent.push_back(first.scheduleTimer(0, false, [&fired] { ++fired; }));
    first.runUntilIdle();
    EXPECT_EQ(fired, 8);
  }
  spent.clear();  // after their loop: the entries wait for reuse
  RunLoop second(clock);
  auto capture = std::make_shared<int>(0);
  std::vector<Timer> timers;
  for (int i = 0; i < 8; ++i) timers.push_back(second.scheduleTimer(1, false, [&fired, capture] { ++fired; }));
  // Eight callbacks and the local pointer make 9. Cancelling four must reach the second loop and
  // bring the count to 5, and the other four then raise the fired total from 8 to 12.
  EXPECT_EQ(capture.use_count(), 9);
  for (int i = 0; i < 4; ++i) timers[i].cancel();
  EXPECT_EQ(capture.use_count(), 5);
  second.advance(2);
  EXPECT_EQ(fired, 12);
  EXPECT_EQ(capture.use_count(), 1);
  for (const Timer& t : timers) EXPECT_FALSE(t.isActive());
}

// Handles cancelled and dropped on another thread while the loop fires: every timer
// either fires once or not at all, and every callback is released.
TEST(RunLoopLifetime, HandlesCancelledOnAnotherThreadWhileTheLoopFires) {
  VirtualClock clock;
  RunLoop loop(clock);
  constexpr int kTimers = 2000;
  auto capture = std::make_shared<int>(0);
  std::vector<int> fired(kTimers, 0);
  std::vector<Timer> timers;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kTimers; ++i) {
    // Delays run from 0 to 49 ms, so the first advance of 100 ms passes every due time while the
    // other thread is cancelling.
    timers.push_back(loop.scheduleTimer(0.001 * (i % 50), false, [&fired, i, capture] { ++fired[i]; }));
    tasks.push_back(loop.after(0.001 * (i % 50), [capture] {}));
  }
  std::thread other([&] {
    // Only even timers are cancelled, so odd ones must fire exactly once. An even one may fire
    // before its cancel arrives, hence at most once. Until the join, only this thread touches the
    // handles.
    for (int i = 0; i < kTimers; i += 2) timers[i].cancel();
    for (int i = 0; i < kTimers; i += 3) tasks[i].cancel();
    tasks.clear();
  });
  loop.advance(0.1);
  other.join();
  loop.advance(0.1);
  for (int i = 1; i < kTimers; i += 2) EXPECT_EQ(fired[i], 1) << i;
  for (int i = 0; i < kTimers; i += 2) EXPECT_LE(fired[i], 1) << i;
  timers.clear();
  EXPECT_EQ(capture.use_count(), 1);
}

TEST(RunLoopRealClock, RunWakesForAPostFromAnotherThreadAndStops) {
  RealClock clock;
  RunLoop loop(clock);
  std::vector<std::string> log;
  // The post may come before run() starts or while it sleeps. Both orders end the same way,
  // because stop() keeps its place behind the task.
  std::thread poster([&] {
    loop.async([&] { log.push_back("posted"); });
    loop.stop();
  });
  loop.run();
  poster.join();
  EXPECT_EQ(log, std::vector<std::string>{"posted"});
}

TEST(RunLoopRealClock, RunWakesForItsNextTimerAndNestedRunStopsInnermostFirst) {
  RealClock clock;
  RunLoop loop(clock);
  std::vector<std::string> log;
  Timer t = loop.scheduleTimer(0.005, false, [&] {
    log.push_back("timer");
    loop.after(0.001, [&] { loop.stop(); });  // ends the nested run
    loop.run();
    log.push_back("nested run returned");
    // Called only after the nested run has returned; any earlier and it would end that one
    // instead, leaving the outer run without a stop.
    loop.stop();  // ends the outer run
  });
  loop.run();
  EXPECT_EQ(log, (std::vector<std::string>{"timer", "nested run returned"}));
}

TEST(RunLoopRealClock, StopBeforeRunMakesRunReturnAtOnce) {
  RealClock clock;
  RunLoop loop(clock);
  // Joined first, so the stop is certainly queued before run() begins. Returning at all is the
  // check, since a forgotten stop would leave run() waiting.
  std::thread([&] { loop.stop(); }).join();
  loop.run();
  SUCCEED();
}

TEST(RunLoopRealClock, RunForReallyRunsForTheSpan) {
  RealClock clock;
  RunLoop loop(clock);
  int ticks = 0;
  Timer t = loop.scheduleTimer(0.002, true, [&] { ++ticks; });
  double start = clock.now();
  loop.runFor(0.02);
  EXPECT_GE(clock.now() - start, 0.02);
  // About ten ticks fit in the span, but a late loop skips missed periods, so just one is
  // required.
  EXPECT_GE(ticks, 1);
}

TEST_F(RunLoopTest, ExternalPumpSleepsForTheLoopAndIsWokenByAPost) {
  // A stand-in event source: it blocks until woken or its time is up.
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false, blocking = false;
  std::vector<double> waits;
  loop().setExternalPump(
      [&](double maxWait) {
        waits.push_back(maxWait);
        std::unique_lock<std::mutex> lock(mu);
        // The loop also polls with 0, which does not count as blocking. The flag is set under the
        // lock that the wait below releases, so the worker cannot post until the pump is really
        // waiting.
        if (maxWait > 0) {
          blocking = true;
          cv.notify_all();
        }
        // The wait may be infinite, which cannot be turned into a deadline, so it is capped at 60
        // s. Testing the flag also catches a wake that came before the wait began.
        cv.wait_for(lock, std::chrono::duration<double>(std::min(maxWait, 60.0)), [&] { return woken; });
        woken = false;
      },
      [&] {
        std::lock_guard<std::mutex> lock(mu);
        woken = true;
        cv.notify_all();
      });
  bool done = false;
  SerialQueue worker("test.pump");
  worker.async([&] {
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return blocking; });
    }
    loop().async([&] { done = true; });  // must wake the pump, or the wait runs to 60 s
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop().runUntil([&] { return done; }, 60));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits.front(), 0);  // an idle pass polls the source without blocking
  // The second wait is what remains of the 60 s timeout, so it shows the loop passes its own
  // deadline on to the pump.
  EXPECT_GT(waits[1], 50);
  // The pump refers to locals of this test, which are gone before the fixture's loop is, so it
  // must be removed here.
  loop().setExternalPump(nullptr, nullptr);
}

TEST_F(RunLoopTest, TellsWhetherAPumpIsInstalled) {
  EXPECT_FALSE(loop().hasExternalPump());
  loop().setExternalPump([](double) {}, [] {});
  EXPECT_TRUE(loop().hasExternalPump());
  // Half a pump is none.
  loop().setExternalPump([](double) {}, nullptr);
  EXPECT_FALSE(loop().hasExternalPump());
  // Installs a full pump again so that the following call has something to remove.
  loop().setExternalPump([](double) {}, [] {});
  loop().setExternalPump(nullptr, nullptr);
  EXPECT_FALSE(loop().hasExternalPump());
}

}  // namespace
}  // namespace platform
