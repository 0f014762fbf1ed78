#pragma once
// A top-level view: the root of a view tree on the screen, with a level in the window
// stack, key status (keyboard focus and first responder) and a root view controller.
//
// Windows start hidden. The application keeps weak references to live windows; a window
// joins its list when it is first made visible, made key or given a scene. Whoever
// created the window owns it.

#include <memory>
#include <string>

#include "platform/uikit/view.h"

namespace platform {

class ViewController;
class WindowScene;

// Window levels of the platform: higher levels are drawn above lower ones.
namespace WindowLevel {
inline constexpr double normal = 0;
inline constexpr double statusBar = 1000;
inline constexpr double alert = 2000;
}  // namespace WindowLevel

class Window : public View {
 public:
  // A window as large as the main screen of the current environment's application.
  Window();
  explicit Window(const Rect& frame);
  // A window of the scene, as large as the screen.
  explicit Window(std::shared_ptr<WindowScene> scene);
  ~Window() override;

  // "UIWindow" unless changed (the game engine's window has a class name of its own).
  std::string_view className() const override { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }
  Window* asWindow() override { return this; }
  const Window* asWindow() const override { return this; }

  double windowLevel() const { return level_; }
  void setWindowLevel(double level);
  // The scene the window belongs to; null for a window made without one.
  std::shared_ptr<WindowScene> windowScene() const { return scene_.lock(); }
  void setWindowScene(std::shared_ptr<WindowScene> scene);

  // --- key status: one key window per scene (and one among windows without a scene).
  bool isKeyWindow() const;
  virtual bool canBecomeKeyWindow() const { return true; }
  // Takes key status if canBecomeKeyWindow(); the previous key window resigns.
  virtual void makeKeyWindow();
  // Takes key status unconditionally (the platform's notification hook, which callers use
  // as a fallback when makeKeyWindow did not take).
  virtual void becomeKeyWindow();
  // Gives key status up: it passes to the topmost other visible window of the scene.
  virtual void resignKeyWindow();
  // Shows the window and makes it key.
  void makeKeyAndVisible();
  // Hiding a key window hands key status to the topmost remaining visible window of its
  // scene; showing a window puts it above the visible windows of its level.
  void setHidden(bool hidden) override;

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Installs the controller's view (sized to the window) below the other subviews;
  // appearance callbacks follow the window's visibility. Null removes the root.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // The view holding keyboard focus in this window, or null.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

  // The screen's insets where they overlap the window.
  EdgeInsets safeAreaInsets() const override;
  Responder* nextResponder() const override { return nullptr; }

  // Order among windows of the same level: larger is newer (set when made visible).
  std::uint64_t stackOrder() const { return order_; }

 protected:
  void boundsSizeDidChange(Size oldSize) override;

 private:
  friend class View;
  friend class Application;
  friend class WindowScene;

  void registerWithApplication();
  void takeKey();
  void handOffKey();
  // Moves focus to `view` (null: no focus), posting the keyboard notifications.
  bool setFirstResponder(View* view);
  void rootAppearance(bool appearing);

  std::string className_ = "UIWindow";
  double level_ = WindowLevel::normal;
  std::weak_ptr<WindowScene> scene_;
  std::shared_ptr<ViewController> root_;
  std::weak_ptr<View> firstResponder_;
  std::uint64_t order_ = 0;
  bool registered_ = false;
};

}  // namespace platform
