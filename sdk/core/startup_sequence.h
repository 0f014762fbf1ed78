#pragma once
// The SDK's start by itself: the executable's start-up path calls
// registerStartupHooks(env) once its environment exists (never a static initialiser in
// the library, which would also run in every test binary). It registers the observer of
// the start-up status and runs the preparation: loads the string table, configures the
// logger, then waits for a usable network and for the tracking-authorization step and,
// once both are there, sends the start-up request (SdkCore::startInit) on the main queue
// and reads the screens' text tables while it is in flight.
//
// When initStatus becomes 2 the observer replays a login the game asked for earlier and,
// when the server's logging switch is off, silences the logger.
//
// One per environment (env.shared<StartupSequence>()). Main thread.

#include <memory>
#include <thread>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak_anchor.h"

namespace platform {
class Environment;
struct Notification;
}  // namespace platform

namespace sdk {

class StartupSequence {
 public:
  static std::unique_ptr<StartupSequence> create(platform::Environment& env);
  explicit StartupSequence(platform::Environment& env);
  ~StartupSequence();
  StartupSequence(const StartupSequence&) = delete;
  StartupSequence& operator=(const StartupSequence&) = delete;

  // observe() then prepare(); later calls do nothing.
  void start();
  // Registers the start-up observer alone (again: nothing more).
  void observe();
  // Starts what the start-up runs on other threads: the crypto library, the opening of
  // the keychain and defaults files, the path monitor's first measurement. Needs nothing
  // read yet; later calls do nothing.
  void startBackgroundWork();
  // startBackgroundWork(), then loads the string table, configures the logger, and waits
  // for the network and the tracking step before the start-up request.
  void prepare();
  bool started() const { return started_; }
  // The two conditions of the start-up request.
  bool networkReady() const { return networkReady_; }
  bool trackingReady() const { return trackingReady_; }

 private:
  void onInitStatus(const platform::Notification& notification);
  void networkReported(bool available);
  void trackingDone();
  void stepDone();
  void readScreenTables();

  platform::Environment& env_;
  bool started_ = false;
  bool backgroundStarted_ = false;
  bool networkReady_ = false;
  bool trackingReady_ = false;
  platform::ScopedObserver observer_;
  std::thread digests_;  // starts the crypto library off the main thread; joined at the end
  platform::WeakAnchor anchor_;
};

// The class-load hooks of the SDK core, run from the executable's start-up path (and by
// tests on their own environment): StartupSequence::start on `env`.
void registerStartupHooks(platform::Environment& env);
// StartupSequence::startBackgroundWork on `env`: the executable's start-up path calls it
// before its other hooks, so the threads' work overlaps theirs (the string table's
// reading among them).
void startStartupBackgroundWork(platform::Environment& env);

}  // namespace sdk
