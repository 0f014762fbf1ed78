/*
 * Taps the support screen's controls and checks what comes out: links caught by a recorder that
 * stands in for the real link actions, toasts attached to the key window, and controllers pushed
 * or presented. A test that needs contacts stores them in the shared runtime state before show()
 * builds the screen inside a navigation container. Toasts are posted to the main loop, so settle()
 * has to run between the taps and the expectations.
 */
#include "sdk/ui/support_screen_controller.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "sdk/ui/link_actions.h"
#include "sdk/base/extra_settings.h"
#include "sdk/base/server_config.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "sdk/ui/diagnostics_info_controller.h"
#include "sdk/ui/log_viewer_controller.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Records the links the screen opens.
class LinkRecorder final : public LinkActions {
 public:
  // Keeps call order, so one vector comparison checks both the links and their sequence.
  void openLink(const std::string& text) override { links.push_back(text); }
  std::vector<std::string> links;
};

// The recorder, screen and container are members, so they stay alive after show() returns and
// while queued work still runs.
class SupportScreenTest : public testing::UiFixture {
 protected:
  // nullopt leaves a link absent, while "" or blanks make it present without content; the tests
  // use both. The configuration is replaced as a whole, so a second call would keep nothing of the
  // first.
  void setLinks(std::optional<std::string> first, std::optional<std::string> second,
                std::optional<std::string> support) {
    auto config = std::make_shared<ServerConfig>();
    config->links = std::make_shared<LinkSet>();
    config->links->firstContact = std::move(first);
    config->links->secondContact = std::move(second);
    config->links->supportUrl = std::move(support);
    state().setServerConfig(config);
  }
  std::shared_ptr<SupportScreenController> show() {
    screen = std::make_shared<SupportScreenController>();
    nav = presentInContainer(screen, recorder);
    return screen;
  }
  // Texts come in subview order, which is the order the toasts were added. A toast that is fading
  // out still counts until it leaves the window, and without a key window the result is empty.
  std::vector<std::string> toastTexts() {
    std::vector<std::string> out;
    if (auto window = app.keyWindow())
      for (auto& v : window->subviews())
        if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t->label()->text());
    return out;
  }
  const StringTable& strings() { return state().strings(); }

  std::shared_ptr<LinkRecorder> recorder = std::make_shared<LinkRecorder>();
  std::shared_ptr<SupportScreenController> screen;
  std::shared_ptr<SdkNavigationController> nav;
};

TEST_F(SupportScreenTest, RowsOpenTheirFormattedLinksAndTheButtonItsAddress) {
  // The first value is a bare name that gains the t.me prefix, the second a mail address that
  // gains mailto:, and the third a full address that must pass through unchanged.
  setLinks("game_help", "help@example.test", "https://support.example.test/");
  show();
  ASSERT_TRUE(ui.tap(*screen->firstContactRow()));
  ASSERT_TRUE(ui.tap(*screen->secondContactRow()));
  ASSERT_TRUE(ui.tap(*screen->supportButton()));
  settle();
  EXPECT_EQ(recorder->links, (std::vector<std::string>{"https://t.me/game_help", "mailto:help@example.test",
                                                        "https://support.example.test/"}));
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_EQ(screen->versionLabel()->text(), "SDK " + strings().sdkVersionText());
  EXPECT_EQ(screen->titleLabel()->text(), state().uiTexts().view<UiLayerTexts>().supportTitle());
}

// The start-up answer's extra settings carry the contacts (every shipped scenario puts
// them there); a links entry only stands in where an extra value is blank.
TEST_F(SupportScreenTest, ContactsComeFromTheExtraSettingsBeforeTheLinks) {
  // The first contact is set in both places and the extra settings must win; the second is blank
  // there and must come from the links; the support address exists only in the extra settings.
  setLinks("old_channel", "links@example.test", std::nullopt);
  auto extra = std::make_shared<ExtraSettings>();
  extra->firstContact = "support_channel";
  extra->secondContact = "";
  extra->supportUrl = "https://help.example.test/";
  state().setExtraSettings(extra);
  show();
  EXPECT_TRUE(ui.findByText("support_channel")) << "the first row's subtitle";
  EXPECT_TRUE(ui.findByText("links@example.test")) << "a blank extra value falls back to the links";
  ui.tap(*screen->firstContactRow());
  ui.tap(*screen->secondContactRow());
  ui.tap(*screen->supportButton());
  settle();
  EXPECT_EQ(recorder->links, (std::vector<std::string>{"https://t.me/support_channel", "mailto:links@example.test",
                                                        "https://help.example.test/"}));
}

TEST_F(SupportScreenTest, EmptyOrAbsentValuesShowTheirToastAndOpenNothing) {
  // Covers three ways to have no value: only blanks, absent, and an empty string.
  setLinks("  ", std::nullopt, "");
  show();
  const UiLayerTexts& texts = state().uiTexts().view<UiLayerTexts>();
  ui.tap(*screen->firstContactRow());
  ui.tap(*screen->secondContactRow());
  ui.tap(*screen->supportButton());
  settle();
  EXPECT_TRUE(recorder->links.empty());
  // Toasts do not replace one another, so three taps leave three of them, in tap order.
  EXPECT_EQ(toastTexts(), (std::vector<std::string>{texts.supportFirstRowUnavailable(),
                                                    texts.supportSecondRowUnavailable(),
                                                    texts.supportButtonUnavailable()}));
}

TEST_F(SupportScreenTest, WithoutAnyLinkSetTheRowsStillOnlyToast) {
  // setLinks() is not called, so the test itself stores no configuration at all.
  show();
  ui.tap(*screen->supportButton());
  settle();
  EXPECT_TRUE(recorder->links.empty());
  EXPECT_EQ(toastTexts().size(), 1u);
}

TEST_F(SupportScreenTest, InfoCornerOpensTheBrowserOnlyWithEnoughTaps) {
  setLinks("a", "b", "c");
  show();
  int taps = static_cast<int>(strings().view<UiStrings>().supportCornerTapCount());
  // With a count of 1, the taps - 1 below would be no tap at all and the negative check would
  // prove nothing.
  ASSERT_GT(taps, 1);
  ASSERT_TRUE(ui.tap(*screen->infoCorner(), taps - 1));
  settle();
  // The one controller on the stack is the support screen itself, so nothing was pushed.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(screen->presentedViewController());

  ASSERT_TRUE(ui.tap(*screen->infoCorner(), taps));
  settle();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto browser = std::dynamic_pointer_cast<DiagnosticsInfoController>(nav->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(browser->sectionCount(), 1u);
  // The entries sit in a single untitled section; two of the six are looked up by their
  // string-table titles.
  EXPECT_EQ(browser->titleOfSection(0), "");
  auto keys = browser->keysOfSection(0);
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_NE(std::find(keys.begin(), keys.end(), strings().view<UiStrings>().diagnosticsServerConfigTitle()), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), strings().view<UiStrings>().diagnosticsInfoDictionaryTitle()), keys.end());
  EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(SupportScreenTest, LogCornerPresentsTheViewerOnlyWithEnoughTaps) {
  show();
  int taps = static_cast<int>(strings().view<UiStrings>().supportCornerTapCount());
  ASSERT_TRUE(ui.tap(*screen->logCorner(), taps - 1));
  settle();
  EXPECT_FALSE(screen->presentedViewController());
  // Lets a second pass so that the short burst above cannot be joined with the taps that follow.
  loop().advance(1);
  // Several single taps spread out in time are not one multi-tap either.
  for (int i = 0; i < taps; ++i) {
    ui.tap(*screen->logCorner());
    loop().advance(1);
  }
  settle();
  EXPECT_FALSE(screen->presentedViewController());

  ASSERT_TRUE(ui.tap(*screen->logCorner(), taps));
  settle();
  auto presented = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
  // The viewer comes inside its own navigation controller, presented over the support screen, so
  // the container's stack still holds one controller at the end.
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
  EXPECT_TRUE(std::dynamic_pointer_cast<LogViewerController>(presented->topViewController()));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace sdk
