#pragma once
// A controller that owns one view (loaded on first access) and takes part in appearance
// (will/did appear and disappear), containment (child controllers) and modal
// presentation. Controllers are owned through std::shared_ptr: a window owns its root
// controller, a container its children, a presenter the controller it presents.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/responder.h"

namespace platform {

class Button;
class NavigationController;
class View;
class Window;

enum class ModalPresentationStyle {
  fullScreen,      // covers the presenter, which disappears
  overFullScreen,  // covers the presenter, which stays visible underneath
};

enum RectEdge : unsigned {
  rectEdgeNone = 0,
  rectEdgeTop = 1 << 0,
  rectEdgeLeft = 1 << 1,
  rectEdgeBottom = 1 << 2,
  rectEdgeRight = 1 << 3,
  rectEdgeAll = 15,
};

enum InterfaceOrientationMask : unsigned {
  orientationMaskPortrait = 1 << 1,
  orientationMaskPortraitUpsideDown = 1 << 2,
  orientationMaskLandscapeRight = 1 << 3,
  orientationMaskLandscapeLeft = 1 << 4,
  orientationMaskLandscape = orientationMaskLandscapeLeft | orientationMaskLandscapeRight,
  orientationMaskAll = orientationMaskPortrait | orientationMaskPortraitUpsideDown | orientationMaskLandscape,
  orientationMaskAllButUpsideDown = orientationMaskPortrait | orientationMaskLandscape,
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  enum class Appearance { disappeared, appearing, appeared, disappearing };

  // Durations of the animated transitions.
  static constexpr double presentationDuration = 0.3;

  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  virtual std::string_view className() const { return "UIViewController"; }

  // --- the view. The first access runs loadView, then viewDidLoad.
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }
  // Replaces the view (before it loads, this skips loadView; viewDidLoad still runs).
  void setView(std::shared_ptr<View> view);
  // Makes the view; the default is a plain view as large as the screen.
  virtual void loadView();
  virtual void viewDidLoad() {}

  // --- appearance
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  // Around the view's layoutSubviews.
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  Appearance appearance() const { return appearance_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // The buttons a navigation bar shows while this controller is on top of its container:
  // the left ones after the back button (in its place at the root), the right ones from
  // the trailing edge inwards, each in the order given. A bar that shows them follows a
  // change at once.
  const std::vector<std::shared_ptr<Button>>& leftBarButtonItems() const { return leftBarItems_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<Button>> items);
  const std::vector<std::shared_ptr<Button>>& rightBarButtonItems() const { return rightBarItems_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<Button>> items);

  // --- containment
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  // Adds a child (its view is the caller's to place); a child added to an appeared
  // parent appears at once.
  void addChild(std::shared_ptr<ViewController> child);
  // Leaves the parent; an appeared child disappears.
  void removeFromParent();
  virtual void willMoveToParent(ViewController* parent) {}
  virtual void didMoveToParent(ViewController* parent) {}
  // The nearest navigation container above (or this one), or null.
  NavigationController* navigationController();

  // --- modal presentation. The presented controller's view covers the presenter's
  // window. Refused (false, nothing happens) when this controller already presents one,
  // the controller is null or already presented, or this controller's view is in no
  // window. `completion` runs when the transition ends (at once when not animated).
  bool present(std::shared_ptr<ViewController> controller, bool animated,
               std::function<void()> completion = {});
  // Dismisses the controller this one presents (with everything it presents in turn);
  // called on a presented controller without one of its own, dismisses that controller.
  // Without anything to dismiss, the completion runs at once.
  void dismiss(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

  // --- what the controller asks of the platform
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
  virtual unsigned preferredScreenEdgesDeferringSystemGestures() const { return rectEdgeNone; }
  virtual bool shouldAutorotate() const { return true; }
  virtual unsigned supportedInterfaceOrientations() const { return orientationMaskAllButUpsideDown; }

  Responder* nextResponder() const override;

 protected:
  // Children whose appearance follows this controller's (a container: the visible one).
  virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const { return children_; }
  // Appearance transitions, forwarded to childrenForAppearance() and a presented
  // controller. Unbalanced calls are ignored.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 private:
  friend class Window;
  friend class NavigationController;
  void windowAppearance(bool appearing);
  // The controller at the root of this one's containment tree.
  std::shared_ptr<ViewController> containmentRoot();

  std::shared_ptr<View> view_;
  bool loaded_ = false;
  Appearance appearance_ = Appearance::disappeared;
  bool transitionAnimated_ = false;
  std::string title_;
  std::vector<std::shared_ptr<Button>> leftBarItems_, rightBarItems_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::fullScreen;
};

}  // namespace platform
