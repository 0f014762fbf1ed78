#pragma once
// The system share sheet stand-in: presented with the items to share (texts and file
// URLs), it shows them and keeps them for whoever asks (a test, a share target). On a
// tablet it hangs from its anchor view. Main thread.

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/uikit/view_controller.h"

namespace platform {

class Label;
class View;

// One item to share: a text, or a file given by its URL (path).
using ActivityItem = std::variant<std::string, std::filesystem::path>;

class ActivityViewController : public ViewController {
 public:
  explicit ActivityViewController(std::vector<ActivityItem> items);
  std::string_view className() const override { return "UIActivityViewController"; }

  const std::vector<ActivityItem>& activityItems() const { return items_; }

  std::shared_ptr<View> popoverSourceView() const { return popoverSource_.lock(); }
  void setPopoverSourceView(std::weak_ptr<View> view) { popoverSource_ = std::move(view); }

  // Closes the sheet (what a tap on its close area or a finished share does).
  void finish();

  void viewDidLoad() override;

 private:
  std::vector<ActivityItem> items_;
  std::shared_ptr<Label> summary_;
  std::weak_ptr<View> popoverSource_;
};

}  // namespace platform
