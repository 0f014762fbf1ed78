#pragma once
// The host game framework's agent: the one object that receives the application-delegate
// events the engine forwards and the game's bridge calls. The executable derives its own
// agent from it and registers the class before the engine starts; the framework creates
// one instance per environment and keeps it alive (the SDK holds its delegate weakly).
//
// Every method has a default that does nothing (and answers the neutral value), so a game
// without a registered agent still runs. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace platform {
class Application;
class Environment;
class Window;
}  // namespace platform

namespace host {

class KQ_DelegateEvent {
 public:
  using Factory = std::function<std::shared_ptr<KQ_DelegateEvent>()>;

  KQ_DelegateEvent() = default;
  virtual ~KQ_DelegateEvent() = default;
  KQ_DelegateEvent(const KQ_DelegateEvent&) = delete;
  KQ_DelegateEvent& operator=(const KQ_DelegateEvent&) = delete;

  // ---- the agent class of the process, registered by the executable's start-up path
  // (before any environment exists). A later registration replaces the earlier one for
  // environments that have not made their agent yet. An empty factory unregisters.
  static void registerAgentClass(Factory factory);
  static bool hasAgentClass();
  // The current environment's agent, made on first use from the registered class (a
  // plain KQ_DelegateEvent when none is registered or the factory gives none); null
  // without an environment.
  static KQ_DelegateEvent* current();

  // ---- application-delegate events
  // `launchOptions` is an object (empty when the launch carried nothing), e.g.
  // {"UIApplicationLaunchOptionsURLKey": "myapp://x"}. Answers whether the launch went on.
  virtual bool didFinishLaunchingWithOptions(platform::Application& application, const platform::Json& launchOptions);
  // A URL the system asks the app to open; `options` is an object. Answers whether it was
  // handled.
  virtual bool openUrl(platform::Application& application, const std::string& url, const platform::Json& options);
  // The orientations a window may take (InterfaceOrientationMask bits); the default
  // allows all but upside down.
  virtual unsigned supportedInterfaceOrientationsForWindow(platform::Application& application,
                                                           platform::Window* window);
  virtual void didBecomeActive(platform::Application& application) {}
  virtual void willResignActive(platform::Application& application) {}
  virtual void didEnterBackground(platform::Application& application) {}
  virtual void willEnterForeground(platform::Application& application) {}
  // The last call before the process ends (the application's exit path): write out
  // what must not be lost.
  virtual void willTerminate(platform::Application& application) {}

  // ---- the game's bridge calls (texts are JSON where the game sends JSON)
  virtual std::optional<std::string> KQ_InitUrl() { return std::nullopt; }
  virtual void KQ_initialize() {}
  virtual void KQ_login(const std::string& argument) {}
  virtual void KQ_logout(const std::string& argument) {}
  virtual void KQ_pay(const std::string& payJson, const std::string& orderId, const std::string& productId,
                      double amount) {}
  virtual void KQ_ReportCreateRole(const std::string& roleJson) {}
  virtual void KQ_ReportLoginRole(const std::string& roleJson) {}
  virtual void KQ_ReportEnterZone(const std::string& roleJson) {}
  virtual void KQ_ReportLevelUp(const std::string& roleJson) {}
  virtual void KQ_Reserve(const std::string& argument) {}
};

}  // namespace host
