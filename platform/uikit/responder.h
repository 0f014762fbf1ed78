#pragma once
// Objects that take part in touch handling and keyboard focus (views and view
// controllers), and the touches and events handed along the responder chain.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/geometry.h"

namespace platform {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen, from touch-down to lift-off (or cancellation).
struct Touch {
  std::uint64_t identifier = 0;
  TouchPhase phase = TouchPhase::began;
  double timestamp = 0;  // run-loop clock, seconds
  // Taps at about the same place in quick succession count up (1 for a single tap).
  int tapCount = 1;
  Point locationInWindow;
  Point previousLocationInWindow;
  std::weak_ptr<View> view;      // the view the touch began in (hit test result)
  std::weak_ptr<Window> window;  // the window that received it
  // Recognizers that receive this touch: those of the hit view and its ancestors.
  std::vector<std::weak_ptr<GestureRecognizer>> gestureRecognizers;

  // The location in `view`'s bounds coordinates (null: the window's).
  Point location(const View* view) const;
  Point previousLocation(const View* view) const;
};

using TouchList = std::vector<std::shared_ptr<Touch>>;

struct Event {
  double timestamp = 0;
  TouchList touches;  // every touch of the event, also those that did not change
};

class Responder {
 public:
  virtual ~Responder() = default;

  // The next object in the chain: a view's controller (for a controller's root view) or
  // its superview; a controller's view's superview. Null at the end of the chain.
  virtual Responder* nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  // Asks for keyboard focus in the responder's window. False when the responder cannot
  // take it, is not in a window, or the current first responder refuses to resign.
  virtual bool becomeFirstResponder() { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Gives focus up. False when the responder refuses (canResignFirstResponder false).
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }

  // Touch handling; the defaults pass the touches on to the next responder.
  virtual void touchesBegan(const TouchList& touches, const Event& event);
  virtual void touchesMoved(const TouchList& touches, const Event& event);
  virtual void touchesEnded(const TouchList& touches, const Event& event);
  virtual void touchesCancelled(const TouchList& touches, const Event& event);
};

}  // namespace platform
