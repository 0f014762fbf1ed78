#pragma once
// A path monitor that tests drive: setPath() changes the network at once and, while the
// monitor is started, posts the new path to its handler.

#include <mutex>

#include "platform/net/path_monitor.h"

namespace platform {

class FakePathMonitor final : public PathMonitor {
 public:
  // Starts out on Wi-Fi, the common case, unless told otherwise.
  explicit FakePathMonitor(NetworkPath initial = NetworkPath::wifi());

  // Makes `path` the current one; while started, posts it to the handler (every call,
  // also when the path is unchanged). Any thread.
  void setPath(const NetworkPath& path);

  bool isRunning() const;
  // How many times start() was called.
  int startCount() const;

  void cancel() override;
  NetworkPath currentPath() const override;

 protected:
  // Posts the current path, like the real monitor's first measurement.
  void startWatching(PathUpdateHandler onUpdate, TaskPoster post) override;

 private:
  PathUpdates updates_;
  mutable std::mutex mutex_;
  NetworkPath path_;
  int starts_ = 0;
};

}  // namespace platform
