#pragma once
// Screen kind 1: a drop-down of the saved accounts (newest first), the last-login line of
// the selected one, a login button and an other-account button. Collapsed, the table shows
// the selected row with a disclosure indicator; a tap expands it to every row (at most 3
// rows tall, scrolling); a tap while expanded selects that row and collapses. A left swipe
// deletes a saved account. Main thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/table_view.h"
#include "sdk/account/screens/login_form_screen.h"
#include "sdk/base/account_record.h"

namespace sdk {

struct SavedAccountRow {
  std::string name;
  std::string iconName;
  double lastLoginTime = 0;
};

// The rows of the saved list: name ("" when missing), the login type's icon, the last
// login time as a number (0 when missing or not a number); newest first.
std::vector<SavedAccountRow> savedAccountRows(const std::vector<std::shared_ptr<AccountRecord>>& records);

class SavedAccountsScreen : public LoginFormScreen,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
 public:
  SavedAccountsScreen();
  std::string_view className() const override { return "SavedAccountsScreen"; }

  const std::vector<SavedAccountRow>& rows() const { return rows_; }
  std::size_t selected() const { return selected_; }
  bool isExpanded() const { return expanded_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return table_; }
  std::string lastLoginText() const;
  void login();

  int numberOfRows(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                      const platform::IndexPath& indexPath) override;
  void didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;
  bool canEditRow(platform::TableView& table, const platform::IndexPath& indexPath) override { return true; }
  void commitEditingStyle(platform::TableView& table, platform::TableViewCellEditingStyle style,
                          const platform::IndexPath& indexPath) override;

 protected:
  void buildForm() override;

 private:
  void refresh();
  std::size_t rowAt(int tableRow) const;

  std::vector<SavedAccountRow> rows_;
  std::size_t selected_ = 0;
  bool expanded_ = false;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::Label> lastLogin_;
};

}  // namespace sdk
