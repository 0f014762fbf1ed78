/*
 * Builds and lays out a modal box with a title, a message and a column of buttons, one for each
 * action. The actions must be added before the view loads, because viewDidLoad makes the buttons
 * from them. The layout pass then stacks whatever is present and places the box by style. A button
 * tap ends in selectAction, the same path that code can call directly, which dismisses through the
 * presenter and runs the handler afterwards.
 */
#include "platform/uikit/alert_controller.h"

#include <algorithm>

#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

namespace platform {

namespace {
constexpr double kAlertWidth = 270;
constexpr double kSheetMargin = 8;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kTitleHeight = 24;
constexpr double kMessageHeight = 40;
}  // namespace

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {
  setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

void AlertController::addAction(AlertAction action) { actions_.push_back(std::move(action)); }

bool AlertController::selectAction(size_t index) {
  if (index >= actions_.size()) return false;
  auto presenter = presentingViewController();
  if (!presenter) return false;
  // The handler is copied out, since the dismissal may destroy this controller and its actions_
  // with it.
  auto handler = actions_[index].handler;
  // The presenter dismisses, so this controller may go away before the handler runs.
  presenter->dismiss(false, [handler]() {
    // An action may have no handler, and calling an empty std::function would throw.
    if (handler) handler();
  });
  return true;
}

void AlertController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(colors::withWhite(0, 0.4));
  box_ = std::make_shared<View>();
  box_->setBackgroundColor(colors::withWhite(0.97, 1));
  box_->setCornerRadius(13);
  v->addSubview(box_);
  titleLabel_ = std::make_shared<Label>(alertTitle_);
  titleLabel_->setFont(Font::system(17, FontWeight::semibold));
  titleLabel_->setTextAlignment(TextAlignment::center);
  titleLabel_->setHidden(alertTitle_.empty());
  box_->addSubview(titleLabel_);
  messageLabel_ = std::make_shared<Label>(message_);
  messageLabel_->setFont(Font::system(13));
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setTextAlignment(TextAlignment::center);
  messageLabel_->setHidden(message_.empty());
  box_->addSubview(messageLabel_);
  for (size_t i = 0; i < actions_.size(); ++i) {
    auto button = std::make_shared<Button>();
    button->setTitle(actions_[i].title);
    Color tint = actions_[i].style == AlertActionStyle::destructive ? colors::red : colors::systemBlue;
    button->setTitleColor(tint);
    if (actions_[i].style == AlertActionStyle::cancel) button->titleLabel()->setFont(Font::system(17, FontWeight::semibold));
    // The button is owned by this controller through buttons_, so a strong pointer in its target
    // would form a cycle and keep both alive. shared_from_this() also requires that a shared_ptr
    // already owns the controller.
    std::weak_ptr<AlertController> weakSelf = std::static_pointer_cast<AlertController>(shared_from_this());
    // The index stays right for the controller's lifetime because actions_ only grows at its end.
    button->addTarget(controlEventTouchUpInside, [weakSelf, i](Control&) {
      if (auto self = weakSelf.lock()) self->selectAction(i);
    });
    box_->addSubview(button);
    buttons_.push_back(std::move(button));
  }
}

void AlertController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // box_ is null until viewDidLoad has run, and the labels are created along with it.
  if (!box_) return;
  Rect bounds = view()->bounds();
  EdgeInsets safe = view()->safeAreaInsets();
  // An alert has a fixed width, while a sheet fills the safe width less its margins: 390 with no
  // side insets gives 374. The clamp keeps a very narrow view from giving a negative box width.
  double width = style_ == AlertControllerStyle::alert
                     ? kAlertWidth
                     : std::max(0.0, bounds.width() - safe.left - safe.right - 2 * kSheetMargin);
  // y runs down the box, and an empty title or message takes no room. A title with two actions
  // gives 8 + 24 + 8 + 2 * 44 = 128 as the height.
  double y = kPadding / 2;
  if (!alertTitle_.empty()) {
    titleLabel_->setFrame({kPadding, y, width - 2 * kPadding, kTitleHeight});
    y += kTitleHeight;
  }
  if (!message_.empty()) {
    messageLabel_->setFrame({kPadding, y, width - 2 * kPadding, kMessageHeight});
    y += kMessageHeight;
  }
  y += kPadding / 2;
  for (auto& button : buttons_) {
    button->setFrame({0, y, width, kButtonHeight});
    y += kButtonHeight;
  }
  double height = y;
  double x = (bounds.width() - width) / 2;
  // An alert is centred in the full bounds, while a sheet rests a margin above the bottom safe
  // area.
  double top = style_ == AlertControllerStyle::alert ? (bounds.height() - height) / 2
                                                     : bounds.height() - safe.bottom - kSheetMargin - height;
  // A box taller than the space is pinned to the top edge, so the title stays in view and the
  // overflow goes off the bottom.
  box_->setFrame({x, std::max(0.0, top), width, height});
}

}  // namespace platform
