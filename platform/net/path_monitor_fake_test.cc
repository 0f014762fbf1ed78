/*
 * Runs the fake monitor on a test loop or a serial queue and checks what its handler receives
 * after start, change, cancel and restart. Updates only get queued, so the tests drain the loop or
 * queue before they look at the results. The last cases cover installing the fake as the
 * environment's shared monitor and the text of the ready-made paths.
 */
#include "platform/net/path_monitor_fake.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

class FakePathMonitorTest : public ::testing::Test {
 protected:
  RunLoop& loop() { return env->mainLoop(); }
  testing_support::TestEnvironment env;
  // Starts without a network, so a later satisfied path is a visible change. Declared after env,
  // so it is destroyed before the loop it posts to.
  FakePathMonitor monitor{NetworkPath::none()};
  std::vector<NetworkPath> seen;
};

TEST_F(FakePathMonitorTest, StartPostsTheCurrentPathThenEveryChange) {
  monitor.start([&](const NetworkPath& path) { seen.push_back(path); }, loop());
  EXPECT_TRUE(seen.empty()) << "updates arrive through the loop, never inline";
  loop().runUntilIdle();
  EXPECT_EQ(seen, std::vector<NetworkPath>{NetworkPath::none()});

  monitor.setPath(NetworkPath::cellular());
  // The same path twice on purpose: the fake posts every call, which gives three updates with the
  // first one.
  monitor.setPath(NetworkPath::cellular());
  loop().runUntilIdle();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[1].isSatisfied());
  EXPECT_TRUE(seen[1].usesCellular && seen[1].isExpensive);
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(monitor.currentPath(), NetworkPath::cellular());
}

TEST_F(FakePathMonitorTest, CancelFromTheHandlerDropsUpdatesAlreadyQueued) {
  // The way a caller stops at the first usable path.
  monitor.start(
      [&](const NetworkPath& path) {
        seen.push_back(path);
        if (path.isSatisfied()) monitor.cancel();
      },
      loop());
  monitor.setPath(NetworkPath::wifi());
  // Three updates are now queued: none, wifi, none. The second one cancels, so the third finds its
  // generation out of date and is dropped.
  monitor.setPath(NetworkPath::none());  // queued before the cancel runs
  loop().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<NetworkPath>{NetworkPath::none(), NetworkPath::wifi()}));
  EXPECT_FALSE(monitor.isRunning());

  monitor.setPath(NetworkPath::cellular());
  loop().runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(monitor.currentPath(), NetworkPath::cellular()) << "the path still changes while nobody watches";
}

TEST_F(FakePathMonitorTest, RestartingHandsUpdatesToTheNewHandlerOnly) {
  std::vector<NetworkPath> second;
  monitor.start([&](const NetworkPath& path) { seen.push_back(path); }, loop());
  monitor.start([&](const NetworkPath& path) { second.push_back(path); }, loop());
  monitor.setPath(NetworkPath::wired());
  loop().runUntilIdle();
  EXPECT_TRUE(seen.empty()) << "the first start's update was queued, then superseded";
  // The new start posts the current path (none) first, then the change to wired.
  EXPECT_EQ(second, (std::vector<NetworkPath>{NetworkPath::none(), NetworkPath::wired()}));
  EXPECT_EQ(monitor.startCount(), 2);

  monitor.cancel();
  // The second cancel must be harmless, and the start after it must deliver the current path
  // again.
  monitor.cancel();
  monitor.start([&](const NetworkPath& path) { seen.push_back(path); }, loop());
  loop().runUntilIdle();
  EXPECT_EQ(seen, std::vector<NetworkPath>{NetworkPath::wired()});
}

TEST_F(FakePathMonitorTest, UpdatesCanRunOnASerialQueue) {
  SerialQueue queue("test.path-updates");
  std::optional<std::string> label;
  std::optional<NetworkPath> path;
  monitor.start(
      [&](const NetworkPath& update) {
        label = currentQueueLabel();
        path = update;
      },
      queue);
  // The queue runs its tasks in order, so once this empty task is done the first update has run
  // and its results can be read here.
  queue.sync([] {});
  EXPECT_EQ(label, "test.path-updates");
  EXPECT_EQ(path, NetworkPath::none());
  // The queue ends with this test while the fixture's monitor lives a little longer, so watching
  // stops first.
  monitor.cancel();
}

TEST_F(FakePathMonitorTest, StandsInForTheSharedMonitor) {
  auto fake = std::make_unique<FakePathMonitor>();
  // Kept to compare addresses, since ownership moves away in the next line.
  FakePathMonitor* raw = fake.get();
  ASSERT_TRUE(env->install<PathMonitor>(std::move(fake)));
  EXPECT_EQ(&env->shared<PathMonitor>(), raw);
  EXPECT_EQ(env->shared<PathMonitor>().currentPath(), NetworkPath::wifi());
}

TEST(NetworkPath, ReadyMadePathsAndTheirText) {
  EXPECT_EQ(toString(NetworkPath::none()), "unsatisfied");
  EXPECT_EQ(toString(NetworkPath::wifi()), "satisfied wifi");
  EXPECT_EQ(toString(NetworkPath::cellular()), "satisfied cellular expensive");
  EXPECT_FALSE(NetworkPath::wired().isExpensive);
  EXPECT_NE(NetworkPath::wired(), NetworkPath::other());
}

}  // namespace
}  // namespace platform
