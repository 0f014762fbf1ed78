/*
 * Works out the network path on Linux from the interface list, the device folders under sysfs and
 * the default routes in /proc, and keeps it current. While started, a thread sleeps on a netlink
 * socket and a wake eventfd. Netlink messages are not interpreted: they only trigger a complete
 * new measurement, published if the path changed. One mutex puts starts and cancels in sequence, a
 * second guards the latest result.
 */
#include "platform/net/path_monitor_linux.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace platform {

std::unique_ptr<PathMonitor> PathMonitor::create(Environment&) { return std::make_unique<LinuxPathMonitor>(); }

namespace linux_net {
namespace {

// Splits at runs of blanks and tabs, without empty fields. The views point into `line`, so its
// text must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// A last line without a newline is still passed on; a newline at the very end adds no empty line.
template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    fn(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The whole text must be hex and fit 32 bits: "00000400" gives 1024, while nine digits or a stray
// letter give nothing.
std::optional<std::uint32_t> hex32(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A reject route exists to refuse traffic, so it must not count as a way out.
bool routeIsLive(std::uint32_t flags) { return (flags & RTF_UP) && !(flags & RTF_REJECT); }

// Read as a stream to the end, because files under /proc report no useful size. An unreadable file
// gives empty text, which the parsers take as no routes or no type.
std::string readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool isRoutable(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    std::uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    bool linkLocal = (ip >> 16) == 0xA9FE;  // 169.254/16
    bool loopback = (ip >> 24) == 127;
    return ip != 0 && !linkLocal && !loopback;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // The mask keeps the top two bits of the second byte, so fe80 through febf all match.
    bool linkLocal = ip.s6_addr[0] == 0xFE && (ip.s6_addr[1] & 0xC0) == 0x80;  // fe80::/10
    return !linkLocal && !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_UNSPECIFIED(&ip);
  }
  return false;
}

}  // namespace

// The order decides: a modem is recognised before the Wi-Fi and wired checks can claim it. Wired
// needs a device folder and no DEVTYPE, so virtual interfaces without a device end up as other.
InterfaceKind classifyInterface(const InterfaceFacts& facts) {
  if (facts.loopback) return InterfaceKind::loopback;
  if (facts.devType == "wwan" || facts.name.rfind("wwan", 0) == 0) return InterfaceKind::cellular;
  if (facts.wireless || facts.devType == "wlan") return InterfaceKind::wifi;
  if (facts.arpType == 1 && facts.hasDevice && facts.devType.empty()) return InterfaceKind::wired;
  return InterfaceKind::other;
}

// Gives the value after "DEVTYPE=" (8 characters), or empty text when no line has it.
std::string parseDevType(std::string_view uevent) {
  std::string found;
  forEachLine(uevent, [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.rfind("DEVTYPE=", 0) == 0) found = std::string(line.substr(8));
  });
  return found;
}

std::vector<DefaultRoute> parseIpv4DefaultRoutes(std::string_view text) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT (hex words)
  std::vector<DefaultRoute> routes;
  forEachLine(text, [&](std::string_view line) {
    auto f = fields(line);
    if (f.size() < 8) return;
    // The heading line drops out here, as "Destination" is no hex word of at most 8 digits. A row
    // "wlan0 00000000 0101A8C0 0003 0 0 600 00000000" gives wlan0 with metric 600.
    auto destination = hex32(f[1]);
    auto flags = hex32(f[3]);
    auto mask = hex32(f[7]);
    std::uint32_t metric = 0;
    // The metric is decimal in this table, unlike the addresses and flags, and unlike the IPv6
    // table.
    auto [end, ec] = std::from_chars(f[6].data(), f[6].data() + f[6].size(), metric, 10);
    if (!destination || !flags || !mask || ec != std::errc() || end != f[6].data() + f[6].size()) return;
    if (*destination == 0 && *mask == 0 && routeIsLive(*flags)) routes.push_back({std::string(f[0]), metric});
  });
  return routes;
}

std::vector<DefaultRoute> parseIpv6DefaultRoutes(std::string_view text) {
  // destination prefix-length source source-length next-hop metric refcnt use flags iface
  std::vector<DefaultRoute> routes;
  forEachLine(text, [&](std::string_view line) {
    auto f = fields(line);
    if (f.size() < 10 || f[0].size() != 32) return;
    auto prefix = hex32(f[1]);
    auto metric = hex32(f[5]);
    auto flags = hex32(f[8]);
    if (!prefix || !metric || !flags) return;
    // The address has 32 digits, too long for hex32(), so it is compared digit by digit with zero.
    bool anyDestination = std::all_of(f[0].begin(), f[0].end(), [](char c) { return c == '0'; });
    if (anyDestination && *prefix == 0 && routeIsLive(*flags)) routes.push_back({std::string(f[9]), *metric});
  });
  return routes;
}

// Picks the interfaces that carry traffic: for IPv4 and IPv6 separately, the usable default routes
// with the lowest metric. With eth0 at 100 and wlan0 at 600 the path is wired; with eth0 down it
// is Wi-Fi. If the families use different interfaces, both kinds are set.
NetworkPath evaluatePath(const std::vector<InterfaceFacts>& interfaces,
                         const std::vector<DefaultRoute>& ipv4Defaults,
                         const std::vector<DefaultRoute>& ipv6Defaults) {
  auto usable = [&](std::string_view name) -> const InterfaceFacts* {
    for (const auto& facts : interfaces)
      if (facts.name == name) return (facts.up && classifyInterface(facts) != InterfaceKind::loopback) ? &facts : nullptr;
    return nullptr;
  };

  // Pointers into `interfaces`, so one that serves both families is held once.
  std::set<const InterfaceFacts*> chosen;
  for (const auto* routes : {&ipv4Defaults, &ipv6Defaults}) {
    std::optional<std::uint32_t> best;
    for (const auto& route : *routes)
      if (usable(route.interface) && (!best || route.metric < *best)) best = route.metric;
    for (const auto& route : *routes)
      if (best && route.metric == *best) chosen.insert(usable(route.interface));
  }
  // A down interface can share the best metric; its route put a null in the set.
  chosen.erase(nullptr);
  // Without a usable default route, an interface that is up with a routable address still counts
  // as a network.
  if (chosen.empty()) {
    for (const auto& facts : interfaces)
      if (facts.hasRoutableAddress && usable(facts.name)) chosen.insert(&facts);
  }
  if (chosen.empty()) return NetworkPath::none();

  NetworkPath path;
  path.status = NetworkPath::Status::satisfied;
  for (const auto* facts : chosen) {
    switch (classifyInterface(*facts)) {
      case InterfaceKind::wifi: path.usesWifi = true; break;
      case InterfaceKind::cellular: path.usesCellular = true; break;
      case InterfaceKind::wired: path.usesWired = true; break;
      case InterfaceKind::other: path.usesOther = true; break;
      case InterfaceKind::loopback: break;
    }
  }
  path.isExpensive = path.usesCellular;
  return path;
}

// getifaddrs() lists an interface once per address, so entries are merged by name: a single
// routable address is enough. If the call fails the list is empty, and the path becomes
// unsatisfied.
std::vector<InterfaceFacts> readInterfaces(const std::filesystem::path& sysClassNet) {
  std::map<std::string, InterfaceFacts> byName;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_name) continue;
      InterfaceFacts& facts = byName[entry->ifa_name];
      facts.name = entry->ifa_name;
      facts.loopback = facts.loopback || (entry->ifa_flags & IFF_LOOPBACK);
      // Up alone means enabled; running adds that the link is operational, so an unplugged cable
      // does not count.
      facts.up = facts.up || ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING));
      if (entry->ifa_addr && isRoutable(entry->ifa_addr)) facts.hasRoutableAddress = true;
    }
    freeifaddrs(list);
  }
  std::vector<InterfaceFacts> out;
  for (auto& [name, facts] : byName) {
    std::filesystem::path dir = sysClassNet / name;
    facts.wireless = pathExists(dir / "wireless") || pathExists(dir / "phy80211");
    facts.devType = parseDevType(readSmallFile(dir / "uevent"));
    std::string type = readSmallFile(dir / "type");
    int arpType = -1;
    // Parsing stops at the newline after the number; on failure arpType keeps its default.
    if (std::from_chars(type.data(), type.data() + type.size(), arpType).ec == std::errc()) facts.arpType = arpType;
    facts.hasDevice = pathExists(dir / "device");
    out.push_back(std::move(facts));
  }
  return out;
}

NetworkPath measurePath() {
  return evaluatePath(readInterfaces(), parseIpv4DefaultRoutes(readSmallFile("/proc/net/route")),
                      parseIpv6DefaultRoutes(readSmallFile("/proc/net/ipv6_route")));
}

}  // namespace linux_net

namespace {

// Without netlink, how often the path is measured again.
constexpr int kRecheckMs = 5000;

// Joins the groups for link, address and route changes of both IP versions. A return of -1 makes
// watch() measure on a timer instead.
int openRouteSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LinuxPathMonitor::LinuxPathMonitor() = default;

// The thread uses `this`, so it must be joined before the members go.
LinuxPathMonitor::~LinuxPathMonitor() { cancel(); }

// The watching thread's descriptors, closed when both the thread and the monitor let go.
struct LinuxPathMonitor::WatchFds {
  int netlink = -1;
  int wake = -1;
  ~WatchFds() {
    if (netlink >= 0) ::close(netlink);
    if (wake >= 0) ::close(wake);
  }
};

// The old thread is gone before the new handler is opened, so its last measurement cannot reach
// that handler.
void LinuxPathMonitor::startWatching(PathUpdateHandler onUpdate, TaskPoster post) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_);
  updates_.close();
  stopThread();
  // Subscribe before measuring, so a change right after the measurement is not missed.
  auto fds = std::make_shared<WatchFds>();
  fds->netlink = openRouteSocket();
  fds->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  updates_.open(std::move(onUpdate), std::move(post));
  if (fds->wake < 0) {
    // No way to stop a thread: keep one measurement, taken here.
    NetworkPath path = linux_net::measurePath();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_ = path;
      measured_ = true;
      running_ = true;
    }
    updates_.publish(path, /*evenIfUnchanged=*/true);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Until the thread has measured, currentPath() takes its own measurement and does not return
    // an earlier run's path.
    measured_ = false;
    running_ = true;
  }
  // The first measurement (interfaces, routes, the device folders) is taken on the
  // watching thread, so the caller goes on at once; it is published like every later one.
  fds_ = fds;
  thread_ = std::thread([this, fds] {
    publishMeasurement(/*evenIfUnchanged=*/true);
    watch(*fds);
  });
}

void LinuxPathMonitor::cancel() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_);
  // Closed before the join, so a measurement finishing meanwhile is not delivered. mutex_ is taken
  // only after the join, because the thread needs it to finish publishMeasurement() and would
  // otherwise never end.
  updates_.close();
  stopThread();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  measured_ = false;
}

// Writing 1 to the eventfd ends the poll in watch(). With no thread, as before a start or when no
// eventfd could be made, there is nothing to do.
void LinuxPathMonitor::stopThread() {
  if (!thread_.joinable()) return;
  std::uint64_t one = 1;
  (void)!::write(fds_->wake, &one, sizeof one);
  thread_.join();
  fds_.reset();
}

NetworkPath LinuxPathMonitor::currentPath() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ && measured_) return latest_;
  }
  // Not watching, or the watching thread's first measurement is still under way.
  return linux_net::measurePath();
}

void LinuxPathMonitor::publishMeasurement(bool evenIfUnchanged) {
  NetworkPath path = linux_net::measurePath();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before publishing, so a handler that calls currentPath() does not see an older path
    // than the one it was given.
    latest_ = path;
    measured_ = true;
  }
  updates_.publish(path, evenIfUnchanged);
}

// Runs until the wake descriptor fires. With a netlink socket it sleeps without limit; without one
// it measures every 5 seconds.
void LinuxPathMonitor::watch(WatchFds& watched) {
  pollfd fds[2] = {{watched.netlink, POLLIN, 0}, {watched.wake, POLLIN, 0}};
  char buffer[8192];
  for (;;) {
    int ready = ::poll(fds, 2, fds[0].fd >= 0 ? -1 : kRecheckMs);
    if (ready < 0 && errno == EINTR) continue;
    // The wake is tested before the socket, so a stream of network changes cannot delay a stop.
    if (ready < 0 || fds[1].revents != 0) break;
    if (ready == 0) {
      publishMeasurement(/*evenIfUnchanged=*/false);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      // One measurement per burst: drain what is queued first. An overflow (ENOBUFS) lost
      // messages, which a fresh measurement makes up for.
      for (;;) {
        ssize_t got = ::recv(fds[0].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // The content is ignored, so a message cut off by the buffer loses nothing. The loop ends
        // when the queue is empty.
        if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
        break;
      }
      publishMeasurement(/*evenIfUnchanged=*/false);
    } else if (fds[0].revents != 0) {
      // poll() skips negative descriptors, and the next round picks the timed wait because of the
      // -1.
      fds[0].fd = -1;  // the socket broke: fall back to measuring now and then
    }
  }
}

}  // namespace platform
