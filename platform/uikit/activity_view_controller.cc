/*
 * Shows the shared items as one centred label over a dimmed full-screen background. The text is
 * built once, when the view loads, from the items moved in at construction.
 */
#include "platform/uikit/activity_view_controller.h"

#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

namespace platform {

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {
  setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

// Closing goes through the presenter, so this does nothing while the controller is not presented.
void ActivityViewController::finish() {
  if (auto presenter = presentingViewController()) presenter->dismiss(true);
}

void ActivityViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(colors::withWhite(0, 0.4));
  std::string text;
  for (const auto& item : items_) {
    if (!text.empty()) text += "\n";
    // A file shows its last path component and a text its byte count, so "text" and /tmp/a.log
    // give "4 bytes of text" above "a.log".
    if (const auto* path = std::get_if<std::filesystem::path>(&item))
      text += path->filename().string();
    else
      text += std::to_string(std::get<std::string>(item).size()) + " bytes of text";
  }
  summary_ = std::make_shared<Label>(text);
  summary_->setNumberOfLines(0);
  summary_->setTextAlignment(TextAlignment::center);
  summary_->setBackgroundColor(colors::white);
  // In a view 800 high the label runs from 480 to 760, with 8 free at each side.
  summary_->setFrame({8, v->bounds().height() * 0.6, v->bounds().width() - 16, v->bounds().height() * 0.35});
  summary_->setAutoresizingMask(flexibleWidth | flexibleTopMargin);
  v->addSubview(summary_);
}

}  // namespace platform
