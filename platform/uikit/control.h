#pragma once
// A view that turns touches into actions: enabled, selected and highlighted states, and
// actions registered for control events (touch-up-inside and friends).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/uikit/view.h"

namespace platform {

enum ControlState : unsigned {
  controlStateNormal = 0,
  controlStateHighlighted = 1 << 0,
  controlStateDisabled = 1 << 1,
  controlStateSelected = 1 << 2,
};

enum ControlEvent : unsigned {
  controlEventTouchDown = 1 << 0,
  controlEventTouchDownRepeat = 1 << 1,
  controlEventTouchDragInside = 1 << 2,
  controlEventTouchDragOutside = 1 << 3,
  controlEventTouchUpInside = 1 << 6,
  controlEventTouchUpOutside = 1 << 7,
  controlEventTouchCancel = 1 << 8,
  controlEventValueChanged = 1 << 12,
  controlEventPrimaryActionTriggered = 1 << 13,
  controlEventEditingDidBegin = 1 << 16,
  controlEventEditingChanged = 1 << 17,
  controlEventEditingDidEnd = 1 << 18,
  controlEventEditingDidEndOnExit = 1 << 19,
  controlEventAllTouchEvents = 0x0fff,
  controlEventAllEditingEvents = 0xf0000,
};

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  // A touch that leaves the control by up to this much still counts as inside.
  static constexpr double touchSlop = 70;

  using View::View;
  std::string_view className() const override { return "UIControl"; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // The ControlState bits in force.
  unsigned state() const;
  bool isTracking() const { return tracking_; }

  // Calls `action` for every event in the `events` mask; returns an id for removeTarget.
  std::uint64_t addTarget(unsigned events, Action action);
  void removeTarget(std::uint64_t id);
  void removeAllTargets() { targets_.clear(); }
  // Runs the actions registered for any of `events`, in registration order.
  void sendActions(unsigned events);

  bool blocksAncestorTaps() const override { return enabled_; }
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;

 protected:
  // The state changed (enabled, selected or highlighted): update the look.
  virtual void stateDidChange() {}
  // A touch lifted inside: the default sends touch-up-inside and primary-action events.
  virtual void touchUpInside(const Touch& touch);
  bool isInside(const Touch& touch) const;

 private:
  struct Target {
    std::uint64_t id;
    unsigned events;
    Action action;
  };
  std::vector<Target> targets_;
  std::uint64_t nextTarget_ = 0;
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
};

}  // namespace platform
