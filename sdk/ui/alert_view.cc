/*
 * Builds a modal alert, places its parts and runs it from fade-in to the reported choice.
 * showAlert() takes the theme colour, screen size and window manager from the current environment,
 * has make() build the view, presents it and starts the fade-in. layoutSubviews() works from the
 * top down and derives the card's height from what it placed. A press goes through
 * buttonPressed(), whose fade completion closes the window first and calls the caller's completion
 * last.
 */
#include "sdk/ui/alert_view.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/stack_view.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {
constexpr double kTitleFontSize = 18;
constexpr double kMessageFontSize = 15;
constexpr double kButtonFontSize = 17;

std::shared_ptr<platform::Label> makeLabel(const std::string& text, const platform::Font& font,
                                          const platform::Color& color) {
  auto label = std::make_shared<platform::Label>(text);
  label->setFont(font);
  label->setTextColor(color);
  label->setTextAlignment(platform::TextAlignment::center);
  // Zero lines means no limit, so a long text wraps and grows downwards; layoutSubviews() measures
  // the height this gives.
  label->setNumberOfLines(0);
  label->setLineBreakMode(platform::LineBreakMode::wordWrap);
  return label;
}
}  // namespace

std::shared_ptr<AlertView> AlertView::make(const platform::Rect& frame, const std::string& title,
                                           const std::string& message, std::vector<std::string> buttonTitles,
                                           Completion completion, const platform::Color& themeColor) {
  auto alert = std::make_shared<AlertView>(Key{}, frame, title, message, std::move(buttonTitles),
                                           std::move(completion), themeColor);
  // shared_from_this() works from here on but not inside the constructor, where no shared_ptr owns
  // the view yet.
  alert->addSubview(alert->card_);
  return alert;
}

AlertView::AlertView(Key, const platform::Rect& frame, const std::string& title, const std::string& message,
                     std::vector<std::string> buttonTitles, Completion completion, const platform::Color& themeColor)
    : platform::View(frame), completion_(std::move(completion)) {
  // The transparency is in the colour, not in the view's alpha, so the card stays opaque and the
  // alpha is left free for the fades.
  setBackgroundColor(platform::colors::withAlpha(platform::colors::black, kBackdropAlpha));
  card_ = std::make_shared<platform::View>();
  card_->setBackgroundColor(themeColor);
  card_->setCornerRadius(kCardCornerRadius);
  // The buttons reach the card's edges, so without clipping their square corners would cover the
  // rounded ones.
  card_->setClipsToBounds(true);
  if (!title.empty()) {
    title_ = makeLabel(title, platform::Font::boldSystem(kTitleFontSize), UiStyle::textColorOn(themeColor));
    card_->addSubview(title_);
  }
  if (!message.empty()) {
    message_ = makeLabel(message, platform::Font::system(kMessageFontSize), UiStyle::textColorOn(themeColor));
    card_->addSubview(message_);
  }
  row_ = std::make_shared<platform::StackView>();
  // layoutSubviews() makes the same test for two buttons when it sets the row's height, so the two
  // must change together.
  row_->setAxis(buttonTitles.size() == 2 ? platform::LayoutAxis::horizontal : platform::LayoutAxis::vertical);
  row_->setDistribution(platform::StackDistribution::fillEqually);
  row_->setSpacing(kButtonSpacing);
  for (size_t i = 0; i < buttonTitles.size(); ++i) {
    auto button = std::make_shared<platform::Button>();
    button->setBackgroundColor(platform::colors::white);
    button->setTitle(buttonTitles[i]);
    button->setTitleColor(UiStyle::readableTitleOn(themeColor, platform::colors::white));
    button->setTitleColor(platform::colors::lightGray, platform::controlStateHighlighted);
    button->titleLabel()->setFont(platform::Font::system(kButtonFontSize));
    // The tag is the button's position in `buttonTitles`; the handler reads it back, and it ends
    // up as the completion's argument.
    button->setTag(static_cast<int>(i));
    // A shared_ptr captured here would form a cycle: the alert owns the button, and the button
    // owns its handler.
    button->addTarget(platform::controlEventTouchUpInside, [this](platform::Control& sender) {
      // The button lives inside this view, so `this` is alive while it is pressed.
      buttonPressed(sender.tag());
    });
    row_->addArrangedSubview(button);
    buttons_.push_back(std::move(button));
  }
  card_->addSubview(row_);
}

// With a title 22 high and a message 36 high, the title takes 20 to 42, the message 52 to 88 and
// the button row starts at 108. One button of 40 then makes the card 148 high.
void AlertView::layoutSubviews() {
  platform::Rect b = bounds();
  double textWidth = kCardWidth - 2 * kSideInset;
  double y = kTopInset;
  bool anyLabel = false;
  for (auto* label : {title_.get(), message_.get()}) {
    if (!label) continue;
    if (anyLabel) y += kLabelSpacing;
    double h = label->sizeThatFits({textWidth, 0}).height;
    label->setFrame({kSideInset, y, textWidth, h});
    y += h;
    anyLabel = true;
  }
  // Without labels the row starts at the top inset alone, 20 rather than 40.
  double rowTop = anyLabel ? y + kButtonsGap : kTopInset;
  size_t n = buttons_.size();
  double rowHeight = 0;
  if (n == 2) {
    rowHeight = kButtonHeight;
  } else if (n > 0) {
    // Three buttons need 3 * 40 + 2 * 1 = 122. The check for n > 0 matters because n is unsigned
    // and n - 1 would wrap at zero.
    rowHeight = static_cast<double>(n) * kButtonHeight + static_cast<double>(n - 1) * kButtonSpacing;
  }
  // The row spans the full card width, without the labels' side inset, and the card ends where the
  // row ends.
  row_->setFrame({0, rowTop, kCardWidth, rowHeight});
  double cardHeight = rowTop + rowHeight;
  card_->setFrame({b.midX() - kCardWidth / 2, b.midY() - cardHeight / 2, kCardWidth, cardHeight});
}

void AlertView::buttonPressed(int index) {
  if (pressed_) return;
  // Set before the fade starts, because a second press can arrive while the alert is still on
  // screen.
  pressed_ = true;
  // The fade's completion holds the alert weakly: the alert's own animation must not keep
  // it alive once its window is gone (all SDK windows close at a login, say).
  std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
  platform::View::animate(
      kFadeDuration, [&] { setAlpha(0); },
      [weak, index](bool) {
        // The strong reference lasts to the end of this block: closing the window may release the
        // last other owner, and `completion_` is read after that.
        std::shared_ptr<AlertView> self = weak.lock();
        if (!self) return;
        // Close this alert's own window: another window may have been put above it since.
        auto* window = self->window();
        auto root = window ? window->rootViewController() : nullptr;
        if (platform::Environment* env = platform::Environment::current(); env && root)
          env->shared<WindowManager>().dismissController(root);
        // Reached even when there was no window to close. An empty completion is allowed, as
        // AlertViewPresenter passes one.
        if (self->completion_) {
          // Moved into a local, so that whatever it captured is released after the call even if
          // someone keeps the alert.
          auto completion = std::move(self->completion_);
          completion(index);
        }
      });
}

std::shared_ptr<AlertView> AlertView::showAlert(const std::string& title, const std::string& message,
                                                std::vector<std::string> buttonTitles, Completion completion) {
  platform::Environment* env = platform::Environment::current();
  // Without an environment nothing is shown and the completion is never called.
  if (!env) return nullptr;
  if (buttonTitles.empty()) buttonTitles.push_back(env->shared<SdkRuntimeState>().uiTexts().okButtonTitle());
  auto& app = env->shared<platform::Application>();
  auto alert = AlertView::make(app.screenBounds(), title, message, std::move(buttonTitles),
                                           std::move(completion), env->shared<UiStyle>().themeColor());
  // Lets the alert follow its window's size; layoutSubviews() then centres the card again.
  alert->setAutoresizingMask(platform::flexibleSize);
  env->shared<WindowManager>().presentView(alert);
  // The start value is set without animation, so that the next line has a plain 0 to fade from
  // even when the caller is inside an animation block of its own.
  platform::View::performWithoutAnimation([&] { alert->setAlpha(0); });
  platform::View::animate(kFadeDuration, [&] { alert->setAlpha(1); });
  return alert;
}

std::shared_ptr<AlertView> AlertView::showMessage(const std::string& title, const std::string& message,
                                                  Completion completion) {
  platform::Environment* env = platform::Environment::current();
  if (!env) return nullptr;
  return showAlert(title, message, {env->shared<SdkRuntimeState>().uiTexts().okButtonTitle()}, std::move(completion));
}

}  // namespace sdk
