/*
 * Plays network paths into a simulated device and checks what the recorded type and the callback
 * make of them. A test sets a path, starts monitoring through the class-level calls and then runs
 * the main loop, because an update is delivered only there. The type is read back after each run,
 * so the order of setPath, startMonitoring and runUntilIdle decides what is seen.
 */
#include "sdk/net/network_status.h"

#include <gtest/gtest.h>

#include "platform/net/path_monitor.h"
#include "sdk/net/device_record.h"
#include "sdk/net/device_test_fixture.h"

namespace sdk {
namespace {

using platform::NetworkPath;
using testing::DeviceWorld;
using testing::DeviceWorldOptions;

DeviceWorldOptions startingWith(NetworkPath path) {
  DeviceWorldOptions options;
  options.path = path;
  return options;
}

TEST(NetworkStatusTest, MonitoringStopsAtTheFirstUsablePathAndKeepsItsType) {
  DeviceWorld w(startingWith(NetworkPath::none()));
  std::vector<bool> reports;
  NetworkStatus::startMonitoring([&](bool available) { reports.push_back(available); });
  EXPECT_TRUE(reports.empty()) << "updates arrive on the main queue";
  w.loop().runUntilIdle();
  EXPECT_EQ(reports, std::vector<bool>{false});
  EXPECT_EQ(NetworkStatus::currentType(), "none");
  EXPECT_FALSE(NetworkStatus::isAvailable());

  w.monitor().setPath(NetworkPath::cellular());
  w.loop().runUntilIdle();
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
  EXPECT_EQ(NetworkStatus::currentType(), "cellular");
  EXPECT_FALSE(w.monitor().isRunning());

  // The network goes away: nobody is told, and the last type stays.
  w.monitor().setPath(NetworkPath::none());
  // The monitor was cancelled at the cellular path, so even this usable path goes unseen; a
  // running one would have changed the type to "wifi".
  w.monitor().setPath(NetworkPath::wifi());
  w.loop().runUntilIdle();
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(NetworkStatus::currentType(), "cellular");
  EXPECT_TRUE(NetworkStatus::isAvailable());
  EXPECT_EQ(w.state().deviceRecord()->networkType(), "cellular");
}

TEST(NetworkStatusTest, TypeOfEachUsablePath) {
  NetworkPath both = NetworkPath::wifi();
  // With both flags set the answer is "wifi", because onPath() tests usesWifi before usesCellular.
  both.usesCellular = true;
  const std::pair<NetworkPath, const char*> cases[] = {
      {NetworkPath::wifi(), "wifi"},   {NetworkPath::cellular(), "cellular"}, {NetworkPath::wired(), "other"},
      {NetworkPath::other(), "other"}, {both, "wifi"},
  };
  for (const auto& [path, type] : cases) {
    // A new world for each case, since a type recorded by the previous case would otherwise still
    // be there.
    DeviceWorld w(startingWith(path));
    NetworkStatus::startMonitoring({});
    w.loop().runUntilIdle();
    EXPECT_EQ(NetworkStatus::currentType(), type) << platform::toString(path);
  }
}

TEST(NetworkStatusTest, StartingAgainReplacesTheCallbackAndAnUnusablePathClearsTheType) {
  DeviceWorld w(startingWith(NetworkPath::wifi()));
  NetworkStatus::startMonitoring({});
  w.loop().runUntilIdle();
  ASSERT_EQ(NetworkStatus::currentType(), "wifi");

  // No monitor runs at this point, so "wifi" stays recorded until the next start delivers the
  // unusable path.
  w.monitor().setPath(NetworkPath::none());
  int first = 0, second = 0;
  NetworkStatus::startMonitoring([&](bool) { ++first; });
  // Comes before the loop has run, so the update bound by the previous start is still undelivered
  // and gets dropped.
  NetworkStatus::startMonitoring([&](bool available) {
    ++second;
    EXPECT_FALSE(available);
  });
  w.loop().runUntilIdle();
  EXPECT_EQ(first, 0) << "the earlier start gets nothing more";
  EXPECT_EQ(second, 1);
  EXPECT_EQ(NetworkStatus::currentType(), "none");
  // One start for the wifi path and two for the unusable one.
  EXPECT_EQ(w.monitor().startCount(), 3);
  EXPECT_TRUE(w.monitor().isRunning());
}

}  // namespace
}  // namespace sdk
