/*
 * Feeds queued items into lanes on a repeating step and follows each one until it has crossed. A
 * step looks only at the head of the queue, sizes the lanes as that item asks, and starts it in
 * the first free lane or tries again at the next step. An item's completion comes back through
 * itemEnded, which removes it and tells the delegate, the last one also ending the count. Stopping
 * drops queue, lanes and moving items without any such report. The message strip builds one text
 * item per pass and uses the lane-holding status to keep them apart.
 */
#include "sdk/message/marquee_strip.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/font.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/text_measurement.h"
#include "sdk/message/marquee_item_view.h"

namespace sdk {

MarqueeStrip::MarqueeStrip(const platform::Rect& frame) : View(frame) {}

MarqueeStrip::~MarqueeStrip() = default;

void MarqueeStrip::start() {
  if (status_ == kStatusRunning) return;
  status_ = kStatusRunning;
  // A strip may be started again after stop(), and the recognizer from the first start is still
  // there, so it is added only once.
  if (gestureRecognizers().empty()) {
    std::weak_ptr<View> weak = weak_from_this();
    addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& tap) {
      if (auto strip = std::static_pointer_cast<MarqueeStrip>(weak.lock())) strip->tapAt(tap.location(strip.get()));
    }));
  }
  step();
}

void MarqueeStrip::stop() {
  if (status_ == kStatusStopped) return;
  status_ = kStatusStopped;
  for (const auto& item : active_) {
    item->pauseMovement();
    item->cancelMovement();
  }
  stepTimer_.cancel();
  // active_ is emptied before the views are removed: should a removal run an item's completion,
  // itemEnded no longer finds the item and reports nothing.
  std::vector<std::shared_ptr<MarqueeItemView>> active = std::move(active_);
  for (const auto& item : active) item->removeFromSuperview();
  setLaneCount(0);
  count_ = 0;
  queue_.clear();
  active_.clear();
  lanes_.clear();
}

void MarqueeStrip::enqueue(std::vector<std::shared_ptr<MarqueeItemView>> items) {
  count_ += static_cast<int>(items.size());
  for (auto& item : items)
    if (item) queue_.push_back(std::move(item));
}

void MarqueeStrip::setLaneCount(int count) {
  count = std::max(0, count);
  channelCount_ = count;
  // Shrinking forgets the last items of the dropped lanes, though they go on moving in active_;
  // growing adds null entries, which laneIsFree takes as empty lanes.
  lanes_.resize(static_cast<std::size_t>(count));
}

// A lane is free for `next` when it is empty, or when its last item `last`:
// - does not hold the lane (status 2), and
// - has fully entered the strip on screen (and is not zero wide), and
// - is wider than `next` (a wider item moves faster over the same time: it cannot be
//   caught), or will have left the strip by the time next's left edge reaches the left
//   edge of the strip.
bool MarqueeStrip::laneIsFree(const MarqueeItemView* last, const MarqueeItemView& next, double stripWidth) {
  if (!last) return true;
  if (last->status == MarqueeItemView::kStatusOccupying) return false;
  const platform::Rect p = last->presentationFrame();
  const double pWidth = p.width();
  if (pWidth == 0 || p.origin.x > stripWidth - pWidth) return false;
  const double nWidth = next.size.width;
  if (pWidth > nWidth) return true;
  // Without a positive duration there is no speed to compare, so the lane counts as taken.
  if (next.duration <= 0 || last->duration <= 0) return false;
  // In a strip of 300, a next item 100 wide with 4 s needs 300 * 4 / 400 = 3 s to reach the left
  // edge. A last item 60 wide with 4 s moves 90 points per second: from x = 200 it gets to -70,
  // beyond -60, and the lane is free; from 220 it gets only to -50.
  const double nTime = stripWidth * next.duration / (stripWidth + nWidth);
  const double pSpeed = (stripWidth + pWidth) / last->duration;
  return p.origin.x - nTime * pSpeed < -pWidth;
}

void MarqueeStrip::scheduleStep() {
  std::weak_ptr<View> weak = weak_from_this();
  stepTimer_ = platform::Environment::current()->mainLoop().scheduleTimer(kStepInterval, false, [weak] {
    if (auto strip = std::static_pointer_cast<MarqueeStrip>(weak.lock()); strip && strip->status_ == kStatusRunning)
      strip->step();
  });
}

void MarqueeStrip::step() {
  // An empty queue still arms the next step, so a running strip picks up later items without being
  // started again.
  if (queue_.empty()) return scheduleStep();
  // The item is only looked at here and leaves the queue once a lane is found, so a blocked head
  // keeps its turn and holds back those behind it.
  std::shared_ptr<MarqueeItemView> item = queue_.front();
  const double width = bounds().size.width;
  item->setFrame({width, 0, item->size.width, item->size.height});
  laneSpacing_ = item->laneSpacing;
  setLaneCount(item->channelCount);
  int lane = -1;
  for (int i = 0; i < channelCount_; ++i)
    if (laneIsFree(lanes_[std::size_t(i)].get(), *item, width)) {
      lane = i;
      break;
    }
  if (lane < 0) return scheduleStep();
  queue_.pop_front();
  if (item->superview().get() != this) addSubview(item);
  // The offset uses this item's own height: 20 high with a spacing of 6 puts lane 2 at y = 52.
  // Lanes line up only while their items share height and spacing.
  item->setFrame({width, (item->size.height + laneSpacing_) * lane, item->size.width, item->size.height});
  // The lane keeps this item after it has ended, until another takes its place or the lanes
  // shrink.
  lanes_[std::size_t(lane)] = item;
  if (auto d = delegateFor(MarqueeStripDelegate::Operation::willDisplay)) d->willDisplay(*this, *item);
  active_.push_back(item);
  std::weak_ptr<View> weakStrip = weak_from_this();
  std::weak_ptr<MarqueeItemView> weakItem = item;
  item->startMovement(width, [weakStrip, weakItem] {
    auto strip = std::static_pointer_cast<MarqueeStrip>(weakStrip.lock());
    auto ended = weakItem.lock();
    if (strip && ended) strip->itemEnded(ended);
  });
  scheduleStep();
}

void MarqueeStrip::itemEnded(const std::shared_ptr<MarqueeItemView>& item) {
  auto it = std::find(active_.begin(), active_.end(), item);
  // An item that stop() has already dropped must not touch the count or reach the delegate.
  if (it == active_.end()) return;  // stopped meanwhile
  item->removeFromSuperview();
  active_.erase(it);
  if (auto d = delegateFor(MarqueeStripDelegate::Operation::didEndDisplaying)) d->didEndDisplaying(*this, *item);
  // allFinished comes last because the delegate may stop and drop the strip in it, as the message
  // channel does; the pointer locked in the step's callback keeps the strip alive until this
  // returns.
  if (count_ > 0 && --count_ == 0)
    if (auto d = delegateFor(MarqueeStripDelegate::Operation::allFinished)) d->allFinished(*this);
}

std::shared_ptr<MarqueeStripDelegate> MarqueeStrip::delegateFor(MarqueeStripDelegate::Operation op) const {
  // The returned strong pointer keeps the delegate alive for the length of the call made on it.
  std::shared_ptr<MarqueeStripDelegate> d = delegate_.lock();
  return d && d->answers(op) ? d : nullptr;
}

void MarqueeStrip::tapAt(platform::Point point) {
  for (const auto& view : subviews()) {
    auto item = std::dynamic_pointer_cast<MarqueeItemView>(view);
    if (!item || !item->presentationFrame().contains(point)) continue;
    if (auto d = delegateFor(MarqueeStripDelegate::Operation::itemTapped)) d->itemTapped(*this, *item);
    return;
  }
}

// Touches on a moving item go to the strip, which finds the item by its on-screen frame;
// elsewhere they pass through to the game.
std::shared_ptr<platform::View> MarqueeStrip::hitTest(platform::Point point, const platform::Event*) {
  if (isHidden() || !isUserInteractionEnabled()) return nullptr;
  for (const auto& view : subviews())
    if (view->presentationFrame().contains(point)) return shared_from_this();
  return nullptr;
}

platform::Size MarqueeMessageStrip::textSize(const ChannelMessage& message) {
  // The fallback size is the same as in MarqueeTextItem::setModel, so the text is measured in the
  // font it is drawn in.
  const platform::Font font = platform::Font::system(message.fontSize.value_or(platform::Font().size));
  const platform::Rect box = platform::boundingRect(message.content.value_or(""), font, {0, 0});
  return box.size;
}

void MarqueeMessageStrip::show(const std::shared_ptr<ChannelMessage>& message, long long passes) {
  if (!message || passes < 1) return;
  const platform::Size text = textSize(*message);
  std::vector<std::shared_ptr<MarqueeItemView>> items;
  items.reserve(static_cast<std::size_t>(passes));
  for (long long i = 0; i < passes; ++i) {
    auto item = std::make_shared<MarqueeTextItem>();
    item->duration = message->crossingTime.value_or(item->duration);
    item->channelCount = 1;
    item->laneSpacing = kLaneSpacing;
    // The smallest positive normal double is enough for tick() to mark the lane as held, yet adds
    // no visible pause. Together with the single lane it makes each pass wait for the one before.
    item->pauseDuration = std::numeric_limits<double>::min();
    // A text of 120 by 17 gives an item of 128 by 21; the label's left inset takes 4 of the extra
    // width and 4 remain on the right.
    item->size = {text.width + kWidthPadding, text.height + kHeightPadding};
    item->setModel(message);
    items.push_back(std::move(item));
  }
  enqueue(std::move(items));
}

}  // namespace sdk
