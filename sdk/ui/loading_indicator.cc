/*
 * Draws a dimmed box with a spinner and a text, and manages when it is on screen. The static show
 * and hide calls only check their input and then post the work to the environment's main loop, so
 * nothing has changed yet when they return. One global indicator is kept in a slot shared through
 * the environment, while indicators put on a view are tracked by that view's subview list alone.
 * setText chooses the box width, and layoutSubviews derives the height and the inner frames from
 * it.
 */
#include "sdk/ui/loading_indicator.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_measurement.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The environment's one global indicator.
struct GlobalLoadingIndicator {
  static std::unique_ptr<GlobalLoadingIndicator> create(platform::Environment&) {
    return std::make_unique<GlobalLoadingIndicator>();
  }
  // Null means no global indicator exists: showGlobal fills the slot and hideGlobal empties it
  // again.
  std::shared_ptr<LoadingIndicator> indicator;
};

const StringTable& strings() { return SdkRuntimeState::shared().strings(); }

// Only an absent text picks the default. An empty string counts as given and leaves the box with
// the spinner alone.
std::string textOrDefault(const std::optional<std::string>& text) {
  return text ? *text : SdkRuntimeState::shared().uiTexts().view<UiLayerTexts>().loadingText();
}

// The upper limit for the box width. Without a key window the screen stands in; without an
// environment the result is 0, which makes setText produce a box of width 0.
double keyWindowWidth() {
  platform::Environment* env = platform::Environment::current();
  if (!env) return 0;
  if (auto key = env->shared<WindowManager>().currentKeyWindow()) return key->bounds().width();
  return env->shared<platform::Application>().screenBounds().width();
}

}  // namespace

std::shared_ptr<LoadingIndicator> LoadingIndicator::make(const platform::Rect& frame) {
  auto indicator = std::make_shared<LoadingIndicator>(Key{}, frame);
  indicator->addSubview(indicator->box_);
  return indicator;
}

LoadingIndicator::LoadingIndicator(Key, const platform::Rect& frame) : platform::View(frame) {
  setHidden(true);
  // A starting width only; setText replaces it with one measured from the text.
  boxWidth_ = strings().view<UiStrings>().loadingBoxSide();
  box_ = std::make_shared<platform::View>();
  box_->setBackgroundColor(platform::colors::withAlpha(platform::colors::black, kBoxAlpha));
  box_->setCornerRadius(kBoxCornerRadius);
  box_->setClipsToBounds(true);
  activity_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
  activity_->setColor(UiStyle::shared().themeColor());
  label_ = std::make_shared<platform::Label>();
  label_->setTextColor(platform::colors::white);
  label_->setFont(platform::Font::system(kFontSize));
  label_->setTextAlignment(platform::TextAlignment::center);
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(platform::LineBreakMode::wordWrap);
  box_->addSubview(activity_);
  box_->addSubview(label_);
}

void LoadingIndicator::setText(const std::string& text) {
  label_->setText(text);
  // Measured without a width limit, so this is the width the text needs unwrapped. Rounding up
  // keeps a fraction of a point from forcing a wrap.
  double textWidth = std::ceil(platform::boundingRect(text, label_->font(), {0, 0}).width());
  // On a 390 wide window a 40 wide text gives 56, raised to 120; a 200 wide text gives 216; a 500
  // wide text is capped at 390 and wraps. The cap comes last, so a window narrower than the
  // minimum wins. The label gets this width less two text margins, so a text stays on one line
  // only while two margins fit in kTextPadding.
  boxWidth_ = std::min(std::max(textWidth + kTextPadding, kMinimumBoxWidth), keyWindowWidth());
  // Marks the layout as stale so that the next call really runs it; the frames are then current
  // when setText returns.
  setNeedsLayout();
  layoutIfNeeded();
}

void LoadingIndicator::layoutSubviews() {
  const UiStrings& table = strings().view<UiStrings>();
  double side = table.loadingBoxSide();
  double spacing = table.loadingInnerSpacing();
  double margin = table.loadingTextMargin();
  platform::Size spinner = activity_->sizeThatFits({0, 0});
  // Floored at 0 because a box narrower than its two margins would give the label a negative
  // width.
  double labelWidth = std::max(0.0, boxWidth_ - 2 * margin);
  // An empty text takes no height, though its spacing below the spinner is still counted. Suppose
  // spacing 10, spinner 37, label 17 and side 100: the stack is 84 high, so the box stays 100. A
  // label 60 high makes it 127.
  double labelHeight = label_->text().empty() ? 0 : label_->sizeThatFits({labelWidth, 0}).height;
  // A text on several lines makes the box taller rather than being cut off.
  double height = std::max(side, spacing + spinner.height + spacing + labelHeight + spacing);
  platform::Rect b = bounds();
  // The box is centred in the indicator's bounds; the two frames after it are in the box's own
  // coordinates.
  box_->setFrame({b.midX() - boxWidth_ / 2, b.midY() - height / 2, boxWidth_, height});
  activity_->setFrame({boxWidth_ / 2 - spinner.width / 2, spacing, spinner.width, spinner.height});
  label_->setFrame({margin, spacing + spinner.height + spacing, labelWidth, labelHeight});
}

void LoadingIndicator::start() {
  setHidden(false);
  activity_->startAnimating();
}

void LoadingIndicator::stop() {
  activity_->stopAnimating();
  setHidden(true);
}

// Null also between a showGlobal call and the moment its posted work runs.
std::shared_ptr<LoadingIndicator> LoadingIndicator::global() {
  platform::Environment* env = platform::Environment::current();
  return env ? env->shared<GlobalLoadingIndicator>().indicator : nullptr;
}

void LoadingIndicator::showGlobal(std::optional<std::string> text) {
  platform::Environment* env = platform::Environment::current();
  if (!env) return;
  // The key window and the slot are looked up when the task runs, not when showGlobal is called.
  // The task holds the environment by plain pointer, so the environment has to outlive it.
  env->mainLoop().async([env, text = std::move(text)] {
    auto host = env->shared<WindowManager>().currentKeyWindow();
    auto& slot = env->shared<GlobalLoadingIndicator>().indicator;
    if (!slot) {
      slot = LoadingIndicator::make(env->shared<platform::Application>().screenBounds());
      if (host) slot->setCenter(host->bounds().center());
    }
    // An indicator made while there was no key window stays in the slot unattached, with its text
    // set and its animation started, and the next showGlobal attaches it. One that already has a
    // superview stays where it is, even if another window has become key.
    if (!slot->superview()) {
      if (!host) {
        SDK_LOG(kLogLevelWarning, nullptr, loadingWithoutWindowLogFormat);
      } else {
        host->addSubview(slot);
      }
    }
    slot->setText(textOrDefault(text));
    slot->start();
  });
}

void LoadingIndicator::hideGlobal() {
  platform::Environment* env = platform::Environment::current();
  if (!env) return;
  env->mainLoop().async([env] {
    auto& slot = env->shared<GlobalLoadingIndicator>().indicator;
    if (!slot) return;
    // The slot is emptied last because the two calls before it go through it. The next showGlobal
    // then builds a new indicator.
    slot->stop();
    slot->removeFromSuperview();
    slot.reset();
  });
}

void LoadingIndicator::showOn(std::shared_ptr<platform::View> view, std::optional<std::string> text) {
  platform::Environment* env = platform::Environment::current();
  if (!env || !view) return;
  env->mainLoop().async([view = std::move(view), text = std::move(text)] {
    // Only the size is used, since a subview is placed in its parent's coordinates: a view at {20,
    // 100, 300, 400} gets an indicator at {0, 0, 300, 400}.
    platform::Rect frame = view->frame();
    auto indicator = LoadingIndicator::make(platform::Rect{0, 0, frame.width(), frame.height()});
    indicator->setCenter(view->bounds().center());
    indicator->setText(textOrDefault(text));
    indicator->start();
    view->addSubview(indicator);
  });
}

void LoadingIndicator::hideOn(std::shared_ptr<platform::View> view) {
  platform::Environment* env = platform::Environment::current();
  if (!env || !view) return;
  env->mainLoop().async([view = std::move(view)] {
    // A copy of the list, so removing an indicator does not disturb the loop. Only direct subviews
    // are searched; indicators on nested views stay. On the window that holds the global
    // indicator, that one is removed too but remains in its slot.
    auto subviews = view->subviews();
    for (auto& sub : subviews)
      if (auto indicator = std::dynamic_pointer_cast<LoadingIndicator>(sub)) {
        indicator->stop();
        indicator->removeFromSuperview();
      }
  });
}

}  // namespace sdk
