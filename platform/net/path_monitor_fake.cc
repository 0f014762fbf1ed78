/*
 * Keeps a path set by the test and sends it through PathUpdates, so queueing, restart and cancel
 * behave as in a real backend. Every setPath() and start publishes even an unchanged path.
 */
#include "platform/net/path_monitor_fake.h"

namespace platform {

FakePathMonitor::FakePathMonitor(NetworkPath initial) : path_(initial) {}

void FakePathMonitor::setPath(const NetworkPath& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
  }
  // Published after mutex_ is released, so it is never held together with the lock inside
  // PathUpdates.
  updates_.publish(path, /*evenIfUnchanged=*/true);
}

bool FakePathMonitor::isRunning() const { return updates_.isOpen(); }

int FakePathMonitor::startCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

void FakePathMonitor::cancel() { updates_.close(); }

NetworkPath FakePathMonitor::currentPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void FakePathMonitor::startWatching(PathUpdateHandler onUpdate, TaskPoster post) {
  NetworkPath path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    path = path_;
  }
  updates_.open(std::move(onUpdate), std::move(post));
  updates_.publish(path, /*evenIfUnchanged=*/true);
}

}  // namespace platform
