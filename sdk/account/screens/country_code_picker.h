#pragma once
// The searchable list of countries and regions with their calling codes: the search bar
// filters the rows on every change (cancel shows them all again). Choosing a row gives
// the entry to the chooser (the CountryCodeButton) and goes back. Its style (and through it
// the environment whose region comes first) is its opener's and must outlive it. Main
// thread.

#include <functional>
#include <memory>

#include "platform/uikit/search_bar.h"
#include "platform/uikit/table_view.h"
#include "sdk/account/screens/country_list.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

class UiStyle;

class CountryCodePicker : public SdkScreenController,
                          public platform::TableViewDataSource,
                          public platform::TableViewDelegate,
                          public platform::SearchBarDelegate {
 public:
  using Choice = std::function<void(const CountryEntry& entry)>;

  CountryCodePicker(UiStyle& style, Choice choice);
  std::string_view className() const override { return "CountryCodePicker"; }

  const CountryList& list() const { return list_; }
  // The rows the search leaves.
  const std::vector<CountryEntry>& rows() const { return rows_; }
  void setSearchText(const std::string& text);
  const std::shared_ptr<platform::SearchBar>& searchBar() const { return search_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return table_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  int numberOfRows(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                      const platform::IndexPath& indexPath) override;
  void didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

  void searchTextDidChange(platform::SearchBar& bar, const std::string& text) override;

 private:
  UiStyle& style_;
  Choice choice_;
  CountryList list_;
  std::vector<CountryEntry> rows_;
  std::shared_ptr<platform::SearchBar> search_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::Label> title_;
};

}  // namespace sdk
