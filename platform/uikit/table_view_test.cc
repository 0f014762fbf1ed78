/*
 * Drives a table view inside a real window and checks its geometry, selection, swipe deletion and
 * scrolling. One object supplies the rows and also records what the table reports back, so a test
 * performs a gesture and then compares the recorded index paths with the table's own state. The
 * fixture settles the run loop once after building the window. Tests that change the rows directly
 * must reload the table and settle again before they touch it.
 */
#include "platform/uikit/table_view.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

class Accounts : public TableViewDataSource, public TableViewDelegate {
 public:
  // Section 0 has three editable rows at the table's own height. Section 1 has one row that is 60
  // high, cannot be edited and sits under a header.
  std::vector<std::vector<std::string>> sections{{"alice", "bob", "carol"}, {"dave"}};
  std::vector<IndexPath> selected;
  std::vector<IndexPath> deleted;
  int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRows(TableView&, int s) override { return static_cast<int>(sections[static_cast<size_t>(s)].size()); }
  std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& ip) override {
    auto cell = std::make_shared<TableViewCell>();
    cell->textLabel()->setText(sections[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
    return cell;
  }
  std::string titleForHeader(TableView&, int s) override { return s == 1 ? "Other" : ""; }
  bool canEditRow(TableView&, const IndexPath& ip) override { return ip.section == 0; }
  // The row leaves the model before deleteRows runs, so numberOfRows already gives the reduced
  // count if the table asks. A failed ASSERT_EQ returns at once and leaves the model untouched.
  void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& ip) override {
    ASSERT_EQ(style, TableViewCellEditingStyle::deleteStyle);
    deleted.push_back(ip);
    auto& rows = sections[static_cast<size_t>(ip.section)];
    rows.erase(rows.begin() + ip.row);
    table.deleteRows({ip}, true);
  }
  // With nullopt the table uses its own row height, which the layout test expects to be 44.
  std::optional<double> heightForRow(TableView&, const IndexPath& ip) override {
    return ip.section == 1 ? std::optional<double>(60) : std::nullopt;
  }
  void didSelectRow(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

class TableViewTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    // The table starts 100 points down the screen, so its coordinates are not screen coordinates.
    // Tests that pan by screen point convert first.
    table = std::make_shared<TableView>(Rect{0, 100, 390, 300});
    table->setDataSource(accounts);
    table->setTableDelegate(accounts);
    window->addSubview(table);
    ui.settle();
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
};

TEST_F(TableViewTest, LaysOutSectionsRowsAndHeaders) {
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRows(0), 3);
  // Two rows of 44 lie above row 2, which gives 88. All three make 132, and section 1's row
  // follows after one header height. Section 0 adds no header space because its title is empty.
  EXPECT_EQ(table->rectForRow({0, 2}), (Rect{0, 88, 390, 44}));
  EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 132 + TableView::headerHeight, 390, 60}));
  EXPECT_EQ(table->contentSize().height, 132 + TableView::headerHeight + 60);
  // A y of 50 falls between 44 and 88, the span of row 1.
  EXPECT_EQ(table->indexPathForRow({10, 50}), (IndexPath{0, 1}));
  EXPECT_NE(ui.findByText("Other"), nullptr);
  // The list is in drawing order, so "Other" at the end means the header is drawn after the rows.
  EXPECT_EQ(ui.visibleTexts(), (std::vector<std::string>{"dave", "carol", "bob", "alice", "Other"}));
}

TEST_F(TableViewTest, TappingARowSelectsItAndTellsTheDelegate) {
  // The search returns the label itself, so the test climbs two parents and taps the centre of
  // that view.
  ui.tap(*ui.findByText("bob")->superview()->superview());
  ASSERT_EQ(accounts->selected, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
  ui.tap(*table->cellForRow({1, 0}));
  EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());
  table->setAllowsSelection(false);
  ui.tap(*table->cellForRow({0, 0}));
  // The first two taps were recorded. The third came with selection off and must not add an entry.
  EXPECT_EQ(accounts->selected.size(), 2u);
}

TEST_F(TableViewTest, SwipeDeleteAsksTheDataSourceToCommit) {
  EXPECT_TRUE(ui.swipeToDelete(*table, 0, 1));
  EXPECT_EQ(accounts->deleted, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(table->numberOfRows(0), 2);
  EXPECT_EQ(ui.findByText("bob"), nullptr);
  EXPECT_FALSE(table->rowShowingDeleteConfirmation());
}

TEST_F(TableViewTest, ShortSwipesAndRowsThatCannotBeEditedShowNoDeleteButton) {
  auto cellCentre = [&](IndexPath ip) { return table->convertToScreen(table->rectForRow(ip).center()); };
  ui.panScreen(cellCentre({0, 0}), {-20, 0});
  EXPECT_FALSE(table->rowShowingDeleteConfirmation()) << "not far enough";
  // This drag is as long as the one that opens the button below, so the refusal comes from
  // canEditRow and not from the distance.
  ui.panScreen(cellCentre({1, 0}), {-150, 0});
  EXPECT_FALSE(table->rowShowingDeleteConfirmation()) << "not editable";
  EXPECT_FALSE(ui.swipeToDelete(*table, 1, 0));

  ui.panScreen(cellCentre({0, 0}), {-150, 0});
  ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 0}));
  EXPECT_NE(ui.findByText("Delete"), nullptr);
  ui.tap(*table->cellForRow({0, 2}));  // a tap elsewhere closes it
  EXPECT_FALSE(table->rowShowingDeleteConfirmation());
  EXPECT_TRUE(accounts->deleted.empty());
  EXPECT_TRUE(accounts->selected.empty()) << "that tap only closed the button";
}

TEST_F(TableViewTest, RowsSwipeToDeleteWhileScrollingIsOff) {
  // Twenty rows of 44 make 880 points in a table 300 high, so there is something to scroll. The
  // resize keeps the first three names, so row 1 is still "bob".
  accounts->sections[0].resize(20, "more");
  table->reloadData();
  table->setScrollEnabled(false);
  ui.settle();
  ui.panScreen(table->convertToScreen({200, 250}), {0, -100});
  EXPECT_EQ(table->contentOffset().y, 0) << "no scrolling";
  EXPECT_TRUE(ui.swipeToDelete(*table, 0, 1));
  EXPECT_EQ(accounts->deleted, (std::vector<IndexPath>{{0, 1}}));
}

TEST_F(TableViewTest, VerticalDragsScrollTheRows) {
  accounts->sections[0].resize(20, "more");
  table->reloadData();
  ui.settle();
  ui.panScreen(table->convertToScreen({200, 250}), {0, -100});
  EXPECT_EQ(table->contentOffset().y, 100);
  // The drag is far longer than the content, so the offset has to be clamped at its maximum.
  ui.panScreen(table->convertToScreen({200, 150}), {0, -5000});
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "stops at the end";
}

}  // namespace
}  // namespace platform
