#pragma once
// The system's own alert and action sheet (distinct from the SDK's AlertView): a title, a
// message and a list of actions, presented modally over full screen. Tapping an action
// dismisses the controller, then runs the action's handler. On a tablet an action sheet
// hangs from its anchor view (popoverSourceView).
//
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/view_controller.h"

namespace platform {

class Button;
class Label;
class View;

enum class AlertControllerStyle { alert, actionSheet };
enum class AlertActionStyle { defaultStyle, cancel, destructive };

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::defaultStyle;
  std::function<void()> handler;
};

class AlertController : public ViewController {
 public:
  AlertController(std::string title, std::string message, AlertControllerStyle style);
  std::string_view className() const override { return "UIAlertController"; }

  const std::string& alertTitle() const { return alertTitle_; }
  const std::string& message() const { return message_; }
  AlertControllerStyle preferredStyle() const { return style_; }

  // Actions added after the view was loaded are not shown.
  void addAction(AlertAction action);
  const std::vector<AlertAction>& actions() const { return actions_; }
  // The action's button (after the view is loaded), in the order of actions().
  const std::vector<std::shared_ptr<Button>>& actionButtons() const { return buttons_; }

  // Dismisses the controller, then runs the action's handler. False for an index out
  // of range or a controller that is not presented.
  bool selectAction(size_t index);

  // Where an action sheet hangs from on a tablet (held weakly).
  std::shared_ptr<View> popoverSourceView() const { return popoverSource_.lock(); }
  void setPopoverSourceView(std::weak_ptr<View> view) { popoverSource_ = std::move(view); }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  std::string alertTitle_;
  std::string message_;
  AlertControllerStyle style_;
  std::vector<AlertAction> actions_;
  std::shared_ptr<View> box_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::weak_ptr<View> popoverSource_;
};

}  // namespace platform
