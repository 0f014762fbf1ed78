#pragma once
// In-process broadcast of named notifications: observers register for a name (and
// optionally one sender) and are called synchronously on the posting thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/json.h"

namespace platform {

struct Notification {
  std::string name;
  const void* sender = nullptr;
  Json object;
  Json userInfo;
};

// Identifies one registration; a plain value. The default token names no registration.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

namespace detail {
struct NotificationRegistry;
}

class NotificationCenter {
 public:
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Registers `callback` for notifications called `name` (empty: every name) posted by
  // `sender` (null: any sender). Any thread. Returns an empty token, and registers
  // nothing, when the callback is empty.
  ObserverToken addObserver(std::string name, const void* sender,
                            std::function<void(const Notification&)> callback);
  // Removes a registration; unknown and empty tokens are ignored. Any thread, also from
  // inside a callback: once it returns, the observer is not called again on this thread,
  // even later in a post under way. A call under way on another thread still finishes.
  void removeObserver(const ObserverToken& token);
  // Calls every matching observer, in registration order, on this thread, before
  // returning. Observers added during the post do not receive it. The registry's lock is
  // not held while observers run, so they may post, add and remove freely.
  void post(const Notification& notification);
  void post(std::string name, const void* sender = nullptr, Json userInfo = Json());

 private:
  friend class ScopedObserver;
  std::shared_ptr<detail::NotificationRegistry> registry_;
};

// Removes its registration when destroyed; safe if the centre was destroyed first.
class ScopedObserver {
 public:
  ScopedObserver() = default;
  ScopedObserver(NotificationCenter& center, std::string name, const void* sender,
                 std::function<void(const Notification&)> callback);
  ~ScopedObserver() { reset(); }
  ScopedObserver(ScopedObserver&& other) noexcept;
  ScopedObserver& operator=(ScopedObserver&& other) noexcept;
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;

  // Removes the registration now.
  void reset();
  const ObserverToken& token() const { return token_; }

 private:
  std::weak_ptr<detail::NotificationRegistry> registry_;
  ObserverToken token_;
};

}  // namespace platform
