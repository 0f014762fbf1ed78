#pragma once
// Shows every SDK screen, alert and popup in a window of its own above the game's
// window, keeps those windows in order, and tears them down again, handing key-window
// status back to the game's window so the game gets its keyboard and touch focus back.
//
// Two lists: the presentation stack (the last window is the top; the dismiss operations
// work on it) and the detached windows (server-ordered popups; never closed here).
// A window in either list is owned by it; a window leaving the stack is released after
// its tear-down.
//
// One per environment (env.shared<WindowManager>(), or shared()). present*, dismiss* may
// be called from any thread: they post their work to the main queue and return at once.
// The other operations are main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/weak_anchor.h"
#include "platform/uikit/window.h"

namespace platform {
class Application;
class Environment;
class View;
class ViewController;
}  // namespace platform

namespace sdk {

class WindowManager {
 public:
  // The level of every window the manager makes: above the status bar.
  static constexpr double kWindowLevel = platform::WindowLevel::statusBar + 100;
  // How long the run loop runs after a tear-down, so the window is gone before the
  // caller continues (dismissAllThen spins longer, then waits kCompletionDelay).
  static constexpr double kDismissSpin = 0.05;
  static constexpr double kDismissAllSpin = 0.1;
  static constexpr double kCompletionDelay = 1.0;

  static std::unique_ptr<WindowManager> create(platform::Environment& env);
  // The current environment's manager; the process ends with a message without one.
  static WindowManager& shared();

  explicit WindowManager(platform::Environment& env);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // --- presenting. Each waits until the application is active: when it is not, the
  // presentation is shown when the application next becomes active (one observer per
  // presentation, used once; several are shown in the order they were asked for).
  // Null items are ignored.

  // Shows the controller in a new window on top of the stack.
  void present(std::shared_ptr<platform::ViewController> controller);
  // Shows a bare view the same way, inside a FullScreenHostController.
  void presentView(std::shared_ptr<platform::View> view);
  // Shows the controller in a new window appended to the detached windows.
  void presentDetached(std::shared_ptr<platform::ViewController> controller);

  // Main thread: puts the controller (or the view, inside a new FullScreenHostController)
  // in a new window, raises it and pushes it on the stack. Returns the window.
  std::shared_ptr<platform::Window> showInWindow(std::shared_ptr<platform::ViewController> controller);
  std::shared_ptr<platform::Window> showInWindow(std::shared_ptr<platform::View> view);
  // Main thread: a clear window on the first foreground-active window scene (else as
  // large as the screen, without a scene) with the controller as its root.
  std::shared_ptr<platform::Window> makeWindow(std::shared_ptr<platform::ViewController> root);
  // Main thread: sets the window level to kWindowLevel and makes the window key and
  // visible.
  void raiseWindow(platform::Window& window);
  // Main thread: when this window has key status, hands it first to the topmost other
  // visible stacked window (topStackedWindow), else to the game's window; then hides the
  // window, removes its subviews and drops its root controller.
  void tearDownWindow(platform::Window& window);

  // --- dismissing (asynchronous; each ends with a layout flush and a short run-loop spin)
  // Closes the top window of the stack; nothing when it is empty.
  void dismissTop();
  // Closes every window of the stack whose root controller is `controller`.
  void dismissController(std::shared_ptr<platform::ViewController> controller);
  // Closes every window of the stack.
  void dismissAll();
  // Closes every window of the stack, then calls `completion` (when given) kCompletionDelay
  // after the tear-down. With an empty stack the completion runs on the next main-queue
  // turn, without the delay.
  void dismissAllThen(std::function<void()> completion);

  // --- finding windows (main thread)
  // The game's window: for each foreground-active scene, the scene's key window (from
  // system version 15 on) unless it is one of the manager's own windows, else the first
  // of the scene's windows that is not the manager's; failing every scene, the first of
  // the application's windows. Null when there is none.
  std::shared_ptr<platform::Window> gameWindow() const;
  // Makes the game's window key again (becomeKeyWindow when makeKeyWindow does not take).
  void restoreGameKeyWindow();
  // The highest visible window of the presentation stack other than `excluding` (the one
  // being closed), or null. What takes key status back when a stacked window closes, so
  // a loading indicator, toast or keyboard after an alert lands on the screen under it.
  std::shared_ptr<platform::Window> topStackedWindow(const platform::Window* excluding = nullptr) const;
  // The key window of the first foreground-active window scene (from version 15 on its
  // key window, before it the first of its windows that is key), else the key window
  // among the application's windows; or null.
  std::shared_ptr<platform::Window> currentKeyWindow() const;
  // The first window of the first foreground-active window scene, else the first of the
  // application's windows; or null.
  std::shared_ptr<platform::Window> firstWindow() const;

  const std::vector<std::shared_ptr<platform::Window>>& presentationStack() const { return stack_; }
  const std::vector<std::shared_ptr<platform::Window>>& detachedWindows() const { return detached_; }
  // The window is one of the manager's (on the stack or detached).
  bool ownsWindow(const platform::Window* window) const;

 private:
  platform::Application& application() const;
  // Runs `show` on the main queue once the application is active.
  void whenActive(std::function<void()> show, std::string_view itemName);
  // Lets the closed windows go before the caller continues.
  void settle(double seconds);

  platform::Environment& env_;
  std::vector<std::shared_ptr<platform::Window>> stack_;
  std::vector<std::shared_ptr<platform::Window>> detached_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
