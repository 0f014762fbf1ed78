/*
 * Builds the ready-made paths and their text, and delivers path updates for the backends. Both
 * start() overloads wrap their loop or queue in a poster and hand it to the backend's
 * startWatching(). PathUpdates gives each opening a generation number, and a queued update runs
 * its handler only while that number is current, which is how closing or reopening silences
 * updates already queued.
 */
#include "platform/net/path_monitor.h"

#include <atomic>
#include <ostream>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"

namespace platform {
namespace {

NetworkPath satisfiedVia(bool NetworkPath::*kind) {
  NetworkPath path;
  path.status = NetworkPath::Status::satisfied;
  path.*kind = true;
  // Follows from the kind just set: cellular() comes out expensive, wired() does not.
  path.isExpensive = path.usesCellular;
  return path;
}

}  // namespace

NetworkPath NetworkPath::wifi() { return satisfiedVia(&NetworkPath::usesWifi); }
NetworkPath NetworkPath::cellular() { return satisfiedVia(&NetworkPath::usesCellular); }
NetworkPath NetworkPath::wired() { return satisfiedVia(&NetworkPath::usesWired); }
NetworkPath NetworkPath::other() { return satisfiedVia(&NetworkPath::usesOther); }
NetworkPath NetworkPath::none() { return NetworkPath{}; }

std::string toString(const NetworkPath& path) {
  std::string text;
  switch (path.status) {
    case NetworkPath::Status::satisfied: text = "satisfied"; break;
    case NetworkPath::Status::unsatisfied: text = "unsatisfied"; break;
    case NetworkPath::Status::requiresConnection: text = "requiresConnection"; break;
  }
  if (path.usesWifi) text += " wifi";
  if (path.usesCellular) text += " cellular";
  if (path.usesWired) text += " wired";
  if (path.usesOther) text += " other";
  if (path.isExpensive) text += " expensive";
  return text;
}

void PrintTo(const NetworkPath& path, std::ostream* out) { *out << toString(path); }

void PathMonitor::start(PathUpdateHandler onUpdate, RunLoop& loop) {
  startWatching(std::move(onUpdate), [&loop](std::function<void()> task) { loop.async(std::move(task)); });
}

void PathMonitor::start(PathUpdateHandler onUpdate, SerialQueue& queue) {
  startWatching(std::move(onUpdate), [&queue](std::function<void()> task) { queue.async(std::move(task)); });
}

// Shared with queued updates, which may run after the monitor is gone.
struct PathUpdates::Generation {
  // Atomic because queued updates read it without the mutex. A first open makes it 1, a close 2,
  // the next open 3.
  std::atomic<std::uint64_t> value{0};
};

PathUpdates::PathUpdates() : generation_(std::make_shared<Generation>()) {}

// Raising the number here supersedes an earlier opening even without a close() between.
void PathUpdates::open(PathUpdateHandler onUpdate, TaskPoster post) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = generation_->value.fetch_add(1) + 1;
  open_ = true;
  // Shared, so an update in the queue keeps its handler alive after close() has let go of it.
  handler_ = std::make_shared<const PathUpdateHandler>(std::move(onUpdate));
  post_ = std::move(post);
  last_.reset();
}

void PathUpdates::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return;
  generation_->value.fetch_add(1);
  open_ = false;
  handler_.reset();
  post_ = nullptr;
  last_.reset();
}

bool PathUpdates::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void PathUpdates::publish(const NetworkPath& path, bool evenIfUnchanged) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !post_) return;
  // last_ is empty after open(), so the first path always goes out. Wi-Fi, Wi-Fi, cellular then
  // posts two updates.
  if (!evenIfUnchanged && last_ == path) return;
  last_ = path;
  // Posting under the lock keeps updates in publishing order; posters only queue.
  post_([generation = generation_, expected = current_, handler = handler_, path] {
    // Runs without the mutex, so the handler may itself cancel or restart the monitor.
    if (generation->value.load() == expected && *handler) (*handler)(path);
  });
}

}  // namespace platform
