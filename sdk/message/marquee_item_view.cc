/*
 * Moves one item across its strip with a single linear transform animation, while a repeating
 * timer watches where the item is on screen. The first tick that finds the left edge past the
 * strip's left edge freezes the layer's time, and a one-shot timer lets it run on. The status
 * written here is what the strip's lane test reads. The text item adds a label that it fills and
 * colours from the message.
 */
#include "sdk/message/marquee_item_view.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"
#include "sdk/base/color_utils.h"

namespace sdk {
namespace {

platform::RunLoop& mainLoop() { return platform::Environment::current()->mainLoop(); }

}  // namespace

void MarqueeItemView::startMovement(double stripWidth, std::function<void()> finished) {
  status = kStatusMoving;
  std::weak_ptr<View> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<MarqueeItemView>(weak.lock()); };
  // The item owns this timer, so the callback holds it weakly; a strong pointer would form a cycle
  // and keep the item alive.
  timer_ = mainLoop().scheduleTimer(kTickInterval, true, [self, stripWidth] {
    if (auto item = self()) item->tick(stripWidth);
  });
  platform::AnimationOptions options;
  options.duration = duration;
  options.delay = 0;
  options.curve = platform::AnimationCurve::linear;
  options.allowUserInteraction = true;
  // The left edge goes from stripWidth to minus the item's own width: an item 100 wide in a strip
  // of 400 travels 500 points.
  const double distance = frame().width() + stripWidth;
  View::animate(
      options, [this, distance] { setTransform(platform::Transform::translation(-distance, 0)); },
      [self, finished = std::move(finished)](bool) {
        if (auto item = self()) {
          item->status = kStatusMoving;
          item->timer_.cancel();
        }
        // This runs even when the item is already gone, so the callback must check for itself what
        // still exists.
        if (finished) finished();
      });
}

void MarqueeItemView::tick(double stripWidth) {
  // This comes before the pausedOnce test, so with a positive pauseDuration each tick marks the
  // lane as held, also after the pause.
  if (pauseDuration > 0) status = kStatusOccupying;
  // The animation puts the model frame at its end position from the start, so only the
  // presentation frame tells where the item is.
  if (pausedOnce || presentationFrame().origin.x > -1) return;
  pausedOnce = true;
  pauseMovement();
  std::weak_ptr<View> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<MarqueeItemView>(weak.lock()); };
  resumeTimer_ = mainLoop().scheduleTimer(pauseDuration, false, [self] {
    if (auto item = self()) item->resumeMovement();
  });
  const double width = frame().width();
  const double speed = (width + stripWidth) / duration;
  releaseTimer_ = mainLoop().scheduleTimer(pauseDuration - width / speed, false, [self] {
    if (auto item = self()) item->status = kStatusMoving;
  });
}

void MarqueeItemView::cancelMovement() {
  timer_.cancel();
  resumeTimer_.cancel();
  releaseTimer_.cancel();
}

void MarqueeItemView::pauseMovement() { layer().pause(); }
void MarqueeItemView::resumeMovement() { layer().resume(); }

MarqueeTextItem::MarqueeTextItem() : label_(std::make_shared<platform::Label>()) {
  label_->setTextAlignment(platform::TextAlignment::left);
  label_->setBackgroundColor(platform::Color{0, 0, 0, 0});
  setCornerRadius(kCornerRadius);
  setClipsToBounds(true);
}

void MarqueeTextItem::setModel(std::shared_ptr<ChannelMessage> model) {
  MarqueeItemView::setModel(model);
  if (!label_->superview()) addSubview(label_);
  // A null model leaves the label's earlier text and colours in place.
  if (!model) return;
  label_->setText(model->content.value_or(""));
  label_->setFont(platform::Font::system(model->fontSize.value_or(platform::Font().size)));
  // Without a usable text colour the label keeps the one it has, while a missing background
  // becomes fully transparent.
  if (auto color = colorFromHex(model->textColor)) label_->setTextColor(*color);
  platform::Color background = colorFromHex(model->backgroundColor).value_or(platform::Color{0, 0, 0, 0});
  // The two alphas multiply: a colour alpha of 0.5 with a backgroundAlpha of 0.8 gives 0.4.
  background.alpha = background.alpha * model->backgroundAlpha.value_or(1.0);
  setBackgroundColor(background);
  setNeedsLayout();
}

void MarqueeTextItem::layoutSubviews() {
  const platform::Rect b = bounds();
  // Only the left side is inset, and the width stops at zero for an item narrower than the inset.
  label_->setFrame({kTextInset, 0, std::max(0.0, b.width() - kTextInset), b.height()});
}

}  // namespace sdk
