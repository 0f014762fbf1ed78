#pragma once
// The application object of one environment (env.shared<Application>()): its state and
// the broadcasts about it, the connected scenes, the live windows, the device profile,
// opening URLs, ending the process, and the delivery of touches to windows.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/scene.h"

namespace platform {

class AnimationEngine;
class Environment;
class Scene;
class View;
class Window;
class WindowScene;
struct Notification;
struct Touch;
enum class TouchPhase;

enum class ApplicationState { active, inactive, background };

// The payload of the keyboard broadcasts.
struct KeyboardInfo {
  double animationDuration = 0;
  Rect frameBegin;  // screen coordinates
  Rect frameEnd;
  // Reads the payload of a keyboard notification; nullopt when it has none.
  static std::optional<KeyboardInfo> from(const Notification& notification);
  Json toUserInfo() const;
};

class Application {
 public:
  // Broadcasts (sender: the application, except the keyboard's, which have none).
  static constexpr const char* didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
  static constexpr const char* willResignActiveNotification = "UIApplicationWillResignActiveNotification";
  static constexpr const char* didEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr const char* willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
  static constexpr const char* willTerminateNotification = "UIApplicationWillTerminateNotification";
  // Posted by whoever runs the application once the delegate has handled the launch
  // (userInfo: the launch options).
  static constexpr const char* didFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
  static constexpr const char* didChangeStatusBarOrientationNotification =
      "UIApplicationDidChangeStatusBarOrientationNotification";
  static constexpr const char* keyboardWillShowNotification = "UIKeyboardWillShowNotification";
  static constexpr const char* keyboardDidShowNotification = "UIKeyboardDidShowNotification";
  static constexpr const char* keyboardWillHideNotification = "UIKeyboardWillHideNotification";
  static constexpr const char* keyboardDidHideNotification = "UIKeyboardDidHideNotification";
  static constexpr const char* windowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
  static constexpr const char* windowDidResignKeyNotification = "UIWindowDidResignKeyNotification";
  // userInfo keys.
  static constexpr const char* keyboardAnimationDurationKey = "UIKeyboardAnimationDurationUserInfoKey";
  static constexpr const char* keyboardFrameBeginKey = "UIKeyboardFrameBeginUserInfoKey";
  static constexpr const char* keyboardFrameEndKey = "UIKeyboardFrameEndUserInfoKey";
  // The previous orientation (InterfaceOrientation as a number).
  static constexpr const char* statusBarOrientationKey = "UIApplicationStatusBarOrientationUserInfoKey";

  // The keyboard's show and hide animations take this long.
  static constexpr double keyboardAnimationDuration = 0.25;

  static std::unique_ptr<Application> create(Environment& env);
  explicit Application(Environment& env);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The application of Environment::current() (created on first use), or null.
  static Application* current();
  Environment& environment() const { return env_; }
  AnimationEngine& animations() const;

  // --- state. A new application is active, with one window scene in the foreground.
  ApplicationState applicationState() const { return state_; }
  // Walks the platform's transitions to `state`, posting each broadcast on the way:
  // active → inactive (will resign active) → background (did enter background), and
  // background → inactive (will enter foreground) → active (did become active). Scenes
  // that follow the application change along.
  void setApplicationState(ApplicationState state);

  // --- device
  const DeviceProfile& device() const { return device_; }
  // Switches the device: windows that covered the old screen are resized to the new one;
  // a change of orientation posts the status-bar orientation broadcast.
  void setDeviceProfile(DeviceProfile profile);
  InterfaceOrientation statusBarOrientation() const { return device_.orientation; }
  Rect screenBounds() const { return device_.screenBounds(); }
  double screenScale() const { return device_.scale; }

  // --- scenes
  const std::vector<std::shared_ptr<Scene>>& connectedScenes() const { return scenes_; }
  // Connects a new window scene (its state follows the application's).
  std::shared_ptr<WindowScene> connectWindowScene(std::string identifier = {});
  void connectScene(std::shared_ptr<Scene> scene);
  void disconnectScene(const Scene* scene);
  // The first connected window scene, or null.
  std::shared_ptr<WindowScene> firstWindowScene() const;

  // --- windows
  // Live windows, by level, then in the order they were last made visible.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The key window of the first foreground-active scene that has one, else of any
  // scene, else among windows without a scene; or null.
  std::shared_ptr<Window> keyWindow() const;

  // --- URLs. Every URL asked for is recorded. Web and mail URLs, and URLs whose scheme
  // was registered, count as openable. They are handed to the desktop (xdg-open) only
  // when opensUrlsWithSystem is on (GS_OPEN_URLS_WITH_SYSTEM=1 in the environment); a
  // URL that cannot be opened is never handed on.
  void openUrl(const std::string& url, std::function<void(bool success)> completion = {});
  bool canOpenUrl(const std::string& url) const;
  // Declares a scheme that an installed app would open ("fb", "vk123").
  void registerOpenableScheme(std::string scheme);
  // The URLs asked to be opened, oldest first: the most recent kOpenedUrlsKept, so a long
  // session does not grow with them.
  static constexpr std::size_t kOpenedUrlsKept = 256;
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  bool opensUrlsWithSystem() const { return opensUrlsWithSystem_; }
  void setOpensUrlsWithSystem(bool on) { opensUrlsWithSystem_ = on; }

  // --- ending the process: records the status, posts will-terminate (whose observers
  // write out what they hold, such as the logger's files), then calls the termination
  // handler. The default handler only records the status and says so on standard error:
  // a test binary is never ended by it. The product's engine installs the handler that
  // really ends the process; tests install their own to see the status.
  void terminate(int status);
  void setTerminationHandler(std::function<void(int status)> handler);
  std::optional<int> terminationStatus() const { return terminationStatus_; }
  // The application-level exit path: terminate(status) on the current environment's
  // application. Without an environment there is nothing to end: it says so on standard
  // error and returns.
  static void exitProcess(int status);

  // --- touches, in screen coordinates. The touch goes to the topmost visible window
  // whose hit test finds a view (so a window that returns none lets it through to the
  // windows below). Returns the touch's identifier (0 when no window took it).
  std::uint64_t touchDown(Point screenPoint);
  void touchMove(std::uint64_t touch, Point screenPoint);
  void touchUp(std::uint64_t touch);
  void touchCancel(std::uint64_t touch);
  // The view a touch at the point would begin in (after a layout pass), or null.
  std::shared_ptr<View> hitTest(Point screenPoint);
  // The window that would take a touch at the point, or null.
  std::shared_ptr<Window> windowAt(Point screenPoint);

  // --- layout: a pass lays out every window that needs it; one is scheduled for the
  // next run-loop turn whenever a view asks for layout.
  void scheduleLayoutPass();
  void layoutPass();

  // Whether the on-screen keyboard is up (a text input has focus).
  bool isKeyboardVisible() const { return keyboardVisible_; }

 private:
  friend class Window;
  friend class WindowScene;
  friend class View;
  struct TouchState;

  void registerWindow(Window& window);
  void keyboardFocusChanged(bool hadKeyboard, bool needsKeyboard);
  std::uint64_t nextWindowOrder() { return ++windowOrder_; }
  KeyWindowSlot& slotFor(const Window& window);
  void updateSceneStates();
  void postState(const char* name);
  void deliver(TouchState& state, TouchPhase phase);

  Environment& env_;
  ApplicationState state_ = ApplicationState::active;
  DeviceProfile device_;
  std::vector<std::shared_ptr<Scene>> scenes_;
  std::vector<std::weak_ptr<Window>> windows_;
  bool keyboardVisible_ = false;
  std::uint64_t windowOrder_ = 0;
  KeyWindowSlot sceneless_;  // windows without a scene
  std::vector<std::string> openedUrls_;
  std::vector<std::string> openableSchemes_;
  bool opensUrlsWithSystem_ = false;
  std::function<void(int)> terminationHandler_;
  std::optional<int> terminationStatus_;
  std::map<std::uint64_t, std::unique_ptr<TouchState>> touches_;
  std::uint64_t touchIds_ = 0;
  struct LastTap {
    Point location;
    double time = -1;
    int count = 0;
  } lastTap_;
  bool layoutScheduled_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace platform
