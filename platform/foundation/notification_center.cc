/*
 * Keeps observers in a mutex-guarded registry that the centre holds by shared pointer and scoped
 * observers by weak pointer, so either side may be destroyed first. Posting copies the matching
 * observers under the lock and calls them after releasing it. Each observer's removed flag carries
 * a later removal into a post that already has its copy.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace detail {

namespace {
// Ids are unique across centres, so a token given to the wrong centre removes nothing.
std::atomic<std::uint64_t> g_nextObserverId{1};
}  // namespace

struct NotificationObserver {
  std::uint64_t id;
  std::string name;  // empty: every name
  const void* sender;  // null: any sender
  std::function<void(const Notification&)> callback;
  // Atomic because post() reads it without the registry's lock.
  std::atomic<bool> removed{false};
};

struct NotificationRegistry {
  std::mutex mu;
  std::vector<std::shared_ptr<NotificationObserver>> observers;  // registration order

  void remove(std::uint64_t id) {
    // Dropping the last reference destroys the callback's captures, and one of them may be a
    // ScopedObserver that calls remove() again; with mu still held that would deadlock.
    std::shared_ptr<NotificationObserver> gone;  // released outside the lock
    {
      std::lock_guard<std::mutex> lock(mu);
      auto it = std::find_if(observers.begin(), observers.end(),
                             [id](const auto& o) { return o->id == id; });
      if (it == observers.end()) return;
      gone = std::move(*it);
      gone->removed.store(true);
      observers.erase(it);
    }
  }
};

}  // namespace detail

NotificationCenter::NotificationCenter()
    : registry_(std::make_shared<detail::NotificationRegistry>()) {}

NotificationCenter::~NotificationCenter() {
  std::vector<std::shared_ptr<detail::NotificationObserver>> observers;
  {
    std::lock_guard<std::mutex> lock(registry_->mu);
    observers.swap(registry_->observers);
  }
  // A post already past its copying step holds its own list, so emptying the registry alone would
  // not stop its remaining calls.
  for (auto& o : observers) o->removed.store(true);
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender,
                                              std::function<void(const Notification&)> callback) {
  if (!callback) return ObserverToken{};
  auto observer = std::make_shared<detail::NotificationObserver>();
  observer->name = std::move(name);
  observer->sender = sender;
  observer->callback = std::move(callback);
  // Relaxed is enough: the counter only has to give distinct values, and the mutex below publishes
  // the observer.
  observer->id = detail::g_nextObserverId.fetch_add(1, std::memory_order_relaxed);
  // Two threads may take ids 5 and 6 and append 6 first, so delivery order follows the vector, not
  // the ids.
  std::lock_guard<std::mutex> lock(registry_->mu);
  registry_->observers.push_back(observer);
  return ObserverToken{observer->id};
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  if (token) registry_->remove(token.id);
}

void NotificationCenter::post(const Notification& notification) {
  // Shared ownership keeps a callback alive while it runs, even if it removes itself.
  std::vector<std::shared_ptr<detail::NotificationObserver>> matching;
  {
    std::lock_guard<std::mutex> lock(registry_->mu);
    for (const auto& o : registry_->observers) {
      if (!o->name.empty() && o->name != notification.name) continue;
      if (o->sender && o->sender != notification.sender) continue;
      matching.push_back(o);
    }
  }
  for (const auto& o : matching) {
    if (o->removed.load()) continue;
    o->callback(notification);
  }
}

void NotificationCenter::post(std::string name, const void* sender, Json userInfo) {
  post(Notification{std::move(name), sender, Json(), std::move(userInfo)});
}

ScopedObserver::ScopedObserver(NotificationCenter& center, std::string name, const void* sender,
                               std::function<void(const Notification&)> callback)
    : registry_(center.registry_),
      token_(center.addObserver(std::move(name), sender, std::move(callback))) {}

// A token is a plain value that a move would merely copy; exchanging it leaves the source empty,
// so its destructor does not remove the registration now held here.
ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : registry_(std::move(other.registry_)), token_(std::exchange(other.token_, ObserverToken{})) {}

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept {
  if (this != &other) {
    // The registration held so far goes first; once its token is overwritten nothing here could
    // remove it.
    reset();
    registry_ = std::move(other.registry_);
    token_ = std::exchange(other.token_, ObserverToken{});
  }
  return *this;
}

void ScopedObserver::reset() {
  // Both members are cleared before remove() runs, so a repeated reset finds an empty token and
  // does nothing.
  ObserverToken token = std::exchange(token_, ObserverToken{});
  auto registry = registry_.lock();
  registry_.reset();
  if (registry && token) registry->remove(token.id);
}

}  // namespace platform
