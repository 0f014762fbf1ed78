/*
 * Puts the game window on screen and passes the application's launch, life-cycle, URL and
 * orientation questions on to the agent. The constructor subscribes to five life-cycle
 * notifications, and each one becomes a call to the matching agent method. launch() shows the
 * window, calls the agent directly and then posts the launch broadcasts, so its did-become-active
 * post comes back through the controller's own observer. The game screen asks the controller for
 * its orientations, and the controller asks the agent.
 */
#include "host/engine/app_controller.h"

#include "host/engine/unity_framework.h"
#include "host/game_framework/kq_delegate_event.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

namespace host {
namespace {

// The engine's own window: its class name is the one the SDK looks for.
class GameWindow : public platform::Window {
 public:
  explicit GameWindow(std::shared_ptr<platform::WindowScene> scene) : Window(std::move(scene)) {
    setClassName(std::string(kGameWindowClassName));
  }
};

// The game's screen: a plain backdrop with the app's name. It lets the agent decide the
// orientations, as the platform asks the application delegate for every window.
class GameViewController : public platform::ViewController {
 public:
  // The controller is kept by reference, so it has to outlive this screen.
  GameViewController(const AppController& controller, std::string title)
      : controller_(controller), title_(std::move(title)) {}

  std::string_view className() const override { return "GameViewController"; }

  void viewDidLoad() override {
    auto root = view();
    root->setBackgroundColor({0.11, 0.16, 0.24, 1});
    root->setAccessibilityIdentifier("game.view");
    auto label = std::make_shared<platform::Label>(title_);
    label->setAccessibilityIdentifier("game.title");
    label->setTextColor({1, 1, 1, 1});
    label->setTextAlignment(platform::TextAlignment::center);
    // A 40-point strip centred vertically: in a view 800 high it runs from 380 to 420. The
    // flexible top and bottom margins keep it centred when the view is resized, and the flexible
    // width keeps it as wide as the view.
    label->setFrame(platform::Rect{0, root->bounds().size.height / 2 - 20, root->bounds().size.width, 40});
    label->setAutoresizingMask(platform::flexibleWidth | platform::flexibleTopMargin |
                               platform::flexibleBottomMargin);
    root->addSubview(std::move(label));
  }

  unsigned supportedInterfaceOrientations() const override {
    // Uses the view only if it is already loaded, so a question about orientations does not force
    // loading. Until then the agent is asked with a null window.
    auto v = viewIfLoaded();
    return controller_.supportedInterfaceOrientations(v ? v->window() : nullptr);
  }

 private:
  const AppController& controller_;
  std::string title_;
};

}  // namespace

AppController::AppController(platform::Application& application, KQ_DelegateEvent& agent)
    : app_(application), agent_(agent) {
  using App = platform::Application;
  auto& center = app_.environment().notificationCenter();
  // Limits the observers to notifications sent by this application. launch() posts with the same
  // sender, which is why its broadcast reaches them.
  const void* sender = &app_;
  // The handlers capture this, so they must not outlive the controller; observers_ holds them for
  // that reason.
  auto forward = [this](void (KQ_DelegateEvent::*method)(platform::Application&)) {
    return [this, method](const platform::Notification&) { (agent_.*method)(app_); };
  };
  observers_.emplace_back(center, App::didBecomeActiveNotification, sender, forward(&KQ_DelegateEvent::didBecomeActive));
  observers_.emplace_back(center, App::willResignActiveNotification, sender, forward(&KQ_DelegateEvent::willResignActive));
  observers_.emplace_back(center, App::didEnterBackgroundNotification, sender,
                          forward(&KQ_DelegateEvent::didEnterBackground));
  observers_.emplace_back(center, App::willEnterForegroundNotification, sender,
                          forward(&KQ_DelegateEvent::willEnterForeground));
  observers_.emplace_back(center, App::willTerminateNotification, sender, forward(&KQ_DelegateEvent::willTerminate));
}

AppController::~AppController() {
  // Dropped before the window is hidden, so nothing that hiding sets off is forwarded to the agent
  // during destruction.
  observers_.clear();
  if (gameWindow_) gameWindow_->setHidden(true);
}

bool AppController::launch(const platform::Json& launchOptions) {
  // The window doubles as the launched flag. It is set before the agent is called, so a launch
  // attempted from inside the agent's callback also answers false.
  if (gameWindow_) return false;
  platform::Json options = launchOptions.is_object() ? launchOptions : platform::Json::object();
  auto& bundle = app_.environment().shared<platform::Bundle>();
  gameWindow_ = std::make_shared<GameWindow>(app_.firstWindowScene());
  gameWindow_->setRootViewController(
      std::make_shared<GameViewController>(*this, bundle.displayName().value_or("Game")));
  // Comes before the agent's launch call, so the agent already finds a visible key window.
  gameWindow_->makeKeyAndVisible();

  // The answer is only kept for the caller; the broadcasts below go out even when it is false.
  bool answer = agent_.didFinishLaunchingWithOptions(app_, options);
  auto& center = app_.environment().notificationCenter();
  center.post(platform::Application::didFinishLaunchingNotification, &app_, options);
  if (app_.applicationState() == platform::ApplicationState::active)
    center.post(platform::Application::didBecomeActiveNotification, &app_);
  return answer;
}

bool AppController::openUrl(const std::string& url, const platform::Json& options) {
  return agent_.openUrl(app_, url, options.is_object() ? options : platform::Json::object());
}

unsigned AppController::supportedInterfaceOrientations(platform::Window* window) const {
  return agent_.supportedInterfaceOrientationsForWindow(app_, window);
}

}  // namespace host
