/*
 * Runs the log viewer against a real file destination in the caches directory and works it through
 * its buttons and menus. Tests write day files, present the viewer with show() and wait for its
 * background reads before they look at the text, title or presented sheet. Menu entries are chosen
 * by index, so a change to the order of a sheet's actions also changes what these tests select.
 */
#include "sdk/ui/log_viewer_controller.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/file_attributes.h"
#include "platform/uikit/activity_view_controller.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/button.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/system_item.h"
#include "platform/uikit/text_view.h"
#include "sdk/base/string_table.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/log_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class LogViewerTest : public testing::UiFixture {
 protected:
  LogViewerTest() {
    destination = std::make_shared<FileLogDestination>(env, currentLogTexts(), env.cachesDir() / "viewer-logs");
    // Lines are stored scrambled, so the text on screen and the shared text differ and can be told
    // apart.
    destination->setEncodeLines(true);
  }
  // The asserts in this helper end only the helper, not the test that called it. Repeated calls
  // with one date append to the same day file.
  void writeDay(double date, const std::string& line) {
    auto file = destination->fileUrlForDate(date);
    ASSERT_TRUE(destination->appendLine(line, file));
    // The day files are listed by creation date: give each its own day's.
    ASSERT_TRUE(platform::setFileCreationDate(file, date));
  }
  void show(std::shared_ptr<FileLogDestination> dest) {
    viewer = std::make_shared<LogViewerController>(std::move(dest));
    nav = std::make_shared<platform::NavigationController>(viewer);
    manager().present(nav);
    // Loading the view starts a read, so its result has to arrive before a test can check
    // anything. With a null destination no read starts and the wait is over at once.
    waitForReads();
  }
  void waitForReads() {
    // The main loop has to keep running while waiting, because the counter is lowered by a task
    // posted to it. The limit of 10 turns a read that never ends into a failure.
    ASSERT_TRUE(loop().runUntil([&] { return viewer->readsInFlight() == 0; }, 10));
    settle();
  }
  // Null when nothing is presented, and also when the presented controller is a share sheet, which
  // is no alert.
  std::shared_ptr<platform::AlertController> presentedAlert() {
    return std::dynamic_pointer_cast<platform::AlertController>(viewer->presentedViewController());
  }
  std::vector<std::string> actionTitles(const platform::AlertController& alert) {
    std::vector<std::string> out;
    for (const auto& a : alert.actions()) out.push_back(a.title);
    return out;
  }
  const StringTable& strings() { return state().strings(); }

  std::shared_ptr<FileLogDestination> destination;
  std::shared_ptr<LogViewerController> viewer;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(LogViewerTest, WithoutAFileDestinationSaysLoggingIsOff) {
  show(nullptr);
  EXPECT_EQ(viewer->textView()->text(), strings().view<UiStrings>().logViewerLoggingOffText());
}

TEST_F(LogViewerTest, NoFilesShowsNoLogsAndBothMenusAlertInsteadOfASheet) {
  show(destination);
  EXPECT_EQ(viewer->textView()->text(), strings().view<UiStrings>().logViewerNoLogsText());
  EXPECT_EQ(viewer->titleLabel()->text(), strings().view<UiStrings>().logViewerAllLogsTitle());

  ASSERT_TRUE(ui.tap(*viewer->bookmarksButton()));
  settle();
  loop().advance(1);
  auto alert = presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->preferredStyle(), platform::AlertControllerStyle::alert);
  EXPECT_EQ(alert->alertTitle(), strings().view<UiStrings>().logViewerNoDatesTitle());
  EXPECT_EQ(alert->message(), strings().view<UiStrings>().logViewerNoDatesMessage());
  // The alert has just its closing button, with no cancel action beside it.
  ASSERT_EQ(alert->actions().size(), 1u);
  ASSERT_TRUE(ui.tap(*alert->actionButtons()[0]));
  settle();
  loop().advance(1);
  // The first alert must be gone before the share button is tapped, or the next check could find
  // the old one.
  EXPECT_FALSE(viewer->presentedViewController());

  ASSERT_TRUE(ui.tap(*viewer->shareButton()));
  settle();
  alert = presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->preferredStyle(), platform::AlertControllerStyle::alert);
  EXPECT_EQ(alert->alertTitle(), strings().view<UiStrings>().logViewerNoFilesTitle());
  EXPECT_EQ(alert->actions().size(), 1u);
}

TEST_F(LogViewerTest, ScreenShowsDecodedTextWhileTheShareSheetGetsTheStoredForm) {
  double now = env.clock().wallTime();
  writeDay(now, "today: login ok");
  show(destination);
  // A reference into the text view, compared after the read has put the decoded text there.
  const std::string& shown = viewer->textView()->text();
  EXPECT_NE(shown.find("today: login ok"), std::string::npos) << shown;

  ASSERT_TRUE(ui.tap(*viewer->shareButton()));
  settle();
  auto sheet = presentedAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->preferredStyle(), platform::AlertControllerStyle::actionSheet);
  auto file = destination->listFiles().at(0);
  // Two fixed entries surround one entry for each file. With a single day written, index 1 is that
  // day's file.
  EXPECT_EQ(actionTitles(*sheet),
            (std::vector<std::string>{strings().view<UiStrings>().logViewerShareAllTitle(), "File " + file.filename().string(),
                                      strings().view<UiStrings>().logViewerSheetCancelTitle()}));
  // Sharing everything reads the files on the background queue first, so the share sheet appears
  // only after waitForReads.
  ASSERT_TRUE(sheet->selectAction(0));
  waitForReads();
  auto share = std::dynamic_pointer_cast<platform::ActivityViewController>(viewer->presentedViewController());
  ASSERT_TRUE(share);
  ASSERT_EQ(share->activityItems().size(), 1u);
  const auto* text = std::get_if<std::string>(&share->activityItems()[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, destination->allFilesRaw());
  EXPECT_EQ(text->find("login ok"), std::string::npos) << "the shared text must stay scrambled";
  share->finish();
  settle();
  loop().advance(1);

  ASSERT_TRUE(ui.tap(*viewer->shareButton()));
  settle();
  // A single file is handed over as a path without a read, so settle() is enough here.
  ASSERT_TRUE(presentedAlert()->selectAction(1));
  settle();
  share = std::dynamic_pointer_cast<platform::ActivityViewController>(viewer->presentedViewController());
  ASSERT_TRUE(share);
  // The shared item is the file's path, not its text.
  EXPECT_EQ(share->activityItems().at(0), platform::ActivityItem(file));
}

// The text read before the viewer's first layout, and again on refresh, ends at its last
// line.
TEST_F(LogViewerTest, ALongLogIsShownFromItsLastLine) {
  double now = env.clock().wallTime();
  // Every line goes to the same day, so one file holds all 200.
  for (int i = 0; i < 200; ++i) writeDay(now, "line " + std::to_string(i) + " of the day's log");
  show(destination);
  auto& text = *viewer->textView();
  // With more than twice the view's height, the end of the text lies far from offset 0, and an
  // unscrolled view could not pass the next check by chance.
  ASSERT_GT(text.contentSize().height, text.bounds().height() * 2) << "the log overflows";
  // At the end of the text, the offset plus the visible height equals the content height; a
  // difference of 1 is allowed for rounding.
  EXPECT_NEAR(text.contentOffset().y + text.bounds().height(), text.contentSize().height, 1);
  // Moving back to the top first means that only the refresh can bring the view to the end again.
  text.setContentOffset({0, 0}, false);
  ASSERT_TRUE(ui.tap(*viewer->refreshButton()));
  waitForReads();
  EXPECT_NEAR(text.contentOffset().y + text.bounds().height(), text.contentSize().height, 1);
}

// The bar's items are the system's: the cancel item in the device's language.
TEST_F(LogViewerTest, BarItemsAreTheSystemItemsInTheDeviceLanguage) {
  for (const char* language : {"en-US", "ru-RU"}) {
    SCOPED_TRACE(language);
    auto locale = env.locale();
    locale.preferredLanguages = {language};
    env.setLocale(locale);
    // A new viewer for each language, since the buttons are built when the view loads. The null
    // destination keeps file reads out of it.
    show(nullptr);
    // The titles are looked up by the two letter language: "ru-RU" becomes "ru".
    const std::string code = std::string(language).substr(0, 2);
    EXPECT_EQ(viewer->cancelButton()->currentTitle(), platform::systemItemTitle(platform::SystemItem::cancel, code));
    EXPECT_EQ(viewer->refreshButton()->currentTitle(), platform::systemItemTitle(platform::SystemItem::refresh, code));
    manager().dismissAll();
    settle();
  }
  EXPECT_EQ(platform::systemItemTitle(platform::SystemItem::cancel, "ru"), "Отменить");
  EXPECT_EQ(platform::systemItemTitle(platform::SystemItem::cancel, "xx"), "Cancel") << "English where untranslated";
}

TEST_F(LogViewerTest, DayChooserSelectsADayAndAllLogsShowsEveryDayNewestFirst) {
  double now = env.clock().wallTime();
  // Written out of date order on purpose, so newest first can come only from the files' dates and
  // not from the order of writing.
  writeDay(now - 86400, "yesterday line");
  writeDay(now, "today line");
  writeDay(now - 5 * 86400, "older line");
  show(destination);

  ASSERT_TRUE(ui.tap(*viewer->bookmarksButton()));
  settle();
  auto sheet = presentedAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->preferredStyle(), platform::AlertControllerStyle::actionSheet);
  EXPECT_EQ(sheet->alertTitle(), strings().view<UiStrings>().logViewerDaySheetTitle());
  std::string olderTitle = viewer->titleForDate(now - 5 * 86400);
  EXPECT_EQ(olderTitle.size(), 10u);  // yyyy-MM-dd
  EXPECT_EQ(actionTitles(*sheet),
            (std::vector<std::string>{strings().view<UiStrings>().logViewerAllLogsTitle(), strings().view<UiStrings>().logViewerTodayTitle(),
                                      strings().view<UiStrings>().logViewerYesterdayTitle(), olderTitle,
                                      strings().view<UiStrings>().logViewerSheetCancelTitle()}));
  // The entries are 0 all logs, 1 today, 2 yesterday, 3 the older day and 4 cancel.
  ASSERT_TRUE(sheet->selectAction(2));
  waitForReads();
  EXPECT_EQ(viewer->titleLabel()->text(), strings().view<UiStrings>().logViewerYesterdayTitle());
  // An exact match shows that no other day's lines were mixed in; the stored line ends with a
  // newline.
  EXPECT_EQ(viewer->textView()->text(), "yesterday line\n");

  ASSERT_TRUE(ui.tap(*viewer->bookmarksButton()));
  settle();
  ASSERT_TRUE(presentedAlert()->selectAction(0));
  waitForReads();
  EXPECT_FALSE(viewer->selectedDate());
  EXPECT_EQ(viewer->titleLabel()->text(), strings().view<UiStrings>().logViewerAllLogsTitle());
  const std::string& all = viewer->textView()->text();
  // Only the last position is checked against npos. As npos is the largest value, the two
  // comparisons that follow would fail if either of the other lines were missing.
  size_t today = all.find("today line"), yesterday = all.find("yesterday line"), older = all.find("older line");
  ASSERT_NE(older, std::string::npos) << all;
  EXPECT_LT(today, yesterday);
  EXPECT_LT(yesterday, older);

  // Cancel on the sheet changes nothing.
  ASSERT_TRUE(ui.tap(*viewer->bookmarksButton()));
  settle();
  // Index 4 is the sheet's cancel entry. The wait would also let an unwanted reload finish, so its
  // effect could not slip past the checks.
  ASSERT_TRUE(presentedAlert()->selectAction(4));
  waitForReads();
  EXPECT_FALSE(viewer->presentedViewController());
  EXPECT_FALSE(viewer->selectedDate());
}

TEST_F(LogViewerTest, CancelClosesTheViewer) {
  auto host = std::make_shared<platform::ViewController>();
  manager().present(host);
  settle();
  // Uses the viewer's default constructor, so it reads the logger's own destination and not the
  // one this fixture made.
  auto container = LogViewerController::showLogViewer(*host);
  ASSERT_TRUE(container);
  settle();
  loop().advance(1);
  auto shown = std::dynamic_pointer_cast<LogViewerController>(container->topViewController());
  ASSERT_TRUE(shown);
  // Waits on this viewer directly because waitForReads looks at the fixture's viewer, which this
  // test leaves null.
  ASSERT_TRUE(loop().runUntil([&] { return shown->readsInFlight() == 0; }, 10));
  ASSERT_TRUE(ui.tap(*shown->cancelButton()));
  loop().advance(1);
  settle();
  // The host no longer presents anything, so the whole container was dismissed and not just the
  // viewer inside it.
  EXPECT_FALSE(host->presentedViewController());
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

TEST_F(LogViewerTest, OnATabletBothSheetsHangFromTheLastBarItem) {
  // The device kind is looked up each time a sheet is presented, so the profile has to be in place
  // before the menus open.
  app.setDeviceProfile(platform::DeviceProfile::tablet());
  writeDay(env.clock().wallTime(), "line");
  show(destination);
  viewer->chooseDay();
  settle();
  auto sheet = presentedAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->popoverSourceView(), viewer->bookmarksButton());
  // The last action is cancel; it closes the first sheet so that the share menu can be presented
  // next.
  ASSERT_TRUE(sheet->selectAction(sheet->actions().size() - 1));
  settle();
  viewer->share();
  settle();
  sheet = presentedAlert();
  ASSERT_TRUE(sheet);
  // The share menu points at the bookmarks button as well, not at the share button that normally
  // opens it.
  EXPECT_EQ(sheet->popoverSourceView(), viewer->bookmarksButton());
}

TEST_F(LogViewerTest, OnAPhoneSheetsHangFromNothing) {
  writeDay(env.clock().wallTime(), "line");
  show(destination);
  viewer->chooseDay();
  settle();
  ASSERT_TRUE(presentedAlert());
  // On a phone no source view is set, and the sheet is presented without an anchor.
  EXPECT_FALSE(presentedAlert()->popoverSourceView());
}

}  // namespace
}  // namespace sdk
