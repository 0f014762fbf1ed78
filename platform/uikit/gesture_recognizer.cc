/*
 * Turns streams of touches into gesture states and runs the registered actions on the way. The
 * base class tracks the touches and the last window position, and its setState() is where actions
 * are called. The tap and pan subclasses call the base handler first, then update their own
 * counters or positions, then choose a state. Recognizers do not return to possible by themselves
 * after a gesture: reset() has to be called before the next one.
 */
#include "platform/uikit/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace platform {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
  // An empty std::function would throw when setState() calls it, so it is never stored.
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
  if (action) actions_.push_back(std::move(action));
}

// The pointer does not own the view; it stays valid only while something else holds the view.
View* GestureRecognizer::view() const { return view_.lock().get(); }

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    // Runs before reset() so that the actions still see cancelled rather than possible.
    if (state_ == GestureState::began || state_ == GestureState::changed) setState(GestureState::cancelled);
    reset();
  }
}

void GestureRecognizer::setState(GestureState state) {
  // The veto is asked only on the way from possible to began or ended. A refusal stores failed
  // directly, so no action runs.
  if (state_ == GestureState::possible && (state == GestureState::began || state == GestureState::ended) &&
      shouldBegin_ && !shouldBegin_(*this)) {
    state_ = GestureState::failed;
    return;
  }
  state_ = state;
  if (state == GestureState::began || state == GestureState::changed || state == GestureState::ended ||
      state == GestureState::cancelled) {
    // An action may drop the last reference to this recognizer or add another target. The strong
    // reference keeps the object alive through the loop, and the copied list keeps the iteration
    // valid.
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    for (auto& action : actions) action(*this);
  }
}

Point GestureRecognizer::location(const View* in) const {
  // By the time an ended action runs, the lifted touch has already been forgotten, so a one-finger
  // gesture answers from the stored window position.
  if (touches_.empty()) {
    View* own = view();
    if (!in || !own) return lastLocation_;
    return in->convertFrom(lastLocation_, own->window());
  }
  Point sum;
  for (auto& t : touches_) sum = sum + t->location(in);
  return sum * (1.0 / static_cast<double>(touches_.size()));
}

void GestureRecognizer::forgetTouches(const TouchList& touches) {
  for (auto& t : touches) {
    // Saved before the erase so that location() still has an answer once the list is empty.
    lastLocation_ = t->locationInWindow;
    touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
  }
}

void GestureRecognizer::touchesBegan(const TouchList& touches, const Event&) {
  for (auto& t : touches) {
    lastLocation_ = t->locationInWindow;
    // A touch listed twice would count double in the centroid and in the number of touches.
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
  }
}

void GestureRecognizer::touchesMoved(const TouchList& touches, const Event&) {
  for (auto& t : touches) lastLocation_ = t->locationInWindow;
}

void GestureRecognizer::touchesEnded(const TouchList& touches, const Event&) { forgetTouches(touches); }

void GestureRecognizer::touchesCancelled(const TouchList& touches, const Event&) { forgetTouches(touches); }

void GestureRecognizer::reset() {
  // Set directly, without setState(), so a reset runs no actions.
  state_ = GestureState::possible;
  touches_.clear();
}

// ---------------------------------------------------------------- tap

void TapGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesBegan(touches, event);
  // The gap runs from the previous lift to this touch down. After a gap of 0.36 s the new tap
  // counts as the first.
  if (taps_ > 0 && event.timestamp - lastTapEnd_ > maximumTapInterval) taps_ = 0;
  if (this->touches().size() > 1) {
    setState(GestureState::failed);
    return;
  }
  // Taken anew for each tap, so movement is measured within one tap and not across the run.
  if (!touches.empty()) start_ = touches.front()->locationInWindow;
}

void TapGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesMoved(touches, event);
  for (auto& t : touches)
    if (distance(t->locationInWindow, start_) > allowableMovement) {
      setState(GestureState::failed);
      return;
    }
}

void TapGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesEnded(touches, event);
  ++taps_;
  lastTapEnd_ = event.timestamp;
  // With three taps required, the first two lifts only raise the count and leave the state alone.
  if (taps_ >= tapsRequired_) setState(GestureState::ended);
}

void TapGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesCancelled(touches, event);
  setState(GestureState::failed);
}

void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  // Clears the run, so a reset between two taps of a multiple tap would make the count start over.
  taps_ = 0;
  lastTapEnd_ = -1;
}

// ---------------------------------------------------------------- pan

Point PanGestureRecognizer::delta(const View* in, Point from, Point to) const {
  if (!in) return to - from;
  View* own = view();
  const View* windowView = own ? own->window() : nullptr;
  // Converting both ends and subtracting cancels the view's offset, leaving only the movement in
  // its coordinates.
  return in->convertFrom(to, windowView) - in->convertFrom(from, windowView);
}

Point PanGestureRecognizer::translation(const View* in) const {
  return delta(in, startWindow_, currentWindow_) + bias_;
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
  // Rebases the measurement at the finger: after a reset to zero at x = 125, a move to 150 reads
  // as 25.
  startWindow_ = currentWindow_;
  bias_ = translation;
}

Point PanGestureRecognizer::velocity(const View* in) const { return delta(in, Point{}, velocityWindow_); }

void PanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesBegan(touches, event);
  // Only the first finger sets the baseline; one that joins later must not make the translation
  // jump.
  if (this->touches().size() == 1 && !touches.empty()) {
    startWindow_ = currentWindow_ = touches.front()->locationInWindow;
    bias_ = {};
    velocityWindow_ = {};
    lastTime_ = event.timestamp;
  }
}

void PanGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesMoved(touches, event);
  if (touches.empty()) return;
  Point previous = currentWindow_;
  currentWindow_ = touches.front()->locationInWindow;
  double dt = event.timestamp - lastTime_;
  // Two events with the same timestamp keep the previous velocity instead of dividing by zero. 25
  // points in 0.1 s give 250 points per second.
  if (dt > 0) velocityWindow_ = (currentWindow_ - previous) * (1.0 / dt);
  lastTime_ = event.timestamp;
  if (state() == GestureState::possible) {
    // The start point is not moved here, so the translation seen at began already includes the
    // distance that triggered it.
    if (distance(currentWindow_, startWindow_) >= hysteresis) setState(GestureState::began);
  } else if (state() == GestureState::began || state() == GestureState::changed) {
    setState(GestureState::changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // The lift does not update currentWindow_, so the ended action sees the translation and velocity
  // of the last move.
  GestureRecognizer::touchesEnded(touches, event);
  if (state() == GestureState::began || state() == GestureState::changed) {
    setState(GestureState::ended);
  } else {
    // The finger lifted before the pan began; failed runs no actions, so observers hear nothing.
    setState(GestureState::failed);
  }
}

void PanGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
  GestureRecognizer::touchesCancelled(touches, event);
  if (state() == GestureState::began || state() == GestureState::changed) {
    setState(GestureState::cancelled);
  } else {
    setState(GestureState::failed);
  }
}

void PanGestureRecognizer::reset() {
  GestureRecognizer::reset();
  bias_ = {};
  velocityWindow_ = {};
}

}  // namespace platform
