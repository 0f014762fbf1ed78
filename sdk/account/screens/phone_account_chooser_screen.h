#pragma once
// Screen kind 8: one row per account bound to a phone (params: PhoneAccountChoice). A tap
// marks a row (checkmark in the theme colour); confirm closes the screen and logs in with
// the marked account, cancel only closes it. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/table_view.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

class PhoneAccountChooserScreen : public SdkScreenController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  static constexpr double kRowFontSize = 16;

  std::string_view className() const override { return "PhoneAccountChooserScreen"; }

  // The account names of the params (entries without a name are left out).
  const std::vector<std::string>& names() const { return names_; }
  std::optional<std::size_t> marked() const { return marked_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return table_; }
  void confirm();
  void cancel();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  int numberOfRows(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                      const platform::IndexPath& indexPath) override;
  void didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

 private:
  std::vector<std::string> names_;
  std::optional<std::size_t> marked_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::Label> title_;
  std::shared_ptr<platform::Button> confirm_, cancel_;
};

}  // namespace sdk
