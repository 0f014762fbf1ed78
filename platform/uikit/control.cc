/*
 * Turns a touch sequence into highlight changes and control events. A touch that begins on an
 * enabled control sets tracking_, and the later handlers ignore touches without it. Each handler
 * updates the flags first and sends actions last, so actions see the new state. The state setters
 * call stateDidChange when a value really changes.
 */
#include "platform/uikit/control.h"

#include <algorithm>

namespace platform {

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Cleared before the hook runs, so one stateDidChange covers both changes.
  if (!enabled) highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

unsigned Control::state() const {
  unsigned s = controlStateNormal;
  if (highlighted_) s |= controlStateHighlighted;
  if (!enabled_) s |= controlStateDisabled;
  if (selected_) s |= controlStateSelected;
  return s;
}

std::uint64_t Control::addTarget(unsigned events, Action action) {
  // Ids start at 1, so 0 can report that nothing was registered.
  if (!action || events == 0) return 0;
  targets_.push_back({++nextTarget_, events, std::move(action)});
  return nextTarget_;
}

void Control::removeTarget(std::uint64_t id) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.id == id; }),
                 targets_.end());
}

void Control::sendActions(unsigned events) {
  // An action may drop the last outside reference to this control; the lock keeps it alive until
  // the loop ends.
  auto keep = weak_from_this().lock();
  // Iterating a copy lets actions add or remove targets; one removed during the loop still runs
  // this time.
  auto copy = targets_;
  for (auto& t : copy)
    if (t.events & events) t.action(*this);
}

bool Control::isInside(const Touch& touch) const {
  // Negative insets grow the bounds by 70 points a side, so a width of 200 accepts x from -70 to
  // 270.
  return bounds().insetBy(-touchSlop, -touchSlop).contains(touch.location(this));
}

void Control::touchesBegan(const TouchList& touches, const Event&) {
  if (!enabled_ || touches.empty()) return;
  tracking_ = true;
  setHighlighted(true);
  sendActions(controlEventTouchDown | (touches.front()->tapCount > 1 ? controlEventTouchDownRepeat : 0u));
}

void Control::touchesMoved(const TouchList& touches, const Event&) {
  if (!tracking_ || touches.empty()) return;
  bool inside = isInside(*touches.front());
  setHighlighted(inside);
  sendActions(inside ? controlEventTouchDragInside : controlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchList& touches, const Event&) {
  if (!tracking_ || touches.empty()) return;
  tracking_ = false;
  setHighlighted(false);
  // A control disabled during the touch takes the other branch, even if the finger lifts inside.
  if (enabled_ && isInside(*touches.front())) {
    touchUpInside(*touches.front());
  } else {
    sendActions(controlEventTouchUpOutside);
  }
}

void Control::touchesCancelled(const TouchList&, const Event&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(controlEventTouchCancel);
}

void Control::touchUpInside(const Touch&) {
  // Both bits go in one call, so a target registered for both runs once per tap.
  sendActions(controlEventTouchUpInside | controlEventPrimaryActionTriggered);
}

}  // namespace platform
