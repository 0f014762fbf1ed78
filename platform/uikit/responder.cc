/*
 * Turns touch positions into a view's coordinates and hands touches up the responder chain. An
 * unhandled touch climbs from object to object until an override keeps it; at the chain's end it
 * is dropped.
 */
#include "platform/uikit/responder.h"

#include "platform/uikit/window.h"

namespace platform {

Point Touch::location(const View* in) const {
  auto w = window.lock();
  // The window is held weakly: once it is gone, the stored window position is returned
  // unconverted.
  if (!in || !w) return locationInWindow;
  return in->convertFrom(locationInWindow, w.get());
}

Point Touch::previousLocation(const View* in) const {
  auto w = window.lock();
  if (!in || !w) return previousLocationInWindow;
  return in->convertFrom(previousLocationInWindow, w.get());
}

void Responder::touchesBegan(const TouchList& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchList& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchList& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchList& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace platform
