#pragma once
// The network path monitor: whether the device has a usable network, and over which kind
// of interface (Wi-Fi, cellular, wired, other). Updates go to one handler on the queue the
// caller names: once soon after start(), then at every change, never after cancel().

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class Environment;
class RunLoop;
class SerialQueue;

struct NetworkPath {
  enum class Status {
    satisfied,           // a usable network
    unsatisfied,         // none (no interface up but the loopback)
    requiresConnection,  // usable once a connection is brought up (never seen on Linux)
  };

  Status status = Status::unsatisfied;
  // The kinds of interface the path goes over (several at once when routes share).
  bool usesWifi = false;
  bool usesCellular = false;
  bool usesWired = false;
  bool usesOther = false;
  // Traffic may cost money (a cellular interface).
  bool isExpensive = false;

  bool isSatisfied() const { return status == Status::satisfied; }
  bool operator==(const NetworkPath&) const = default;

  // Ready-made paths, for tests and doubles.
  static NetworkPath wifi();
  static NetworkPath cellular();
  static NetworkPath wired();
  static NetworkPath other();
  static NetworkPath none();
};

// "satisfied wifi", "unsatisfied", "satisfied cellular expensive": for logs and test output.
std::string toString(const NetworkPath& path);
void PrintTo(const NetworkPath& path, std::ostream* out);

using PathUpdateHandler = std::function<void(const NetworkPath&)>;
// Hands a task to the queue that updates run on. It must queue the task, never run it
// inline (the monitor may be holding a lock of its own while it posts).
using TaskPoster = std::function<void(std::function<void()>)>;

class PathMonitor {
 public:
  virtual ~PathMonitor() = default;

  // Starts watching; onUpdate runs on the given loop or queue, first with the current path
  // and then with each changed one. Starting a running monitor restarts it: the earlier
  // handler gets nothing more. The loop or queue must outlive the watching.
  void start(PathUpdateHandler onUpdate, RunLoop& loop);
  void start(PathUpdateHandler onUpdate, SerialQueue& queue);
  void start(PathUpdateHandler onUpdate, TaskPoster post) { startWatching(std::move(onUpdate), std::move(post)); }

  // Stops watching. Called on the updates' own queue (from the handler too), no update
  // runs after it returns, even one already queued. Harmless when not running.
  virtual void cancel() = 0;

  // The latest path seen while running; measured afresh when not running. Any thread.
  virtual NetworkPath currentPath() const = 0;

  // The process's monitor: the Linux backend (LinuxPathMonitor).
  static std::unique_ptr<PathMonitor> create(Environment& env);

 protected:
  virtual void startWatching(PathUpdateHandler onUpdate, TaskPoster post) = 0;
};

// For backends: delivers published paths to the started handler through its poster, in
// publishing order, and drops everything queued by an earlier start once it is closed.
// Thread-safe.
class PathUpdates {
 public:
  PathUpdates();
  void open(PathUpdateHandler onUpdate, TaskPoster post);
  void close();
  bool isOpen() const;
  // Posts the path to the handler while open; unless `evenIfUnchanged`, only when it differs
  // from the last one posted since open().
  void publish(const NetworkPath& path, bool evenIfUnchanged);

 private:
  struct Generation;
  mutable std::mutex mutex_;
  std::shared_ptr<Generation> generation_;
  std::uint64_t current_ = 0;
  bool open_ = false;
  std::shared_ptr<const PathUpdateHandler> handler_;
  TaskPoster post_;
  std::optional<NetworkPath> last_;
};

}  // namespace platform
