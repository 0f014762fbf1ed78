#pragma once
// The base of every SDK screen: a card of the style's size floating in the middle of its
// SdkNavigationController, with a back button (top left) and a close button (top right),
// what the opener passed (`params`) and the object that receives the screen's actions
// (`delegate`, held weakly). The card moves up out of the keyboard's way when a text
// field near its bottom takes focus, and back when the keyboard goes.
//
// Main thread.

#include <any>
#include <memory>

#include "platform/foundation/notification_center.h"
#include "platform/uikit/geometry.h"
#include "sdk/ui/full_screen_host_controller.h"

namespace platform {
class Button;
struct Notification;
}  // namespace platform

namespace sdk {

// Whatever receives a screen's actions (the core, the payment flow): each screen casts
// it to the action interface it needs.
class ScreenDelegate {
 public:
  virtual ~ScreenDelegate() = default;
};

class SdkScreenController : public FullScreenHostController {
 public:
  // The card's corner radius.
  static constexpr double kCardCornerRadius = 2;
  // Distance kept between a focused field's bottom and the keyboard's top.
  static constexpr double kKeyboardGap = 10;

  SdkScreenController();
  ~SdkScreenController() override;
  std::string_view className() const override { return "SdkScreenController"; }

  // What the opener passed; each screen defines its form (a Json text, list or
  // dictionary, a web view, a model...). Empty when nothing was passed.
  const std::any& params() const { return params_; }
  void setParams(std::any params) { params_ = std::move(params); }
  // The params as T, or null when they hold something else.
  template <class T>
  const T* paramsAs() const {
    return std::any_cast<T>(&params_);
  }

  std::shared_ptr<ScreenDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScreenDelegate> delegate) { delegate_ = std::move(delegate); }
  // The delegate as the action interface T, or null when it is gone or is not a T.
  template <class T>
  std::shared_ptr<T> delegateAs() const {
    return std::dynamic_pointer_cast<T>(delegate_.lock());
  }

  // When the close button shows: while the runtime state's switch does not hide close
  // buttons (the login screens), always (screens the player must be able to leave, which
  // have no other way out), or never (a screen the player must finish).
  enum class CloseButtonRule { followsSwitch, alwaysShown, neverShown };
  virtual CloseButtonRule closeButtonRule() const { return CloseButtonRule::followsSwitch; }

  // Created on first use. Back: titled with the string table's back text, calls
  // backTapped. Close: the close text, calls closeTapped, shown as closeButtonRule()
  // says. Both in the style's navigation-button colour, or in the readable text colour
  // where that colour is too faint on the card.
  const std::shared_ptr<platform::Button>& backButton();
  const std::shared_ptr<platform::Button>& closeButton();

  // With fewer than two screens in the container: closeTapped, then dismisses what this
  // screen presents (not animated). Otherwise ends editing and pops one screen.
  virtual void backTapped();
  // Closes the top window; a login status other than logged in (3) becomes 0.
  virtual void closeTapped();
  // A touch began on the dimmed area outside the card: ends editing. Subclasses extend it.
  virtual void touchesOutside(const platform::TouchList& touches, const platform::Event& event);

  // The card's frame in its container's bounds: the style's card size, centred.
  virtual platform::Rect cardFrame(const platform::Rect& containerBounds);
  // Puts the view at cardFrame() in its superview (the container does it on every layout).
  void placeCard();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // A touch on the card itself ends editing too.
  void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;

 private:
  std::shared_ptr<platform::Button> makeNavButton(const std::string& title);
  void keyboardWillShow(const platform::Notification& notification);
  void keyboardWillHide(const platform::Notification& notification);

  std::any params_;
  std::weak_ptr<ScreenDelegate> delegate_;
  std::shared_ptr<platform::Button> backButton_;
  std::shared_ptr<platform::Button> closeButton_;
  platform::ScopedObserver keyboardShow_;
  platform::ScopedObserver keyboardHide_;
};

}  // namespace sdk
