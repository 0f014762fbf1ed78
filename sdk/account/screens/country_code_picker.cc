/*
 * Shows the country list with a search bar above it and hands the chosen entry to its opener.
 * viewDidLoad loads the full list and makes the picker the delegate of the search bar and the data
 * source and delegate of the table. A search replaces the visible rows with a filtered copy and
 * reloads the table, whose row numbers therefore index the visible rows and not the full list. A
 * selected row goes to the choice callback, then the picker leaves the navigation stack.
 */
#include "sdk/account/screens/country_code_picker.h"

#include "platform/foundation/locale.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/search_bar.h"
#include "platform/uikit/text_field.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
constexpr double kInset = 16;
constexpr double kTitleHeight = 44;
constexpr double kSearchHeight = platform::SearchBar::kHeight;
}  // namespace

CountryCodePicker::CountryCodePicker(UiStyle& style, Choice choice) : style_(style), choice_(std::move(choice)) {}

void CountryCodePicker::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  UiStyle& style = style_;
  list_ = CountryList::load(platform::regionCode(style.environment()), shownLanguage(style.environment()));
  // Starts unfiltered. This also replaces whatever setSearchText left before the view was loaded,
  // when the list was still empty.
  rows_ = list_.all();
  title_ = style.makeLabel(style.texts().countryPickerTitle(), style.strings().screenTitleFontSize(),
                           style.textColor(), platform::FontWeight::bold);
  // shared_from_this needs the picker to be owned by a shared_ptr already, so it has to be created
  // with make_shared and not on the stack.
  auto self = std::static_pointer_cast<CountryCodePicker>(shared_from_this());
  search_ = platform::SearchBar::make();
  search_->setPlaceholder(style.texts().countrySearchPlaceholder());
  search_->setShowsCancelButton(true);
  search_->setCancelButtonTitle(style.texts().cancelButtonTitle());
  search_->setTintColor(style.themeColor());
  search_->setAccessibilityIdentifier("countrySearchBar");
  search_->textField()->setAccessibilityIdentifier("countrySearch");
  search_->setDelegate(std::static_pointer_cast<platform::SearchBarDelegate>(self));
  table_ = std::make_shared<platform::TableView>();
  table_->setAccessibilityIdentifier("countryTable");
  table_->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<platform::TableViewDelegate>(self));
  view()->addSubview(title_);
  view()->addSubview(search_);
  view()->addSubview(table_);
}

void CountryCodePicker::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  auto b = view()->bounds();
  // The search bar starts below the back and close buttons, not under them.
  UiStyle& style = style_;
  // The header is at least 44 high, and grows when the button size plus a margin above and below
  // needs more.
  double header = std::max(kTitleHeight, style.navButtonMargin() * 2 + style.navButtonSize());
  // Leaves 48 free on each side, so 96 in all comes off the width. The clamp to 0 keeps a very
  // narrow view from giving a negative width.
  title_->setFrame({kInset * 3, 0, std::max(0.0, b.size.width - kInset * 6), header});
  search_->setFrame({kInset / 2, header, std::max(0.0, b.size.width - kInset), kSearchHeight});
  double top = header + kSearchHeight;
  table_->setFrame({0, top, b.size.width, std::max(0.0, b.size.height - top)});
}

void CountryCodePicker::setSearchText(const std::string& text) {
  // Filters the full list each time and not the rows already narrowed, so deleting a letter brings
  // entries back.
  rows_ = list_.filtered(text);
  // The table exists only once the view is loaded; a search text set earlier has nothing to
  // reload.
  if (table_) table_->reloadData();
}

void CountryCodePicker::searchTextDidChange(platform::SearchBar&, const std::string& text) { setSearchText(text); }

int CountryCodePicker::numberOfRows(platform::TableView&, int) { return static_cast<int>(rows_.size()); }

std::shared_ptr<platform::TableViewCell> CountryCodePicker::cellForRow(platform::TableView&,
                                                                       const platform::IndexPath& indexPath) {
  auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::value1);
  // at() throws for a row outside the filtered list, so the table must be reloaded whenever rows_
  // changes.
  const auto& entry = rows_.at(static_cast<std::size_t>(indexPath.row));
  cell->textLabel()->setText(CountryList::rowTitle(entry));
  cell->detailTextLabel()->setText(entry.dialCode);
  return cell;
}

void CountryCodePicker::didSelectRow(platform::TableView&, const platform::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= rows_.size()) return;
  // A copy, so the entry stays valid even if the callback changes the search and so replaces
  // rows_.
  CountryEntry entry = rows_[static_cast<std::size_t>(indexPath.row)];
  // The choice is delivered before the pop, so the opener already has the new entry when its
  // screen comes back.
  if (choice_) choice_(entry);
  if (auto* nav = navigationController()) nav->popViewController(true);
}

}  // namespace sdk
