#pragma once
// The engine's application controller: owns the game window, delivers the application's
// launch and life-cycle events to the host game framework's agent, and asks the agent
// which orientations the game window may take. One per running application. Main thread
// only.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"

namespace platform {
class Application;
class Environment;
class Window;
}  // namespace platform

namespace host {

class KQ_DelegateEvent;

class AppController {
 public:
  // The agent must outlive the controller.
  AppController(platform::Application& application, KQ_DelegateEvent& agent);
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Shows the game window (key, in the application's first window scene), hands the
  // launch options (an object) to the agent, then posts the did-finish-launching and
  // did-become-active broadcasts. Answers what the agent answered; a second launch does
  // nothing and answers false.
  bool launch(const platform::Json& launchOptions);
  bool launched() const { return static_cast<bool>(gameWindow_); }

  // A URL the system hands the app; answers the agent's answer.
  bool openUrl(const std::string& url, const platform::Json& options = platform::Json::object());
  // The orientations the agent allows the window.
  unsigned supportedInterfaceOrientations(platform::Window* window) const;

  platform::Application& application() const { return app_; }
  KQ_DelegateEvent& agent() const { return agent_; }
  // Null before launch.
  const std::shared_ptr<platform::Window>& gameWindow() const { return gameWindow_; }

 private:
  platform::Application& app_;
  KQ_DelegateEvent& agent_;
  std::shared_ptr<platform::Window> gameWindow_;
  std::vector<platform::ScopedObserver> observers_;
};

}  // namespace host
