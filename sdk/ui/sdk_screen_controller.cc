/*
 * Builds and runs the card that SDK screens extend. viewDidLoad lays the card out at its style
 * size with its two buttons, and viewWillAppear centres it and settles the button title colours.
 * Button taps come in through weak references and end in the virtual backTapped and closeTapped,
 * which pop the container or have WindowManager close the window. Keyboard notifications, observed
 * from construction on, shift the container's view by its transform and, when that is not enough,
 * the card's content by its bounds origin; hiding the keyboard resets both.
 */
#include "sdk/ui/sdk_screen_controller.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/window.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {
constexpr unsigned kLoggedIn = 3;
}

SdkScreenController::SdkScreenController() {
  platform::Environment* env = platform::Environment::current();
  // With no current environment there is no notification center to observe, so the screen still
  // works but does not react to the keyboard.
  if (!env) return;
  auto& center = env->notificationCenter();
  // The callbacks hold a bare this, so the observers are members and go away together with the
  // screen.
  keyboardShow_ = platform::ScopedObserver(center, platform::Application::keyboardWillShowNotification, nullptr,
                                           [this](const platform::Notification& n) { keyboardWillShow(n); });
  keyboardHide_ = platform::ScopedObserver(center, platform::Application::keyboardWillHideNotification, nullptr,
                                           [this](const platform::Notification& n) { keyboardWillHide(n); });
}

SdkScreenController::~SdkScreenController() = default;

std::shared_ptr<platform::Button> SdkScreenController::makeNavButton(const std::string& title) {
  UiStyle& style = UiStyle::shared();
  auto button = std::make_shared<platform::Button>();
  button->setTitle(title);
  button->setTitleColor(style.navButtonColor());
  button->titleLabel()->setFont(style.navButtonFont());
  double side = style.navButtonSize();
  // Only the size matters here: viewDidLoad gives each button its position.
  button->setFrame({0, 0, side, side});
  return button;
}

const std::shared_ptr<platform::Button>& SdkScreenController::backButton() {
  if (!backButton_) {
    backButton_ = makeNavButton(UiStyle::shared().strings().backButtonTitle());
    // The screen owns the button and the button owns its action, so a strong reference would be a
    // cycle that keeps the screen alive. The screen must already be held by a shared_ptr when this
    // runs; inside a constructor the weak pointer would be empty and taps would do nothing.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    backButton_->addTarget(platform::controlEventTouchUpInside, [weak](platform::Control&) {
      if (auto self = std::static_pointer_cast<SdkScreenController>(weak.lock())) self->backTapped();
    });
  }
  return backButton_;
}

const std::shared_ptr<platform::Button>& SdkScreenController::closeButton() {
  if (!closeButton_) {
    closeButton_ = makeNavButton(UiStyle::shared().strings().closeButtonTitle());
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    closeButton_->addTarget(platform::controlEventTouchUpInside, [weak](platform::Control&) {
      if (auto self = std::static_pointer_cast<SdkScreenController>(weak.lock())) self->closeTapped();
    });
    // The rule is applied once, when the button is made. Flipping the runtime switch later does
    // not change a button that already exists, and without a runtime state followsSwitch leaves
    // the button's visibility untouched.
    switch (closeButtonRule()) {
      case CloseButtonRule::followsSwitch:
        if (SdkRuntimeState* state = SdkRuntimeState::current()) closeButton_->setHidden(state->closeButtonsHidden());
        break;
      case CloseButtonRule::alwaysShown:
        closeButton_->setHidden(false);
        break;
      case CloseButtonRule::neverShown:
        closeButton_->setHidden(true);
        break;
    }
  }
  return closeButton_;
}

void SdkScreenController::viewDidLoad() {
  UiStyle& style = UiStyle::shared();
  auto v = view();
  v->setCornerRadius(kCardCornerRadius);
  v->setBackgroundColor(style.backgroundColor());
  // Lay the card out at its own size first, so the buttons are pinned to the right corners.
  platform::Size card = style.screenCardSize();
  v->setFrame({0, 0, card.width, card.height});
  double margin = style.navButtonMargin();
  double side = style.navButtonSize();
  auto& back = backButton();
  back->setFrame({margin, margin, side, side});
  back->setAutoresizingMask(platform::flexibleRightMargin | platform::flexibleBottomMargin);
  v->addSubview(back);
  auto& close = closeButton();
  // On a card 300 wide with margin 10 and side 30, x is 300 - 10 - 30 = 260. The flexible left
  // margin then keeps the 10 to the right edge if the card changes width.
  close->setFrame({card.width - margin - side, margin, side, side});
  close->setAutoresizingMask(platform::flexibleLeftMargin | platform::flexibleBottomMargin);
  v->addSubview(close);
}

platform::Rect SdkScreenController::cardFrame(const platform::Rect& containerBounds) {
  platform::Size card = UiStyle::shared().screenCardSize();
  // A 300 x 400 card in a 400 x 800 container gets its origin at (50, 200).
  return {containerBounds.midX() - card.width / 2, containerBounds.midY() - card.height / 2, card.width, card.height};
}

void SdkScreenController::placeCard() {
  // Uses viewIfLoaded so that placing the card does not itself load the view. Before the view has
  // a superview there are no bounds to centre in, and nothing happens.
  auto v = viewIfLoaded();
  if (!v) return;
  auto container = v->superview();
  if (!container) return;
  platform::Rect frame = cardFrame(container->bounds());
  // This runs on every layout of the container, so an unchanged frame is not set again.
  if (v->frame() != frame) v->setFrame(frame);
}

void SdkScreenController::viewWillAppear(bool animated) {
  FullScreenHostController::viewWillAppear(animated);
  placeCard();
  // Screens set their own card colour after the base has loaded: the back and close
  // titles are chosen against the colour the card ends up with.
  if (auto v = viewIfLoaded()) {
    const platform::Color card = v->backgroundColor();
    platform::Color title = UiStyle::readableOn(UiStyle::shared().navButtonColor(), card);
    for (auto* button : {backButton().get(), closeButton().get()}) button->setTitleColor(title);
  }
}

void SdkScreenController::backTapped() {
  auto nav = navigationController();
  if (!nav || nav->viewControllers().size() < 2) {
    closeTapped();
    if (presentedViewController()) dismiss(false);
    return;
  }
  // Editing ends before the pop, while this screen still has its container: keyboardWillHide needs
  // it to undo the shift.
  if (auto v = viewIfLoaded()) v->endEditing(true);
  nav->popViewController(false);
}

void SdkScreenController::closeTapped() {
  WindowManager::shared().dismissTop();
  if (SdkRuntimeState* state = SdkRuntimeState::current(); state && state->loginStatus() != kLoggedIn)
    state->setLoginStatus(0);
}

void SdkScreenController::touchesOutside(const platform::TouchList&, const platform::Event&) {
  if (auto v = viewIfLoaded()) v->endEditing(true);
}

void SdkScreenController::touchesBegan(const platform::TouchList& touches, const platform::Event& event) {
  if (auto v = viewIfLoaded()) v->endEditing(true);
  FullScreenHostController::touchesBegan(touches, event);
}

void SdkScreenController::keyboardWillShow(const platform::Notification& notification) {
  auto info = platform::KeyboardInfo::from(notification);
  auto nav = navigationController();
  platform::Environment* env = platform::Environment::current();
  if (!info || !nav || !env) return;
  auto window = env->shared<WindowManager>().currentKeyWindow();
  // The keyboard notification reaches every live screen whatever window it is for, so one raised
  // for the engine's own window is ignored here.
  if (!window || window->className() == UiStyle::shared().strings().engineWindowClassName()) return;
  auto responder = window->firstResponder();
  auto* field = dynamic_cast<platform::TextField*>(responder.get());
  if (!field) return;
  auto container = nav->view();
  auto card = viewIfLoaded();
  // Where the field's bottom and the card's top are with the container in place and the
  // card's content unscrolled (either may be moved already).
  double lift = container->transform().ty;
  // Window coordinates include the container's present transform, so the lift is taken out again.
  // With a lift of -80 and a bottom seen at 500, the resting bottom is 580.
  double fieldBottom = field->convert(field->bounds(), nullptr).maxY() - lift;
  // Stays at -1 when the focused field is not inside this card; the shift is then not limited by
  // the safe area.
  double cardTop = -1;
  if (card && card->superview() && field->isDescendantOf(card.get())) {
    cardTop = card->superview()->convert(card->frame(), nullptr).minY() - lift;
    // Measured in the card's own coordinates, the field's place does not depend on how far the
    // content is scrolled.
    fieldBottom = cardTop + field->convert(field->bounds(), card.get()).maxY();
  }
  double keyboardTop = window->convertFromScreen(info->frameEnd.origin).y;
  if (keyboardTop >= fieldBottom) return;
  // A field bottom at 700 over a keyboard top at 600 gives a shift of 110.
  double shift = fieldBottom - keyboardTop + kKeyboardGap;
  // The card moves up no further than the safe area's top, so its title and back button
  // stay on screen; the rest of the way its content scrolls inside it.
  double cardShift = shift;
  // Continuing the example with the card's top at 80 and a safe area inset of 50, the card moves
  // 30 and the content scrolls the other 80. The inner max keeps a card already above the inset
  // from moving down.
  if (cardTop >= 0) cardShift = std::min(shift, std::max(0.0, cardTop - window->safeAreaInsets().top));
  double contentShift = shift - cardShift;
  platform::View::animate(info->animationDuration, [&] {
    // Both shifts are counted from the resting position and set outright, not added, so a second
    // notification while the keyboard is up does not pile up.
    container->setTransform(platform::Transform::translation(0, -cardShift));
    if (card) {
      platform::Rect b = card->bounds();
      card->setBounds({b.minX(), contentShift, b.width(), b.height()});
    }
  });
  // Scrolled content would otherwise be drawn beyond the card's edges.
  if (card && contentShift > 0) card->setClipsToBounds(true);
}

void SdkScreenController::keyboardWillHide(const platform::Notification& notification) {
  auto info = platform::KeyboardInfo::from(notification);
  auto nav = navigationController();
  if (!nav || !nav->isViewLoaded()) return;
  auto container = nav->view();
  // Hiding needs nothing but a duration, so a notification without keyboard details still restores
  // the card, at the default speed.
  double duration = info ? info->animationDuration : platform::Application::keyboardAnimationDuration;
  auto card = viewIfLoaded();
  platform::View::animate(duration, [&] {
    container->setTransform(platform::Transform::identity());
    if (card && card->bounds().minY() != 0) {
      platform::Rect b = card->bounds();
      card->setBounds({b.minX(), 0, b.width(), b.height()});
    }
  });
}

}  // namespace sdk
