#pragma once
// Gesture recognizers attached to views: they watch the touches that begin in their view
// (or its subviews) and call their actions as the gesture moves through its states.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/uikit/geometry.h"
#include "platform/uikit/responder.h"

namespace platform {

class View;

// `ended` is also the state of a recognized discrete gesture (a tap).
enum class GestureState { possible, began, changed, ended, cancelled, failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  virtual std::string_view className() const { return "UIGestureRecognizer"; }

  // Actions run, in the order added, each time the state becomes began, changed, ended
  // or cancelled.
  void addTarget(Action action);
  GestureState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  // Turning a recognizer off cancels a gesture under way.
  void setEnabled(bool enabled);
  // The view it is attached to, or null.
  View* view() const;
  // When the gesture is recognized, the view the touches began in gets
  // touchesCancelled instead of the rest of the touches (default true).
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  // Asked before the gesture leaves `possible`; false makes it fail.
  void setShouldBegin(std::function<bool(GestureRecognizer&)> shouldBegin) { shouldBegin_ = std::move(shouldBegin); }

  // The centroid of the gesture's touches in `view` (null: window coordinates).
  Point location(const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // Touch delivery (by the application).
  virtual void touchesBegan(const TouchList& touches, const Event& event);
  virtual void touchesMoved(const TouchList& touches, const Event& event);
  virtual void touchesEnded(const TouchList& touches, const Event& event);
  virtual void touchesCancelled(const TouchList& touches, const Event& event);
  // Back to `possible` after a gesture ended, was cancelled or failed.
  virtual void reset();

 protected:
  // Moves to a state and runs the actions (see addTarget). Leaving `possible` first asks
  // shouldBegin.
  void setState(GestureState state);
  const TouchList& touches() const { return touches_; }
  void forgetTouches(const TouchList& touches);

 private:
  friend class View;
  friend class Application;
  std::vector<Action> actions_;
  GestureState state_ = GestureState::possible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::function<bool(GestureRecognizer&)> shouldBegin_;
  std::weak_ptr<View> view_;
  TouchList touches_;
  Point lastLocation_;
};

// A discrete tap: recognized when the finger lifts after the required number of taps,
// each within 0.35 s of the previous one and without moving more than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double maximumTapInterval = 0.35;
  static constexpr double allowableMovement = 10;

  using GestureRecognizer::GestureRecognizer;
  std::string_view className() const override { return "UITapGestureRecognizer"; }
  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  int tapsRequired_ = 1;
  int taps_ = 0;
  double lastTapEnd_ = -1;
  Point start_;
};

// A continuous drag: begins once the finger has moved 10 points, changes with every
// move, ends when it lifts (cancelled when the touch is cancelled). The translation is
// measured from where the finger went down.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double hysteresis = 10;

  using GestureRecognizer::GestureRecognizer;
  std::string_view className() const override { return "UIPanGestureRecognizer"; }

  // The finger's movement since it went down (or since setTranslation), in `view`'s
  // coordinates (null: the window's).
  Point translation(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second, from the last move.
  Point velocity(const View* view) const;

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  Point delta(const View* view, Point fromWindow, Point toWindow) const;
  Point startWindow_;
  Point currentWindow_;
  Point bias_;
  Point velocityWindow_;
  double lastTime_ = 0;
};

}  // namespace platform
