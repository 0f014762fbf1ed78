/*
 * Checks the serial queue from the outside: posting order, no overlap, blocking and inline sync,
 * lending the caller's thread, draining on destruction, and the thread queries. Tasks write to
 * locals captured by reference, and the test reads them after a sync, a join, a future or the
 * queue's destruction has ordered those writes before the read. Where a queue has to be busy, a
 * promise acts as a gate: one task blocks on its future while the test posts the rest behind it.
 */
#include "platform/foundation/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/test_environment.h"

namespace platform {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInPostingOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    SerialQueue queue("test.order");
    for (int i = 0; i < 500; ++i)
      queue.async([&, i] {
        // fetch_add returns the count before the add, so anything but 0 means another task is
        // between its add and its sub.
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    // An empty sync works as a barrier: it waits behind the 500 posted tasks, so the vector can be
    // read while the queue still exists.
    queue.sync([] {});
    EXPECT_EQ(order.size(), 500u);
  }
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueueTest, SyncWaitsRunsInlineOnItsOwnQueueAndPassesExceptionsBack) {
  SerialQueue queue("test.sync");
  std::thread::id ranOn;
  queue.sync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());

  bool innerRan = false;
  queue.sync([&] {
    queue.sync([&] { innerRan = true; });  // would deadlock if queued
  });
  EXPECT_TRUE(innerRan);

  EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  // The exception must leave the queue's thread alive and ready for the next task.
  bool stillWorks = false;
  queue.sync([&] { stillWorks = true; });
  EXPECT_TRUE(stillWorks);
}

TEST(SerialQueueTest, NamesItsThreadAndAnswersTheCurrentLabel) {
  SerialQueue queue("com.example.sdk.logger.files");
  EXPECT_EQ(queue.label(), "com.example.sdk.logger.files");
  std::optional<std::string> label;
  std::string threadName;
  bool current = false;
  queue.sync([&] {
    label = currentQueueLabel();
    threadName = currentThreadName();
    current = queue.isCurrent();
  });
  EXPECT_EQ(label, "com.example.sdk.logger.files");
  EXPECT_EQ(threadName, "com.example.sdk");  // the system keeps 15 bytes
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(currentQueueLabel(), std::nullopt);
  // Starts with a value, so the nullopt below can only come from the new thread's own answer.
  std::optional<std::string> plain = std::string("set");
  std::thread([&] { plain = currentQueueLabel(); }).join();
  EXPECT_EQ(plain, std::nullopt);
}

TEST(SerialQueueTest, RunHereIfIdleRunsOnTheCallerAsTheQueueOnlyWhenNothingElseIs) {
  SerialQueue queue("test.lend");
  bool current = false;
  std::optional<std::string> label;
  std::thread::id ranOn;
  queue.runHereIfIdle([&] {
    current = queue.isCurrent();
    label = currentQueueLabel();
    ranOn = std::this_thread::get_id();
  });
  EXPECT_TRUE(current);
  EXPECT_EQ(label, "test.lend");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(queue.isCurrent());

  // Busy: the task waits its turn behind what runs and what is queued, in order.
  std::promise<void> gate;
  std::vector<int> order;
  // std::function needs a copyable callable and std::future only moves, hence the shared future.
  queue.async([&, opened = gate.get_future().share()] {
    opened.wait();
    order.push_back(1);
  });
  queue.runHereIfIdle([&] { order.push_back(2); });
  queue.async([&] { order.push_back(3); });
  // Had runHereIfIdle lent this thread, the 2 would be in the vector already.
  EXPECT_TRUE(order.empty());  // nothing ran on this thread
  gate.set_value();
  queue.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTest, TasksRunOnCallersAndOnTheQueueNeverOverlapAndAllRun) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> ran{0};
  constexpr int kThreads = 4, kEach = 400;
  {
    SerialQueue queue("test.mixed");
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          auto task = [&] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            ran.fetch_add(1);
            inside.fetch_sub(1);
          };
          // Adding t staggers the posters: at i = 0, threads 0 and 2 offer to run the task
          // themselves while 1 and 3 queue it.
          if ((i + t) % 2) queue.async(task); else queue.runHereIfIdle(task);
        }
      });
    for (std::thread& poster : posters) poster.join();
  }  // the destructor drains what the lent runs left queued
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(ran.load(), kThreads * kEach);
}

TEST(SerialQueueTest, DestructionDrainsEverythingQueuedIncludingFollowUps) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> ran{0};
  auto queue = std::make_unique<SerialQueue>("test.drain");
  queue->async([opened] { opened.wait(); });  // holds the rest back until destruction began
  for (int i = 0; i < 100; ++i) queue->async([&] { ran.fetch_add(1); });
  SerialQueue* raw = queue.get();
  // Goes through the raw pointer because reset() empties the unique_ptr before the destructor
  // runs, and this task runs during that destructor.
  queue->async([&, raw] { raw->async([&] { ran.fetch_add(1000); }); });
  // The gate needs a second thread, since reset() blocks this one until the drain is over.
  std::thread opener([&] {
    std::this_thread::yield();
    gate.set_value();
  });
  queue.reset();
  opener.join();
  EXPECT_EQ(ran.load(), 1100);
}

TEST(SerialQueueTest, MayBeDestroyedFromOneOfItsOwnTasks) {
  auto queue = std::make_unique<SerialQueue>("test.self");
  std::promise<void> gate;
  std::promise<int> finished;
  std::atomic<int> ran{0};
  queue->async([&, opened = gate.get_future().share()] {
    opened.wait();  // everything below is queued by now
    queue.reset();
  });
  queue->async([&] { ran.fetch_add(1); });
  queue->async([&] { finished.set_value(ran.load()); });
  gate.set_value();
  // A 1 shows that both tasks ran, in order, after the queue object was destroyed by the task
  // before them.
  EXPECT_EQ(finished.get_future().get(), 1);
  EXPECT_EQ(queue, nullptr);
}

TEST(SerialQueueTest, MainThreadIsTheEnvironmentsLoopThread) {
  testing_support::TestEnvironment env;
  EXPECT_TRUE(isMainThread());
  SerialQueue queue("test.main");
  // Starts as the wrong answer, so a task that never ran would fail the check.
  bool onQueue = true;
  queue.sync([&] { onQueue = isMainThread(); });
  EXPECT_FALSE(onQueue);
  bool onThread = true;
  std::thread([&] { onThread = isMainThread(); }).join();
  EXPECT_FALSE(onThread);
}

TEST(SerialQueueTest, NoEnvironmentMeansNoMainThread) {
  // An environment left behind by another test would make the next check meaningless, so stop
  // here.
  ASSERT_EQ(Environment::current(), nullptr);
  EXPECT_FALSE(isMainThread());
}

}  // namespace
}  // namespace platform
