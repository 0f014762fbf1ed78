/*
 * Drives a search bar inside a window by typing, tapping and pressing return, and checks what its
 * delegate hears. The recording delegate turns each call into a short string, so one comparison
 * covers the order, the text and the number of calls. The fixture builds the window and bar anew
 * for every test, and tests clear the log before a step to see that step's calls alone.
 */
#include "platform/uikit/search_bar.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

class Events final : public SearchBarDelegate {
 public:
  std::vector<std::string> log;
  void searchTextDidChange(SearchBar&, const std::string& text) override { log.push_back("text:" + text); }
  void searchButtonClicked(SearchBar&) override { log.push_back("search"); }
  // The text is read during the call, so a bare "cancel:" proves that it was emptied beforehand.
  void searchCancelled(SearchBar& bar) override { log.push_back("cancel:" + bar.text()); }
  void searchDidBeginEditing(SearchBar&) override { log.push_back("begin"); }
  void searchDidEndEditing(SearchBar&) override { log.push_back("end"); }
};

class SearchBarTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    bar = SearchBar::make();
    bar->setFrame({0, 100, 390, SearchBar::kHeight});
    bar->setPlaceholder("Search");
    // The bar refers to its delegate weakly, so the fixture's events pointer is what keeps it
    // alive.
    bar->setDelegate(events);
    window->addSubview(bar);
    ui.settle();
  }
  bool clearShown() const { return !bar->clearButton()->isHidden(); }

  std::shared_ptr<Window> window;
  std::shared_ptr<SearchBar> bar;
  std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST_F(SearchBarTest, TypingReportsEveryChangeAndTheClearButtonFollowsTheText) {
  EXPECT_FALSE(clearShown());
  EXPECT_EQ(ui.findByText("Search"), bar->textField()) << "the placeholder shows";
  // The second letter takes two bytes in UTF-8, yet must arrive whole, as one change.
  ASSERT_TRUE(ui.typeText(*bar->textField(), "jп"));
  EXPECT_EQ(events->log, (std::vector<std::string>{"begin", "text:j", "text:jп"}));
  EXPECT_TRUE(clearShown());

  events->log.clear();
  ASSERT_TRUE(ui.tap(*bar->clearButton()));
  ui.settle();
  EXPECT_EQ(events->log, std::vector<std::string>{"text:"}) << "clearing is a change; the focus stays";
  EXPECT_EQ(bar->text(), "");
  EXPECT_FALSE(clearShown());
  EXPECT_TRUE(bar->textField()->isFirstResponder());

  events->log.clear();
  bar->setText("set");
  EXPECT_TRUE(events->log.empty()) << "a text set by code is not reported";
  EXPECT_TRUE(clearShown());
}

TEST_F(SearchBarTest, ReturnReportsASearchAndGivesFocusUp) {
  ASSERT_TRUE(ui.typeText(*bar->textField(), "x"));
  events->log.clear();
  bar->textField()->pressReturn();
  // The bar resigns focus before it reports the search, hence "end" first.
  EXPECT_EQ(events->log, (std::vector<std::string>{"end", "search"}));
  EXPECT_FALSE(bar->textField()->isFirstResponder());
  EXPECT_EQ(bar->text(), "x");
}

TEST_F(SearchBarTest, CancelEmptiesTheTextEndsEditingAndReportsInThatOrder) {
  EXPECT_TRUE(bar->cancelButton()->isHidden()) << "no cancel button unless asked for";
  bar->setShowsCancelButton(true);
  bar->setCancelButtonTitle("Отмена");
  ui.settle();
  ASSERT_FALSE(bar->cancelButton()->isHidden());
  // At most, not equal, since a gap separates the two.
  EXPECT_LE(bar->textField()->frame().maxX(), bar->cancelButton()->frame().minX()) << "the field makes room";
  ASSERT_TRUE(ui.typeText(*bar->textField(), "ab"));
  events->log.clear();
  // Looking the button up by its new title also checks that the title took effect.
  ASSERT_TRUE(ui.tap(*ui.findByText("Отмена")));
  EXPECT_EQ(events->log, (std::vector<std::string>{"text:", "end", "cancel:"}));
  EXPECT_FALSE(bar->textField()->isFirstResponder());

  events->log.clear();
  // A second cancel finds empty text and no focus, so it skips both steps and only reports itself.
  bar->cancel();
  EXPECT_EQ(events->log, std::vector<std::string>{"cancel:"}) << "nothing to clear, no focus to give up";
}

TEST_F(SearchBarTest, ABarWhoseDelegateIsGoneStillWorks) {
  // This drops the only owner, so the bar's weak pointer expires and typing and cancelling run
  // with a null delegate.
  events.reset();
  ASSERT_TRUE(ui.typeText(*bar->textField(), "a"));
  bar->cancel();
  EXPECT_EQ(bar->text(), "");
}

}  // namespace
}  // namespace platform
