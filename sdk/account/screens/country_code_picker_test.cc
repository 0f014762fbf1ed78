/*
 * Drives the picker through its real search bar and table, inside a presented navigation
 * controller, as a user would. The fixture records the full row count and collects chosen entries,
 * and the tests compare the rows left after typing, clearing and cancelling with these. They rely
 * on the real country list, in which Japan and the United States are known entries.
 */
#include "sdk/account/screens/country_code_picker.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/search_bar.h"
#include "platform/uikit/text_field.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class CountryCodePickerTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    // Each choice is appended, so a test can also prove that none was made.
    picker = std::make_shared<CountryCodePicker>(style(), [this](const CountryEntry& entry) { chosen.push_back(entry); });
    auto nav = std::make_shared<SdkNavigationController>();
    nav->pushViewController(picker, false);
    manager().present(nav);
    // Lets the presentation finish, so the view is loaded and the search bar exists before the
    // checks below.
    settle();
    ASSERT_TRUE(picker->searchBar());
    all = picker->rows().size();
    // Guards the later comparisons with all: with an empty list, "shows all again" would pass
    // without proving anything.
    ASSERT_GT(all, 100u);
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& e : picker->rows()) out.push_back(e.countryCode);
    return out;
  }
  bool hasCode(const std::string& code) const {
    auto c = codes();
    return std::find(c.begin(), c.end(), code) != c.end();
  }

  std::shared_ptr<CountryCodePicker> picker;
  std::vector<CountryEntry> chosen;
  size_t all = 0;
};

TEST_F(CountryCodePickerTest, TypingInTheSearchBarFiltersByNameOrCallingCodeAndCancelShowsAll) {
  auto& field = *picker->searchBar()->textField();
  // Ties the identifier to the very field typed into.
  ASSERT_EQ(ui.findById("countrySearch").get(), &field);
  ASSERT_TRUE(ui.typeText(field, "JAP"));
  EXPECT_EQ(codes(), std::vector<std::string>{"JP"}) << "case-insensitive, narrowed as each letter comes";
  EXPECT_EQ(picker->tableView()->numberOfRows(0), 1);

  ASSERT_TRUE(ui.tap(*picker->searchBar()->clearButton()));
  settle();
  EXPECT_EQ(picker->rows().size(), all) << "the clear button empties the search";

  // Only membership is checked here, so other entries that match the text do not break the test.
  ASSERT_TRUE(ui.typeText(field, "+81"));
  EXPECT_TRUE(hasCode("JP"));
  EXPECT_FALSE(hasCode("US"));

  ASSERT_FALSE(picker->searchBar()->cancelButton()->isHidden());
  ASSERT_TRUE(ui.tap(*picker->searchBar()->cancelButton()));
  settle();
  EXPECT_EQ(picker->rows().size(), all);
  EXPECT_EQ(picker->tableView()->numberOfRows(0), static_cast<int>(all));
  EXPECT_FALSE(field.isFirstResponder());
  EXPECT_TRUE(chosen.empty()) << "cancelling the search chooses nothing";
}

TEST_F(CountryCodePickerTest, ASearchThatMatchesNothingLeavesAnEmptyTable) {
  // Matches no name and no calling code; zero rows must be a normal result for the table.
  ASSERT_TRUE(ui.typeText(*picker->searchBar()->textField(), "zzzq"));
  EXPECT_EQ(picker->tableView()->numberOfRows(0), 0);
}

}  // namespace
}  // namespace sdk
