/*
 * Runs a queue's tasks one at a time in posting order, normally on a thread of its own. Posters
 * add to a deque under a mutex, and the thread takes from its front and runs each task unlocked,
 * so a task may post to its own queue. A shared running flag keeps that thread waiting while a
 * caller runs a task in place on an idle queue. A thread-local pointer marks the queue being
 * served, which lets sync() avoid waiting for itself.
 */
#include "platform/foundation/serial_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace platform {
namespace detail {

struct SerialQueueState {
  explicit SerialQueueState(std::string l) : label(std::move(l)) {}

  const std::string label;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  // A task is running: on the queue's thread, or lent to a caller (runHereIfIdle).
  bool running = false;
  bool closing = false;
  std::thread thread;
};

}  // namespace detail

namespace {

thread_local const detail::SerialQueueState* t_currentQueue = nullptr;

void runQueue(std::shared_ptr<detail::SerialQueueState> state) {
  // Linux limits a thread name to 15 characters and a terminator, and refuses longer ones.
  std::string name = state->label.substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  t_currentQueue = state.get();
  std::unique_lock<std::mutex> lock(state->mu);
  for (;;) {
    state->cv.wait(lock, [&] { return !state->running && (state->closing || !state->tasks.empty()); });
    if (state->tasks.empty()) break;  // closing and drained
    std::function<void()> task = std::move(state->tasks.front());
    state->tasks.pop_front();
    state->running = true;
    lock.unlock();
    task();
    // Destroys the captures before the lock is retaken, because their destructors may post to this
    // queue and would block on the mutex.
    task = nullptr;
    lock.lock();
    state->running = false;
  }
  t_currentQueue = nullptr;
}

}  // namespace

SerialQueue::SerialQueue(std::string label)
    : state_(std::make_shared<detail::SerialQueueState>(std::move(label))) {
  state_->thread = std::thread(runQueue, state_);
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->closing = true;
  }
  state_->cv.notify_all();
  if (isCurrent())
    state_->thread.detach();  // the thread holds the state and drains after this task
  else
    state_->thread.join();
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->tasks.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

void SerialQueue::runHereIfIdle(std::function<void()> task) {
  if (!task) return;
  std::shared_ptr<detail::SerialQueueState> state = state_;  // the task may destroy the queue
  {
    std::unique_lock<std::mutex> lock(state->mu);
    // Work already queued goes first, so the task runs here only when nothing is ahead of it.
    if (state->running || state->closing || !state->tasks.empty()) {
      state->tasks.push_back(std::move(task));
      lock.unlock();
      state->cv.notify_one();
      return;
    }
    state->running = true;
  }
  // Hands the queue back in a destructor so that it also happens when the task throws. The
  // previous pointer is restored because the caller may itself be serving another queue.
  struct Lend {
    detail::SerialQueueState& state;
    const detail::SerialQueueState* previous = t_currentQueue;
    ~Lend() {
      t_currentQueue = previous;
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(state.mu);
        state.running = false;
        wake = state.closing || !state.tasks.empty();  // queued meanwhile, or draining
      }
      if (wake) state.cv.notify_all();
    }
  } lend{*state};
  t_currentQueue = state.get();
  task();
}

void SerialQueue::sync(const std::function<void()>& task) {
  if (!task) return;
  if (isCurrent()) {
    task();
    return;
  }
  std::mutex doneMu;
  std::condition_variable doneCv;
  bool done = false;
  std::exception_ptr failure;
  // Capturing this frame by reference works because the caller does not leave before done is set.
  async([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    // Notifying under the lock keeps the waiter from returning and destroying the condition
    // variable while it is still in use.
    std::lock_guard<std::mutex> lock(doneMu);
    done = true;
    doneCv.notify_one();
  });
  std::unique_lock<std::mutex> lock(doneMu);
  doneCv.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const { return t_currentQueue == state_.get(); }

std::optional<std::string> currentQueueLabel() {
  if (!t_currentQueue) return std::nullopt;
  return t_currentQueue->label;
}

std::string currentThreadName() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

bool isMainThread() {
  Environment* env = Environment::current();
  return env && env->mainLoop().isCurrent();
}

}  // namespace platform
