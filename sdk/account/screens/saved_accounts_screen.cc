/*
 * Shows the saved accounts as a table that folds down to the selected row, with a line for that
 * row's last login. The rows are loaded from the account store when the form is built; after that
 * rows_, selected_ and expanded_ are the state that the table callbacks, lastLoginText and login
 * share. A tap or a deletion changes this state and then calls refresh, which resizes and reloads
 * the table to match. Deletions are applied to rows_ here and passed to the core by name.
 */
#include "sdk/account/screens/saved_accounts_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "sdk/net/account_store.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
const ScreenUiTexts& texts() { return UiStyle::shared().texts(); }
const ScreenStringTable& strings() { return UiStyle::shared().strings(); }
constexpr double kLastLoginFontSize = 12;

// Gives 0 unless the whole text is a number: "12ab" stops at "a" and is refused. Infinity and NaN
// are refused too, since a NaN would break the ordering that the sort in savedAccountRows relies
// on.
double timeValue(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || *end != '\0' || !std::isfinite(v)) return 0;
  return v;
}

std::string iconFor(const std::optional<std::int64_t>& type) {
  // A missing type becomes -1 and so, like guest (0) and outsidePlatform (10), ends at the default
  // icon.
  switch (type.value_or(-1)) {
    case 1:
    case 2:
      return strings().savedPasswordIconName();
    case 3:
      return strings().savedPhoneIconName();
    case 8:
      return strings().savedFacebookIconName();
    case 9:
      return strings().savedVkIconName();
    default:
      return strings().savedDefaultIconName();
  }
}
}  // namespace

std::vector<SavedAccountRow> savedAccountRows(const std::vector<std::shared_ptr<AccountRecord>>& records) {
  std::vector<SavedAccountRow> rows;
  for (const auto& r : records) {
    if (!r) continue;
    rows.push_back({r->userName.value_or(""), iconFor(r->loginType), timeValue(r->lastLoginTime)});
  }
  // Stable, so accounts with equal times, such as several without one, keep the store's order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SavedAccountRow& a, const SavedAccountRow& b) { return a.lastLoginTime > b.lastLoginTime; });
  return rows;
}

SavedAccountsScreen::SavedAccountsScreen() : LoginFormScreen(texts().savedAccountsTitle()) {}

void SavedAccountsScreen::buildForm() {
  rows_ = savedAccountRows(AccountStore::savedAccounts());
  table_ = std::make_shared<platform::TableView>();
  table_->setAccessibilityIdentifier("savedAccountTable");
  // shared_from_this needs a shared_ptr to own the screen already, so this cannot run from the
  // constructor.
  auto self = std::dynamic_pointer_cast<SavedAccountsScreen>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<platform::TableViewDelegate>(self));
  table_->setRowHeight(strings().formFieldHeight());
  addRow(table_);
  lastLogin_ = UiStyle::shared().makeLabel("", kLastLoginFontSize, UiStyle::shared().secondaryTextColor());
  lastLogin_->setAccessibilityIdentifier("lastLoginLine");
  addRow(lastLogin_, kLastLoginFontSize * 2);
  addFilledButton("loginButton", texts().loginButtonTitle(), [this] { login(); });
  addOutlinedButton("otherAccountButton", texts().otherAccountTitle(),
                    [this] { push(std::make_shared<FirstLoginScreen>()); });
  addHelpButton();
  refresh();
}

std::string SavedAccountsScreen::lastLoginText() const {
  // The empty test comes first because selected_ is 0 even with no rows, and indexing would then
  // be out of range.
  if (rows_.empty() || rows_[selected_].lastLoginTime <= 0) return "";
  double now = platform::Environment::current()->clock().wallTime();
  return texts().lastLoginLabel() + " " + relativeLoginTime(rows_[selected_].lastLoginTime, now, texts());
}

void SavedAccountsScreen::refresh() {
  if (selected_ >= rows_.size()) selected_ = 0;
  double rowHeight = strings().formFieldHeight();
  // Collapsed, the table is 1 row tall; expanded, 0 accounts give 1, 2 give 2 and 7 give 3, with
  // the rest reached by scrolling.
  double visible = expanded_ ? static_cast<double>(std::min<std::size_t>(std::max<std::size_t>(rows_.size(), 1), 3)) : 1;
  setRowHeight(*table_, rowHeight * visible);
  table_->setScrollEnabled(expanded_);
  table_->reloadData();
  lastLogin_->setText(lastLoginText());
}

// Collapsed, the table's single row stands for rows_[selected_]; expanded, table rows and rows_
// share the same indexes.
std::size_t SavedAccountsScreen::rowAt(int tableRow) const {
  return expanded_ ? static_cast<std::size_t>(tableRow) : selected_;
}

int SavedAccountsScreen::numberOfRows(platform::TableView&, int) {
  if (rows_.empty()) return 0;
  return expanded_ ? static_cast<int>(rows_.size()) : 1;
}

std::shared_ptr<platform::TableViewCell> SavedAccountsScreen::cellForRow(platform::TableView&,
                                                                         const platform::IndexPath& indexPath) {
  auto cell = std::make_shared<platform::TableViewCell>();
  const auto& row = rows_.at(rowAt(indexPath.row));
  cell->textLabel()->setText(row.name);
  if (auto icon = bundleImage(row.iconName)) cell->imageView()->setImage(icon);
  cell->setAccessoryType(expanded_ ? platform::TableViewCellAccessory::none
                                   : platform::TableViewCellAccessory::disclosureIndicator);
  return cell;
}

void SavedAccountsScreen::didSelectRow(platform::TableView&, const platform::IndexPath& indexPath) {
  if (expanded_ && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < rows_.size())
    selected_ = static_cast<std::size_t>(indexPath.row);
  expanded_ = !expanded_;
  refresh();
}

void SavedAccountsScreen::commitEditingStyle(platform::TableView&, platform::TableViewCellEditingStyle style,
                                             const platform::IndexPath& indexPath) {
  if (style != platform::TableViewCellEditingStyle::deleteStyle) return;
  std::size_t index = rowAt(indexPath.row);
  // A negative row turns into a huge index in rowAt's cast, so this one test covers both ends.
  if (index >= rows_.size()) return;
  // Copied before the erase destroys the row, because the core is given the name afterwards.
  std::string name = rows_[index].name;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // Keeps the same account selected when an earlier row goes: with 4 rows and selected_ 2,
  // deleting row 0 gives 1. Deleting the selected row selects the one that moves into its place,
  // or the previous one if it was last.
  if (selected_ >= rows_.size() || index < selected_) selected_ = selected_ > 0 ? selected_ - 1 : 0;
  // The core may replace this screen when the last account went: update it first.
  auto core = actions();
  refresh();
  if (core) core->deleteSavedAccount(name);
}

void SavedAccountsScreen::login() {
  if (rows_.empty()) return;
  auto core = actions();
  if (!core) return;
  // Shown only once a row and a core are certain, because the callback handed to the core is what
  // hides it again.
  showLoading();
  core->savedAccountLogin(rows_[selected_].name, [] { hideLoading(); });
}

}  // namespace sdk
