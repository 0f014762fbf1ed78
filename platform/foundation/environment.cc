/*
 * Sets up the process-wide environment, tears it down, and runs the registry behind the shared
 * objects. A request goes through findOrClaim, which returns the finished object, waits for
 * another thread to finish it, or claims the creation for the caller. The claiming thread builds
 * the object with the mutex released and hands it to finishCreation, which publishes it and wakes
 * the waiters. The index, the destroyer list and the claims share one mutex.
 */
#include "platform/foundation/environment.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/device_facts.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace platform {
namespace {

std::atomic<Environment*> g_current{nullptr};

// A variable that is set but empty counts as unset: an empty GS_CONTAINER_DIR falls through to
// XDG_DATA_HOME, then HOME.
std::filesystem::path defaultContainerDir() {
  if (const char* dir = std::getenv("GS_CONTAINER_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::filesystem::path(data) / "GameShell";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local/share/GameShell";
  return std::filesystem::temp_directory_path() / "GameShell";
}

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

// The container's folders are the app's own: created 0700.
std::filesystem::path ensureDir(const std::filesystem::path& dir) {
  createPrivateFolders(dir);
  return dir;
}

}  // namespace

Environment::Environment(EnvironmentOptions options) : options_(std::move(options)) {
  if (options_.containerDir.empty()) options_.containerDir = defaultContainerDir();
  if (options_.bundleDir.empty()) options_.bundleDir = executableDir();
  ensureDir(options_.containerDir);
  if (options_.virtualTime) {
    auto clock = std::make_unique<VirtualClock>();
    // Taken before the move, while the pointer still has its VirtualClock type; clock_ keeps the
    // ownership.
    virtualClock_ = clock.get();
    clock_ = std::move(clock);
  } else {
    clock_ = std::make_unique<RealClock>();
  }
  mainLoop_ = std::make_unique<RunLoop>(*clock_);
  notifications_ = std::make_unique<NotificationCenter>();
  deviceFacts_ = std::make_unique<DeviceFacts>(DeviceFacts::phoneWithSim());
  // Keeps the environment it displaces, so nested environments can hand back on destruction.
  previous_ = g_current.exchange(this);
}

Environment::~Environment() {
  // Singletons go first, newest first, while the run loop and clock they use still exist.
  // Each leaves the index only as it is destroyed, so one that reaches an older one from
  // its destructor still finds it; one created during tear-down is destroyed in turn.
  for (;;) {
    std::function<void()> destroy;
    {
      std::lock_guard<std::mutex> lock(sharedMutex_);
      // The list is looked at afresh each round, because the destroyer just run may have appended
      // to it.
      if (sharedDestroyers_.empty()) break;
      auto entry = std::move(sharedDestroyers_.back());
      sharedDestroyers_.pop_back();
      sharedIndex_.erase(entry.first);
      destroy = std::move(entry.second);
    }
    // Runs with the mutex released, since a destructor may call shared(), which locks it.
    destroy();
  }
  notifications_.reset();
  mainLoop_.reset();
  Environment* self = this;
  // Hands back to previous_ only while this environment is the current one; otherwise the exchange
  // fails and the current one stays.
  g_current.compare_exchange_strong(self, previous_);
}

Environment* Environment::current() { return g_current.load(); }

void Environment::setDeviceFacts(DeviceFacts facts) { *deviceFacts_ = std::move(facts); }

std::filesystem::path Environment::libraryDir() const {
  return ensureDir(options_.containerDir / "Library");
}

std::filesystem::path Environment::cachesDir() const {
  return ensureDir(options_.containerDir / "Library" / "Caches");
}

// The caller must hold sharedMutex_, as finishCreation and install do.
void Environment::adopt(std::type_index key, void* object, std::function<void()> destroy) {
  sharedIndex_[key] = object;
  sharedDestroyers_.emplace_back(key, std::move(destroy));
}

namespace {
// One per thread: its address marks the thread that creates an object.
thread_local char threadMark;
}  // namespace

struct Environment::Creations {
  std::unordered_map<std::type_index, const void*> creator;
  std::condition_variable done;
};

void* Environment::findOrClaim(std::type_index key) {
  std::unique_lock<std::mutex> lock(sharedMutex_);
  if (!creations_) creations_ = std::make_unique<Creations>();
  for (;;) {
    if (auto it = sharedIndex_.find(key); it != sharedIndex_.end()) return it->second;
    auto creating = creations_->creator.find(key);
    if (creating == creations_->creator.end()) {
      creations_->creator.emplace(key, &threadMark);
      return nullptr;
    }
    // The claim carries this thread's own mark, so waiting would never end: the creation it waits
    // for is its own.
    if (creating->second == &threadMark) {
      std::fprintf(stderr, "Environment::shared<%s>() was reached again while it was being created\n", key.name());
      std::abort();
    }
    // Waiting releases the mutex. One signal serves all keys, so a woken thread loops and looks
    // its key up again.
    creations_->done.wait(lock);
  }
}

void Environment::finishCreation(std::type_index key, void* object, std::function<void()> destroy) {
  {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    // Dropping the claim and adopting the object under one lock leaves no moment when a waiter
    // finds neither and creates a second object.
    creations_->creator.erase(key);
    adopt(key, object, std::move(destroy));
  }
  creations_->done.notify_all();
}

}  // namespace platform
