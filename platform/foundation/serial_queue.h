#pragma once
// A serial queue: one thread of its own that runs tasks one at a time in posting order,
// for work that blocks (files, sockets). Completions go back to the main queue through
// RunLoop::async.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

namespace detail {
struct SerialQueueState;
}

class SerialQueue {
 public:
  // Starts the thread, named after the label (its first 15 bytes, the system's limit).
  explicit SerialQueue(std::string label);
  // Drains: every task already queued (and what those queue in turn) runs before the
  // thread ends, so a logger's last lines are written; then joins. Destroyed from a task
  // of its own, it drains on its thread after that task and detaches instead of joining.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;

  // Queues a task; any thread. An empty function is ignored.
  void async(std::function<void()> task);
  // Runs a task on the calling thread, as this queue's task (isCurrent() is true inside),
  // when nothing of the queue is running or waiting; otherwise queues it like async. A
  // thread that already has the task in hand saves waking the queue's thread this way;
  // tasks still run one at a time and in order. Exceptions reach the caller.
  void runHereIfIdle(std::function<void()> task);
  // Runs a task on the queue and waits for it; runs it inline when called from the
  // queue's own thread (no deadlock). Exceptions thrown by the task reach the caller.
  // The caller's thread is blocked meanwhile: a task that waits for it (a sync onto the
  // main queue's work, say) never finishes.
  void sync(const std::function<void()>& task);
  // True when the calling thread runs a task of this queue: its own thread, or a caller
  // inside runHereIfIdle.
  bool isCurrent() const;

 private:
  std::shared_ptr<detail::SerialQueueState> state_;
};

// The label of the serial queue the calling thread runs, nullopt on any other thread.
std::optional<std::string> currentQueueLabel();
// The calling thread's system name (empty when it has none).
std::string currentThreadName();
// True when the caller runs on the current Environment's main run loop thread (see
// RunLoop::isCurrent); false when there is no environment.
bool isMainThread();

}  // namespace platform
