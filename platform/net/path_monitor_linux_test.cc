/*
 * Checks the Linux path monitor at two levels: the pure linux_net functions on invented facts and
 * route tables, then the live monitor on the machine and in a private network namespace. Small
 * builders make InterfaceFacts that differ from a plain Ethernet port in a few fields, so a
 * failing row points at the rule those fields feed. The live tests start a monitor, wait for
 * updates to reach a loop or queue, compare them with a direct measurement or a known link state,
 * and then cancel. After the cancel they count updates again to see that none arrive.
 */
#include "platform/net/path_monitor_linux.h"

#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using namespace linux_net;

// Base for most other builders. With devType empty and both wireless and loopback false, these
// facts meet the wired rule, so a derived builder only has to change what moves an interface to
// another kind.
InterfaceFacts ethernet(std::string name, bool up = true) {
  InterfaceFacts facts;
  facts.name = std::move(name);
  facts.up = up;
  facts.hasRoutableAddress = true;
  facts.arpType = 1;
  facts.hasDevice = true;
  return facts;
}
InterfaceFacts wlan(std::string name) {
  InterfaceFacts facts = ethernet(std::move(name));
  facts.devType = "wlan";
  facts.wireless = true;
  return facts;
}
// devType stays empty, so the name is the only sign of a cellular link here: callers must pass one
// that starts with wwan. The modem case covers the other route, DEVTYPE=wwan under an unrelated
// name.
InterfaceFacts wwan(std::string name) {
  InterfaceFacts facts = ethernet(std::move(name));
  facts.arpType = 65534;  // raw IP
  return facts;
}
// Keeps the Ethernet arpType and drops only the backing device, which is what separates a veth or
// bridge from a wired port.
InterfaceFacts virtualEther(std::string name, std::string devType = "") {
  InterfaceFacts facts = ethernet(std::move(name));
  facts.hasDevice = false;
  facts.devType = std::move(devType);
  return facts;
}
// Marked up, so when a path leaves it out the reason is not that the interface is down.
InterfaceFacts loopback() {
  InterfaceFacts facts;
  facts.name = "lo";
  facts.loopback = true;
  facts.up = true;
  facts.arpType = 772;
  return facts;
}

TEST(LinuxPathRules, InterfacesAreClassifiedFromTheirSysfsFacts) {
  // Wireless without a DEVTYPE, whereas wlan() sets both signs; this shows that the wireless flag
  // is enough by itself.
  InterfaceFacts phy = ethernet("wlp2s0");
  phy.wireless = true;  // wireless/ or phy80211 present, no DEVTYPE
  InterfaceFacts modem = ethernet("usb0");
  modem.devType = "wwan";
  // Has the facts of a wired port and a name other than lo, so the flag must be tested before the
  // other facts and the name must not matter.
  InterfaceFacts loopbackByFlag = ethernet("weird");
  loopbackByFlag.loopback = true;
  InterfaceFacts tunnel = ethernet("tun0");
  tunnel.arpType = 65534;
  tunnel.hasDevice = false;

  const struct {
    InterfaceFacts facts;
    InterfaceKind kind;
  } cases[] = {
      {loopback(), InterfaceKind::loopback},
      {loopbackByFlag, InterfaceKind::loopback},
      {wlan("wlan0"), InterfaceKind::wifi},
      {phy, InterfaceKind::wifi},
      {wwan("wwan0"), InterfaceKind::cellular},
      {modem, InterfaceKind::cellular},
      {ethernet("eth0"), InterfaceKind::wired},
      {ethernet("enp3s0"), InterfaceKind::wired},
      {virtualEther("veth1a2b"), InterfaceKind::other},
      {virtualEther("docker0", "bridge"), InterfaceKind::other},
      {virtualEther("eth0.10", "vlan"), InterfaceKind::other},
      {tunnel, InterfaceKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyInterface(c.facts), c.kind) << c.facts.name;
}

TEST(LinuxPathRules, DevTypeComesFromTheUeventText) {
  EXPECT_EQ(parseDevType("DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=3\n"), "wlan");
  EXPECT_EQ(parseDevType("INTERFACE=wwan0\nDEVTYPE=wwan"), "wwan");
  EXPECT_EQ(parseDevType("INTERFACE=eth0\nIFINDEX=4\n"), "");
  // The key has to start its line; a plain substring search would find DEVTYPE= inside XDEVTYPE=
  // and return "no".
  EXPECT_EQ(parseDevType("XDEVTYPE=no\n"), "");
  EXPECT_EQ(parseDevType(""), "");
}

TEST(LinuxPathRules, Ipv4DefaultRoutesAreTheLiveZeroSlashZeroOnes) {
  // Each rejected row breaks a different condition. The tun0 row has the lowest nonzero metric
  // among the well-formed defaults, 5, so letting it through would change which route is best.
  // Metrics in this table are decimal: 100 and 600 are read as they stand.
  const char* table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"    // a subnet, not a default
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0000\t0\t0\t5\t00000000\t0\t0\t0\n"    // not up
      "lo\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"      // reject route
      "eth1\t00000000\t0101A8C0\tzz\t0\t0\t1\t00000000\t0\t0\t0\n"      // malformed flags
      "short line\n"
      "\n";
  EXPECT_EQ(parseIpv4DefaultRoutes(table),
            (std::vector<DefaultRoute>{{"eth0", 100}, {"wlan0", 600}}));
  EXPECT_TRUE(parseIpv4DefaultRoutes("").empty());
}

TEST(LinuxPathRules, Ipv6DefaultRoutesSkipTheLoopbackRejectRoute) {
  // The second field is the prefix length in hex, so the first row, with 40, is a 64-bit subnet
  // and not a default. Metrics are hex here too, unlike in the IPv4 table: 00000400 is 1024 and
  // 00000064 is 100. The result keeps the order of the rows and is not sorted by metric.
  const char* table =
      "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000064 00000002 00000000 00000003    wwan0\n"
      "0000 00 broken\n";
  EXPECT_EQ(parseIpv6DefaultRoutes(table),
            (std::vector<DefaultRoute>{{"eth0", 0x400}, {"wwan0", 0x64}}));
}

TEST(LinuxPathRules, ThePathFollowsTheBestDefaultRouteAndFallsBackToLocalNetworks) {
  // Up and wired but without a routable address, so it separates the local network fallback from a
  // mere check that a link is up.
  InterfaceFacts linkLocalOnly = ethernet("eth0");
  linkLocalOnly.hasRoutableAddress = false;
  NetworkPath wiredAndWifi = NetworkPath::wired();
  wiredAndWifi.usesWifi = true;

  // Interfaces that cannot be used drop out before metrics are compared: with eth0 down at 100 and
  // wlan0 up at 600, the path is Wi-Fi. Metrics are compared within one family only, so an IPv6
  // route at 1024 still adds Wi-Fi beside an IPv4 route at 100.
  const struct {
    const char* name;
    std::vector<InterfaceFacts> interfaces;
    std::vector<DefaultRoute> v4, v6;
    NetworkPath expected;
  } cases[] = {
      {"nothing at all", {}, {}, {}, NetworkPath::none()},
      {"loopback alone", {loopback()}, {}, {}, NetworkPath::none()},
      {"loopback alone, even with a route on it", {loopback()}, {{"lo", 0}}, {}, NetworkPath::none()},
      {"wi-fi default", {loopback(), wlan("wlan0")}, {{"wlan0", 600}}, {}, NetworkPath::wifi()},
      {"cellular default", {wwan("wwan0")}, {{"wwan0", 700}}, {}, NetworkPath::cellular()},
      {"only the routed interface counts", {ethernet("eth0"), wlan("wlan0")}, {{"eth0", 100}}, {}, NetworkPath::wired()},
      {"lowest metric wins", {ethernet("eth0"), wlan("wlan0")}, {{"wlan0", 600}, {"eth0", 100}}, {}, NetworkPath::wired()},
      {"equal metrics share", {ethernet("eth0"), wlan("wlan0")}, {{"wlan0", 100}, {"eth0", 100}}, {}, wiredAndWifi},
      {"each family has its best", {ethernet("eth0"), wlan("wlan0")}, {{"eth0", 100}}, {{"wlan0", 1024}}, wiredAndWifi},
      {"ipv6 only", {wlan("wlan0")}, {}, {{"wlan0", 1024}}, NetworkPath::wifi()},
      {"route over a down interface", {ethernet("eth0", false), wlan("wlan0")}, {{"eth0", 100}, {"wlan0", 600}}, {}, NetworkPath::wifi()},
      {"route over an unknown interface", {wlan("wlan0")}, {{"ghost0", 1}}, {}, NetworkPath::wifi()},
      {"container veth", {loopback(), virtualEther("eth0")}, {{"eth0", 0}}, {}, NetworkPath::other()},
      {"no default route, LAN address", {loopback(), ethernet("eth0")}, {}, {}, NetworkPath::wired()},
      {"no default route, link-local only", {loopback(), linkLocalOnly}, {}, {}, NetworkPath::none()},
      {"no default route, interface down", {loopback(), ethernet("eth0", false)}, {}, {}, NetworkPath::none()},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluatePath(c.interfaces, c.v4, c.v6), c.expected) << c.name;
}

TEST(LinuxPathMonitor, ReportsThisMachinesPathOnTheMainLoop) {
  testing_support::TestEnvironment env;
  PathMonitor& monitor = env->shared<PathMonitor>();
  ASSERT_NE(dynamic_cast<LinuxPathMonitor*>(&monitor), nullptr);

  std::vector<NetworkPath> seen;
  // Can only turn from true to false, so one update delivered off the main loop is remembered
  // until the check below.
  bool onMainLoop = true;
  monitor.start(
      [&](const NetworkPath& path) {
        seen.push_back(path);
        onMainLoop = onMainLoop && env->mainLoop().isCurrent();
      },
      env->mainLoop());
  // The first measurement is taken on the watching thread and posted from there.
  ASSERT_TRUE(env->mainLoop().runUntil([&] { return !seen.empty(); }, 10.0));
  env->mainLoop().runUntilIdle();
  EXPECT_TRUE(onMainLoop);
  EXPECT_EQ(seen.front(), monitor.currentPath());
  // The machine's own facts, read the same way, agree (unless the network changed just now).
  EXPECT_EQ(seen.back(), measurePath());
  std::cout << "this machine: " << toString(seen.back()) << "\n";

  monitor.cancel();
  // Taken after cancel; the loop is then drained, so an update still waiting there would raise the
  // size.
  std::size_t count = seen.size();
  env->mainLoop().runUntilIdle();
  EXPECT_EQ(seen.size(), count);
  EXPECT_EQ(monitor.currentPath(), measurePath());
}

TEST(LinuxPathMonitor, ReadsInterfacesIncludingTheLoopback) {
  auto interfaces = readInterfaces();
  auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const InterfaceFacts& f) { return f.name == "lo"; });
  // Must be fatal, since the iterator is dereferenced next.
  ASSERT_NE(lo, interfaces.end());
  EXPECT_EQ(classifyInterface(*lo), InterfaceKind::loopback);
  EXPECT_FALSE(lo->hasRoutableAddress) << "127.0.0.1 and ::1 reach nothing beyond this machine";
}

// Real netlink events: a thread moves into a network namespace of its own (only it and
// the threads and commands it starts live there), where the test can bring links up and
// down without touching the machine. Skipped where namespaces or ip(8) are not allowed.
TEST(LinuxPathMonitor, FollowsLinkChangesReportedByNetlink) {
  std::string ip;
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (std::filesystem::exists(candidate)) ip = candidate;
  if (ip.empty()) GTEST_SKIP() << "no ip(8) here";

  // GTEST_SKIP only returns from the function it stands in, which inside the thread would be the
  // lambda. The reason is therefore carried out in this string and raised after the join.
  std::string skipped;
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = "no private network namespace allowed";
      return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NetworkPath> seen;
    // Looks at the newest path under the lock before sleeping, so an update that came before the
    // call still counts. Returns false after ten seconds without a match.
    auto waitFor = [&](auto done) {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty() && done(seen.back()); });
    };
    // The monitor's queue appends while the test reads: every read takes the lock.
    auto seenSoFar = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return seen;
    };
    // Declared after the mutex, condition variable and vector that the handler uses, and before
    // the monitor. Destruction runs in reverse, so on an early return the monitor stops first,
    // while its queue and the captured state still exist.
    SerialQueue queue("test.netns-path");
    LinuxPathMonitor monitor;
    monitor.start(
        [&](const NetworkPath& path) {
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(path);
          changed.notify_all();
        },
        queue);
    // Accepts any path; it makes sure that front() below has an element. On failure only this
    // lambda returns, and the join still follows.
    ASSERT_TRUE(waitFor([](const NetworkPath&) { return true; }));
    EXPECT_EQ(seenSoFar().front(), NetworkPath::none()) << "a fresh namespace has only a loopback, and it is down";

    // A veth end has carrier only while its peer is up, so both ends are raised. The address is
    // set before gsv0 comes up, and the chain stops at the first command that fails.
    std::string up = ip + " link add gsv0 type veth peer name gsv1 && " + ip + " addr add 10.77.0.1/24 dev gsv0 && " +
                     ip + " link set gsv1 up && " + ip + " link set gsv0 up";
    if (std::system(up.c_str()) != 0) {
      skipped = "cannot make a veth pair here";
      monitor.cancel();
      return;
    }
    // Several netlink changes can each cause an update, so this waits for a satisfied path and not
    // for the next one.
    EXPECT_TRUE(waitFor([](const NetworkPath& path) { return path.isSatisfied(); }));
    EXPECT_EQ(monitor.currentPath(), NetworkPath::other()) << "a veth with a LAN address, no default route";

    EXPECT_EQ(std::system((ip + " link set gsv0 down").c_str()), 0);
    EXPECT_TRUE(waitFor([](const NetworkPath& path) { return !path.isSatisfied(); }));
    monitor.cancel();
    std::size_t count = seenSoFar().size();
    // This would make the path satisfied again, so a monitor that was still watching would have a
    // change to report.
    EXPECT_EQ(std::system((ip + " link set gsv0 up").c_str()), 0);
    // Waits its turn behind updates already on the queue, so they are counted in the next line.
    queue.sync([] {});
    EXPECT_EQ(seenSoFar().size(), count) << "nothing after cancel";
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace platform
