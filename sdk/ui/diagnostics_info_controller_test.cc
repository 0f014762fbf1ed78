/*
 * Drives the diagnostics browser inside a presented navigation controller and checks its sections,
 * its drill-down, its row layout and its copying. Sections are added through the main queue, so a
 * test has to call settle() before it looks at them. Rows are addressed by their place in the
 * sorted keys, not by the order in which the dictionaries are written. The key order itself is
 * tested without any screen.
 */
#include "sdk/ui/diagnostics_info_controller.h"

#include <gtest/gtest.h>

#include "platform/uikit/label.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/table_view.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class DiagnosticsTest : public testing::UiFixture {
 protected:
  std::shared_ptr<DiagnosticsInfoController> show(const platform::Json& dictionary, const std::string& title) {
    browser = std::make_shared<DiagnosticsInfoController>();
    // The section is added before the browser has a view, so the tests built on show() also cover
    // sections that arrive ahead of the table.
    browser->addSection(dictionary, title);
    nav = std::make_shared<SdkNavigationController>();
    nav->pushViewController(browser, false);
    manager().present(nav);
    settle();
    return browser;
  }
  std::shared_ptr<DiagnosticsInfoController> top() {
    return std::dynamic_pointer_cast<DiagnosticsInfoController>(nav->topViewController());
  }
  std::vector<std::string> toastTexts() {
    std::vector<std::string> out;
    // Toasts are looked for among the key window's direct subviews and listed in subview order, so
    // the last text belongs to the frontmost one.
    if (auto window = app.keyWindow())
      for (auto& v : window->subviews())
        if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t->label()->text());
    return out;
  }

  std::shared_ptr<DiagnosticsInfoController> browser;
  std::shared_ptr<SdkNavigationController> nav;
};

TEST(DiagnosticsKeys, SortAsTextWithoutRegardToCase) {
  platform::Json d = {{"beta", 1}, {"Alpha", 2}, {"alpha2", 3}, {"[2]", 4}, {"[10]", 5}, {"Zeta", 6}, {"Ёлка", 7},
                      {"ель", 8}};
  // Folding turns "Alpha" into small letters, which sort after '[', so the bracketed keys lead.
  // The folded "ё" has a higher code than "е", which puts "Ёлка" after "ель".
  EXPECT_EQ(DiagnosticsInfoController::sortedKeys(d),
            (std::vector<std::string>{"[10]", "[2]", "Alpha", "alpha2", "beta", "Zeta", "ель", "Ёлка"}));
  EXPECT_TRUE(DiagnosticsInfoController::sortedKeys(platform::Json::array({1, 2})).empty());
}

TEST_F(DiagnosticsTest, SectionsShowSortedKeysAndOnlyDictionariesAreTaken) {
  show({{"b", 1}, {"A", "x"}}, "First");
  // The array and the plain text must leave no trace, so "Second" becomes section 1 and the count
  // stays at 2.
  browser->addSection(platform::Json::array({1}), "ignored");
  browser->addSection(platform::Json("text"), "ignored");
  browser->addSection({{"only", true}}, "Second");
  settle();
  ASSERT_EQ(browser->sectionCount(), 2u);
  EXPECT_EQ(browser->keysOfSection(0), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(browser->titleOfSection(1), "Second");
  auto& table = *browser->tableView();
  ASSERT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(table.numberOfRows(0), 2);
  auto cell = table.cellForRow({0, 1});
  ASSERT_TRUE(cell);
  std::vector<std::string> labels;
  // Empty labels are skipped, so the list holds only what the row visibly shows.
  for (const auto& v : cell->contentView()->subviews())
    if (auto label = std::dynamic_pointer_cast<platform::Label>(v); label && !label->text().empty())
      labels.push_back(label->text());
  EXPECT_EQ(labels, (std::vector<std::string>{"b", "1"}));
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessory::none);
}

TEST_F(DiagnosticsTest, ContainersDrillDownAndArraysGetIndexKeysInTextOrder) {
  platform::Json twelve = platform::Json::array();
  // Twelve elements are enough for two-digit indexes, which show the text order, and the values i
  // * 10 tell an element from its index.
  for (int i = 0; i < 12; ++i) twelve.push_back(i * 10);
  show({{"list", twelve}, {"nested", {{"inner", "deep"}}}, {"three", {"x", "y", "z"}}}, "");
  auto cell = browser->tableView()->cellForRow({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessory::disclosureIndicator);

  ASSERT_TRUE(ui.tap(*cell));
  settle();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto list = top();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->titleOfSection(0), "list (Array)");
  EXPECT_EQ(list->keysOfSection(0), (std::vector<std::string>{"[0]", "[10]", "[11]", "[1]", "[2]", "[3]", "[4]",
                                                               "[5]", "[6]", "[7]", "[8]", "[9]"}));
  // Row 1 is "[10]", the eleventh element, so 10 * 10 = 100 is copied. A plain value pushes no
  // browser.
  list->selectRow(0, 1);  // "[10]"
  settle();
  EXPECT_EQ(platform::Pasteboard::general()->string(), "100");

  // The first browser is still on the stack below the list, so selecting its rows directly keeps
  // pushing onto the same navigation controller.
  browser->selectRow(0, 2);  // "three"
  settle();
  EXPECT_EQ(top()->keysOfSection(0), (std::vector<std::string>{"[0]", "[1]", "[2]"}));
  EXPECT_EQ(top()->titleOfSection(0), "three (Array)");

  browser->selectRow(0, 1);  // "nested"
  settle();
  EXPECT_EQ(top()->titleOfSection(0), "nested");
  EXPECT_EQ(top()->keysOfSection(0), (std::vector<std::string>{"inner"}));
  // The four are the first browser and those opened for "list", "three" and "nested".
  EXPECT_EQ(nav->viewControllers().size(), 4u);
}

// Rows are laid out from the table's width once it has one (the browser is made before
// its first layout), and a long value gets a row tall enough for all of its lines.
TEST_F(DiagnosticsTest, LabelsFillTheirRowsAndLongValuesGetTallerRows) {
  const std::string longValue =
      "https://publisher.example.test/a/very/long/address/that/cannot/fit/on/one/line?with=query&and=more&values=1";
  show({{"nested", {{"inner", 1}}}, {"short", "ok"}, {"url", longValue}}, "Section");
  auto& table = *browser->tableView();
  ASSERT_GT(table.bounds().width(), 0);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    auto cell = table.cellForRow({0, row});
    ASSERT_TRUE(cell);
    // The label frames are set in layoutSubviews, so layout is forced before they are read.
    cell->layoutIfNeeded();
    auto [key, value] = DiagnosticsInfoController::labelsOf(*cell);
    ASSERT_TRUE(key && value);
    EXPECT_GT(key->frame().width(), 0) << "the key label has its share of the row";
    EXPECT_LE(key->frame().maxX(), cell->bounds().width());
    if (row == 0) continue;  // a container row shows no value
    EXPECT_GT(value->frame().width(), 0);
    EXPECT_LE(value->frame().maxX(), cell->bounds().width());
    // The text is measured again at the width the label really got, with half a point allowed for
    // rounding.
    EXPECT_LE(value->sizeThatFits({value->frame().width(), 0}).height, value->frame().height() + 0.5)
        << "the whole value fits its row";
  }
  // Row 2 holds the long address and row 1 the short "ok", so the heights must differ.
  EXPECT_GT(table.cellForRow({0, 2})->bounds().height(), table.cellForRow({0, 1})->bounds().height());
}

TEST_F(DiagnosticsTest, PlainValueCopiesExactlyItsDescriptionWithAToast) {
  show({{"flag", true}, {"name", "Имя 🙂"}, {"number", 2.5}, {"none", nullptr}}, "");
  // The sorted keys are flag, name, none and number, so the null value is row 2 although it is
  // written last. True is described as "1" and null as "<null>".
  const std::vector<std::pair<int, std::string>> cases = {{0, "1"}, {1, "Имя 🙂"}, {2, "<null>"}, {3, "2.5"}};
  for (const auto& [row, expected] : cases) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(ui.tap(*browser->tableView()->cellForRow({0, row})));
    settle();
    EXPECT_EQ(platform::Pasteboard::general()->string(), expected);
  }
  // Still one controller on the stack: taps on plain values copy and never navigate.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  auto toasts = toastTexts();
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), state().strings().view<UiStrings>().diagnosticsCopiedText());
}

}  // namespace
}  // namespace sdk
