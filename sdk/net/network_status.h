#pragma once
// Watches the network path until it first becomes usable and records its type: "wifi",
// "cellular" or "other". Once a usable path was seen the monitor stops, so the recorded
// type stays for the process even if the network goes away later. One per environment
// (env.shared<NetworkStatus>(), over env.shared<platform::PathMonitor>()); the
// class-level operations work on the current environment's and do nothing (or answer
// "none") without one. Main thread: path updates arrive on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/weak_anchor.h"

namespace platform {
class Environment;
class PathMonitor;
struct NetworkPath;
}  // namespace platform

namespace sdk {

class NetworkStatus {
 public:
  using Callback = std::function<void(bool isAvailable)>;

  static std::unique_ptr<NetworkStatus> create(platform::Environment& env);
  explicit NetworkStatus(platform::Environment& env);
  ~NetworkStatus();
  NetworkStatus(const NetworkStatus&) = delete;
  NetworkStatus& operator=(const NetworkStatus&) = delete;

  // ---- class-level operations ----

  // Cancels a running monitor and starts a new one on the main queue. On every path
  // update: a usable path records its type and stops the monitor; an unusable one clears
  // the recorded type and monitoring goes on. After each update, callback(isAvailable()).
  static void startMonitoring(Callback callback);
  // A network type is recorded.
  static bool isAvailable();
  // The recorded type, or "none".
  static std::string currentType();

  // ---- instance operations behind them ----

  void start(Callback callback);
  bool available() const { return type_.has_value(); }
  std::string type() const;
  // The monitor is running (started and no usable path seen yet).
  bool isMonitoring() const { return monitoring_; }

 private:
  void onPath(const platform::NetworkPath& path);

  platform::Environment& env_;
  platform::PathMonitor& monitor_;
  std::optional<std::string> type_;
  Callback callback_;
  bool monitoring_ = false;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
