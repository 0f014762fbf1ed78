// Snapshot tests of the feedback components: each picture is the notched phone's screen
// (a plain game window under the SDK's windows) rendered to PNG and compared with a
// reviewed reference in tests/golden. GS_UPDATE_GOLDEN=1 rewrites the references.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "sdk/base/ui_texts.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Texts the SDK's callers would pass; the rest comes from the bundle's UI texts.
struct SampleTexts {
  // Only the sign-out alert uses this one; the update and connection messages below belong to the
  // two-button and three-button alerts.
  std::string sessionEnded;
  std::string updateMessage;
  std::string connectionMessage;
  std::string retry;
  std::string settings;
};

// Any language other than "ru" gets the English texts. Both sets are function-local statics, so
// the returned reference stays valid after the call.
const SampleTexts& samples(const std::string& language) {
  static const SampleTexts en{"Your session has ended. Please sign in again.",
                              "Update now to keep playing with your friends.",
                              "Check your connection and try again.", "Try again", "Settings"};
  static const SampleTexts ru{"Сеанс завершён. Пожалуйста, войдите снова.",
                              "Обновите игру, чтобы продолжить играть с друзьями.",
                              "Проверьте подключение к сети и попробуйте ещё раз.", "Повторить", "Настройки"};
  return language == "ru" ? ru : en;
}

// The test parameter drives three things at once: the fixture's locale, the sample texts and the
// suffix of the reference's file name. They have to agree, or a picture is compared with the other
// language's reference.
class FeedbackSnapshotTest : public testing::UiFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  // GetParam() can be read this early because gtest sets the parameter before it constructs the
  // fixture.
  FeedbackSnapshotTest() : testing::UiFixture(std::string(GetParam()) == "ru" ? "ru-RU" : "en-US") {}

  std::string language() const { return GetParam(); }
  const UiTexts& texts() { return state().uiTexts(); }
  const SampleTexts& sample() { return samples(language()); }

  // Lets every animation end, then compares the screen with the reference picture.
  void expectScreenMatches(const std::string& name) {
    // Work that falls due while the loop advances can start new animations, so the screen settles
    // a second time before it is drawn.
    settle();
    loop().advance(1);
    settle();
    // The references hold pictures at this scale; another value changes their pixel size and calls
    // for rewriting them all.
    auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
    // For example, "alert_one_button" in Russian is compared with sdk_ui_alert_one_button_ru.png.
    std::filesystem::path reference =
        std::filesystem::path(GS_GOLDEN_DIR) / ("sdk_ui_" + name + "_" + language() + ".png");
    auto result = platform::matchGolden(png, reference);
    EXPECT_TRUE(result.matches) << result.message;
  }
};

TEST_P(FeedbackSnapshotTest, AlertWithOneButton) {
  // A fatal check: the test ends here, before an update run could store a reference with an empty
  // title.
  ASSERT_FALSE(texts().tipAlertTitle().empty()) << "the bundle's texts are needed";
  AlertView::showMessage(texts().tipAlertTitle(), sample().sessionEnded, {});
  expectScreenMatches("alert_one_button");
}

TEST_P(FeedbackSnapshotTest, AlertWithTwoButtons) {
  AlertView::showAlert(texts().updatePromptTitle(), sample().updateMessage,
                       {texts().laterButtonTitle(), texts().updateButtonTitle()}, {});
  expectScreenMatches("alert_two_buttons");
}

TEST_P(FeedbackSnapshotTest, AlertWithThreeButtons) {
  AlertView::showAlert(texts().initFailedTitle(), sample().connectionMessage,
                       {sample().retry, sample().settings, texts().cancelButtonTitle()}, {});
  expectScreenMatches("alert_three_buttons");
}

TEST_P(FeedbackSnapshotTest, ToastAtTheTop) {
  Toast::showToast(texts().loginSucceededText(), ToastPosition::top, 0);
  expectScreenMatches("toast_top");
}

TEST_P(FeedbackSnapshotTest, ToastInTheCentre) {
  Toast::showToast(texts().paySucceededText(), ToastPosition::center, 0);
  expectScreenMatches("toast_center");
}

TEST_P(FeedbackSnapshotTest, ToastAtTheBottom) {
  Toast::showToast(texts().signInCancelledText(), ToastPosition::bottom, 0);
  expectScreenMatches("toast_bottom");
}

TEST_P(FeedbackSnapshotTest, LoadingIndicator) {
  LoadingIndicator::showGlobal();
  expectScreenMatches("loading");
}

// The generator makes the parameter the end of the test's name, as in ToastAtTheTop/ru. A further
// language also needs its own case in samples() and in the fixture's constructor, which treat
// everything but "ru" as English.
INSTANTIATE_TEST_SUITE_P(Languages, FeedbackSnapshotTest, ::testing::Values("en", "ru"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace sdk
