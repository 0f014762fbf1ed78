#pragma once
// The process-wide world the SDK lives in: the clock, the main run loop, the notification
// centre, the app container and bundle, the device's locale, and every object the design
// calls a singleton. Product code makes one at start; each test makes a fresh one and
// throws it away, so nothing leaks between tests.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace platform {

class Clock;
class VirtualClock;
class RunLoop;
class NotificationCenter;
struct DeviceFacts;

struct LocaleSettings {
  // BCP 47 tags, most preferred first (the platform's preferredLanguages).
  std::vector<std::string> preferredLanguages{"en-US"};
  // ISO 3166 region code of the device ("US").
  std::string region = "US";
  // IANA time zone name used for date formatting ("UTC", "Europe/Moscow").
  std::string timeZone = "UTC";
};

struct EnvironmentOptions {
  // The app container (NSHomeDirectory). Empty: taken from GS_CONTAINER_DIR, else
  // $XDG_DATA_HOME/GameShell (or ~/.local/share/GameShell).
  std::filesystem::path containerDir;
  // The main bundle directory (GameShell.app). Empty: the executable's directory.
  std::filesystem::path bundleDir;
  // Virtual time for tests: timers fire only when the test advances the clock.
  bool virtualTime = false;
  LocaleSettings locale;
};

class Environment {
 public:
  explicit Environment(EnvironmentOptions options);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The environment in force (the most recently created one still alive), or null.
  // Singletons reach it through here; everything else gets it passed in.
  static Environment* current();

  const EnvironmentOptions& options() const { return options_; }
  const std::filesystem::path& containerDir() const { return options_.containerDir; }
  const std::filesystem::path& bundleDir() const { return options_.bundleDir; }
  // <container>/Library/Caches, created on first call.
  std::filesystem::path cachesDir() const;
  // <container>/Library, created on first call.
  std::filesystem::path libraryDir() const;
  const LocaleSettings& locale() const { return options_.locale; }
  void setLocale(LocaleSettings locale) { options_.locale = std::move(locale); }

  Clock& clock() { return *clock_; }
  // Non-null only when the environment runs on virtual time.
  VirtualClock* virtualClock() { return virtualClock_; }
  RunLoop& mainLoop() { return *mainLoop_; }
  NotificationCenter& notificationCenter() { return *notifications_; }
  // The device's names, identifiers, cellular providers and tracking authorization
  // (device_facts.h): DeviceFacts::phoneWithSim() until changed. Main thread.
  DeviceFacts& deviceFacts() { return *deviceFacts_; }
  void setDeviceFacts(DeviceFacts facts);

  // Process-wide objects, created on first use by T::create(Environment&) (which returns
  // std::unique_ptr<T>) and destroyed with the environment, newest first. Safe to call
  // from any thread. T::create runs once and outside the environment's lock, so it may
  // reach other shared objects: a thread asking for T meanwhile waits for it, and a
  // T::create that reaches T itself (a cycle) ends the process with a message.
  template <class T>
  T& shared() {
    std::type_index key(typeid(T));
    if (void* found = findOrClaim(key)) return *static_cast<T*>(found);
    std::unique_ptr<T> made = T::create(*this);
    T* raw = made.get();
    finishCreation(key, raw, [p = made.release()]() { delete p; });
    return *raw;
  }

  // Puts a ready-made object in place of T's own (a test double), before first use.
  // Returns false, and keeps the existing one, when T was already created.
  template <class T>
  bool install(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    std::type_index key(typeid(T));
    if (sharedIndex_.count(key)) return false;
    T* raw = object.get();
    adopt(key, raw, [p = object.release()]() { delete p; });
    return true;
  }

  template <class T>
  bool has() {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    return sharedIndex_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  void adopt(std::type_index key, void* object, std::function<void()> destroy);
  // The object of `key`; or null once the calling thread has claimed its creation (the
  // caller then creates it and hands it to finishCreation). Waits while another thread
  // creates it.
  void* findOrClaim(std::type_index key);
  void finishCreation(std::type_index key, void* object, std::function<void()> destroy);

  EnvironmentOptions options_;
  std::unique_ptr<Clock> clock_;
  VirtualClock* virtualClock_ = nullptr;
  std::unique_ptr<RunLoop> mainLoop_;
  std::unique_ptr<NotificationCenter> notifications_;
  std::unique_ptr<DeviceFacts> deviceFacts_;

  std::mutex sharedMutex_;
  std::unordered_map<std::type_index, void*> sharedIndex_;
  // The objects being created, each with a mark of the creating thread, and the signal
  // their waiters wait for (environment.cc).
  struct Creations;
  std::unique_ptr<Creations> creations_;
  // Creation order; each entry's key is erased from the index just before it is destroyed.
  std::vector<std::pair<std::type_index, std::function<void()>>> sharedDestroyers_;
  Environment* previous_ = nullptr;
};

}  // namespace platform
