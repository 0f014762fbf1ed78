#pragma once
// A container that shows one controller of a stack at a time: push adds one on top, pop
// returns to the one below. Only the top controller's view is in the container's view,
// and only it follows the container's appearance.
//
// The navigation bar, when shown, is a plain 44-point bar below the top safe area with
// the top controller's title, its bar button items and, above the root, a back button
// that pops.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/view_controller.h"

namespace platform {

class Button;
class Label;

class NavigationController : public ViewController {
 public:
  static constexpr double transitionDuration = 0.35;
  static constexpr double navigationBarHeight = 44;

  NavigationController();
  // The root is linked to this container when the container is first used (its view
  // loads, or a push or pop comes).
  explicit NavigationController(std::shared_ptr<ViewController> root);
  std::string_view className() const override { return "UINavigationController"; }

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children(); }
  std::shared_ptr<ViewController> topViewController() const;
  // The top controller, or what it presents.
  std::shared_ptr<ViewController> visibleViewController() const;

  // Puts a controller on top (ignored for null, for a controller already in a container,
  // and for one already in the stack). Animated: the new view slides in from the right
  // over transitionDuration and the did-callbacks run at the end.
  virtual void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Removes the top controller and returns it; null (and nothing happens) at the root.
  virtual std::shared_ptr<ViewController> popViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  // Pops until `controller` is on top; nothing when it is not in the stack.
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden);
  bool isInteractivePopGestureEnabled() const { return popGesture_; }
  void setInteractivePopGestureEnabled(bool enabled) { popGesture_ = enabled; }
  // The bar view (created with the container's view).
  std::shared_ptr<View> navigationBar() const { return bar_; }
  std::shared_ptr<Label> navigationBarTitleLabel() const { return barTitle_; }
  std::shared_ptr<Button> navigationBarBackButton() const { return barBack_; }
  // Shows the top controller's title and bar button items again.
  void updateNavigationBar() { updateBar(); }

  void loadView() override;
  void viewDidLayoutSubviews() override;

 protected:
  std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

 private:
  void linkChildren();
  Rect contentFrame();
  void updateBar();
  // Shows `to` in place of `from` (either may be null).
  void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool push,
                  bool animated, std::vector<std::shared_ptr<ViewController>> leaving);
  void finishTransition();

  bool barHidden_ = false;
  bool popGesture_ = true;
  std::shared_ptr<View> bar_;
  std::shared_ptr<Label> barTitle_;
  std::shared_ptr<Button> barBack_;
  std::vector<std::shared_ptr<Button>> barLeft_, barRight_;  // the items the bar holds now
  struct Pending {
    std::shared_ptr<ViewController> from, to;
    // Controllers leaving the stack with this transition (they keep their parent link
    // until it ends).
    std::vector<std::shared_ptr<ViewController>> leaving;
    bool push = false, visible = false, active = false;
    std::uint64_t generation = 0;
  } pending_;
};

}  // namespace platform
