#pragma once
// An immutable value shared between threads: writers publish a new version, readers
// take the current one and keep it as long as they use it. A reader holds the cell's
// lock only to copy the pointer, so a writer never waits for a reader's work, and the
// version a writer replaces is released outside the lock (its last user destroys it).
//
// (std::atomic<std::shared_ptr> would do the same, but GCC 12's unlocks its internal
// lock with relaxed order after a load, which is a data race with the next exchange.)

#include <memory>
#include <mutex>

namespace sdk {

template <class T>
class SnapshotCell {
 public:
  explicit SnapshotCell(std::shared_ptr<const T> value = nullptr) : value_(std::move(value)) {}
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;

  std::shared_ptr<const T> load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  // Publishes `value` and hands back the version it replaces.
  std::shared_ptr<const T> exchange(std::shared_ptr<const T> value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      value_.swap(value);
    }
    return value;
  }
  void store(std::shared_ptr<const T> value) { exchange(std::move(value)); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace sdk
