#pragma once
// The path monitor on Linux: reads the interfaces (getifaddrs and /sys/class/net) and the
// default routes (/proc/net/route, /proc/net/ipv6_route), and measures again whenever a
// netlink route socket reports a change of links, addresses or routes. The reading is
// split into pure functions below so the rules can be checked on made-up inputs.
//
// The rules:
// - Only interfaces that are up and running count; the loopback never does, so a machine
//   with the loopback alone is unsatisfied.
// - With default routes, the path goes over the interfaces of the best one (lowest metric,
//   per IP family); the flags name their kinds.
// - Without any default route, an interface that is up with a routable address (not
//   link-local) still reaches its local network (a LAN server, a development peer), so the
//   path is satisfied over those interfaces. Nothing checks that the internet answers:
//   "satisfied" means a usable route, as it does on the device.
// - Kinds: Wi-Fi when the interface has wireless extensions or a phy80211 link, or its
//   uevent says DEVTYPE=wlan; cellular for wwan* names or DEVTYPE=wwan; wired for an
//   Ethernet interface backed by a device with no DEVTYPE; anything else (bridges, veth,
//   tunnels, VPNs, ppp) is other. Cellular paths are expensive.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/path_monitor.h"

namespace platform {

namespace linux_net {

enum class InterfaceKind { loopback, wifi, cellular, wired, other };

// What the system says about one interface.
struct InterfaceFacts {
  std::string name;
  bool loopback = false;            // IFF_LOOPBACK
  bool up = false;                  // IFF_UP and IFF_RUNNING (administratively up, carrier)
  bool hasRoutableAddress = false;  // IPv4 outside 169.254/16, or IPv6 outside fe80::/10
  bool wireless = false;            // /sys/class/net/<if>/wireless or phy80211 exists
  std::string devType;              // DEVTYPE= of /sys/class/net/<if>/uevent, "" if none
  int arpType = -1;                 // /sys/class/net/<if>/type (1: Ethernet), -1 unknown
  bool hasDevice = false;           // /sys/class/net/<if>/device exists (real hardware)
};

struct DefaultRoute {
  std::string interface;
  std::uint32_t metric = 0;
  bool operator==(const DefaultRoute&) const = default;
};

InterfaceKind classifyInterface(const InterfaceFacts& facts);
// The DEVTYPE value of a uevent file's text ("" when absent).
std::string parseDevType(std::string_view uevent);
// Default routes that are up and not reject routes, from the text of /proc/net/route and
// /proc/net/ipv6_route; malformed lines are skipped.
std::vector<DefaultRoute> parseIpv4DefaultRoutes(std::string_view procNetRoute);
std::vector<DefaultRoute> parseIpv6DefaultRoutes(std::string_view procNetIpv6Route);
// The path these facts give, by the rules above.
NetworkPath evaluatePath(const std::vector<InterfaceFacts>& interfaces,
                         const std::vector<DefaultRoute>& ipv4Defaults,
                         const std::vector<DefaultRoute>& ipv6Defaults);

// Reads the facts of this machine (getifaddrs, sysfs under sysClassNet) and evaluates them.
std::vector<InterfaceFacts> readInterfaces(const std::filesystem::path& sysClassNet = "/sys/class/net");
NetworkPath measurePath();

}  // namespace linux_net

class LinuxPathMonitor final : public PathMonitor {
 public:
  LinuxPathMonitor();
  // Cancels and joins the watching thread.
  ~LinuxPathMonitor() override;
  LinuxPathMonitor(const LinuxPathMonitor&) = delete;
  LinuxPathMonitor& operator=(const LinuxPathMonitor&) = delete;

  void cancel() override;
  NetworkPath currentPath() const override;

 protected:
  // Subscribes to netlink, then measures and watches on a thread of its own: the first
  // update is published from there, and currentPath() measures on the caller's thread
  // until that first measurement is in. Where no netlink socket can be opened (a
  // locked-down sandbox), it measures again every few seconds; where no thread can be
  // stopped, it measures once on the calling thread.
  void startWatching(PathUpdateHandler onUpdate, TaskPoster post) override;

 private:
  struct WatchFds;
  void stopThread();
  void watch(WatchFds& fds);
  // Measures, keeps the result for currentPath() and publishes it.
  void publishMeasurement(bool evenIfUnchanged);

  PathUpdates updates_;
  mutable std::mutex mutex_;  // guards latest_, measured_, running_
  NetworkPath latest_;
  bool measured_ = false;  // latest_ holds a measurement of this start
  bool running_ = false;
  std::mutex lifecycle_;  // serialises start and cancel
  std::thread thread_;
  std::shared_ptr<WatchFds> fds_;
};

}  // namespace platform
