/*
 * Checks the shared style from the outside: each test publishes a server configuration in the
 * runtime state, then asks the style for colours or widgets again and compares the answer. No
 * reset is needed between configurations, because the style reads its colours on every call. The
 * colour tests cover the order server value, string table, fixed fallback; the widget tests
 * measure the contrast of titles against the fill really drawn behind them. One test runs without
 * a resource bundle to reach the last fallback.
 */
#include "sdk/ui/ui_style.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/support_screen_controller.h"
#include "sdk/base/color_utils.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::Color;

class UiStyleTest : public testing::UiFixture {};

// The expected defaults are parsed from the string table itself, so changing a shipped colour does
// not break the test. The first check runs before any configuration has been set, the remaining
// ones after.
TEST_F(UiStyleTest, ServerColoursComeBeforeTheStringTableDefaults) {
  const ScreenStringTable& table = style().strings();
  Color tableAccent = *colorFromHex(table.accentColor());
  Color tableBackground = *colorFromHex(table.backgroundColor());
  Color tableNav = *colorFromHex(table.navButtonColor());
  EXPECT_EQ(style().accentColor(), tableAccent) << "no start-up answer yet";

  struct Case {
    std::optional<std::string> server;
    Color expected;
  };
  // Eight digits put the alpha first and the hash is optional: 80FF0000 is full red with alpha
  // 0x80 / 255, about 0.5. A value that cannot be parsed has to give the same result as an absent
  // one, the table's accent.
  const Case cases[] = {
      {"#102030", Color{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1}},
      {"80FF0000", Color{1, 0, 0, 0x80 / 255.0}},
      {"not a colour", tableAccent},
      {"", tableAccent},
      {std::nullopt, tableAccent},
  };
  // Only the accent is set in each round, so the background and navigation checks show that every
  // colour falls back on its own: a theme with one usable value does not disturb the other two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server.value_or("(absent)"));
    auto config = std::make_shared<ServerConfig>();
    config->themeColors = std::make_shared<ThemeColors>();
    config->themeColors->accentColor = c.server;
    state().setServerConfig(config);
    EXPECT_EQ(style().accentColor(), c.expected);
    EXPECT_EQ(style().themeColor(), c.expected);
    EXPECT_EQ(style().backgroundColor(), tableBackground);
    EXPECT_EQ(style().navButtonColor(), tableNav);
  }
  // Three-digit colours double each digit, so #0F0 reads as 00FF00. The accent stays absent here.
  auto config = std::make_shared<ServerConfig>();
  config->themeColors = std::make_shared<ThemeColors>();
  config->themeColors->backgroundColor = "#000";
  config->themeColors->navButtonColor = "#0F0";
  state().setServerConfig(config);
  EXPECT_EQ(style().backgroundColor(), (Color{0, 0, 0, 1}));
  EXPECT_EQ(style().navButtonColor(), (Color{0, 1, 0, 1}));
}

// Texts on the card stay readable whatever card colour the server's theme picks.
TEST_F(UiStyleTest, CardTextsAreLightOnADarkThemeAndDarkOnALightOne) {
  struct Case {
    const char* background;
    bool dark;
  };
  // The last case is black with alpha 0 and is expected to count as light: a fully transparent
  // card must not switch the texts to their light greys.
  for (Case c : {Case{"#FFFFFF", false}, Case{"#1E1E2A", true}, Case{"#000000", true}, Case{"#F5B942", false},
                 Case{"#3A7BD5", true}, Case{"00000000", false}}) {
    SCOPED_TRACE(c.background);
    auto config = std::make_shared<ServerConfig>();
    config->themeColors = std::make_shared<ThemeColors>();
    config->themeColors->backgroundColor = c.background;
    state().setServerConfig(config);
    EXPECT_EQ(UiStyle::isDark(style().backgroundColor()), c.dark);
    // The card texts are greys, so the red channel alone tells light from dark.
    const double text = style().textColor().red, secondary = style().secondaryTextColor().red;
    EXPECT_EQ(text > 0.5, c.dark);
    EXPECT_EQ(secondary > 0.5, c.dark);
  }
}

// Uses a bare environment instead of the fixture, so no bundle is written and no configuration is
// set. Colours then reach the constants, and the card size comes out as zero rather than failing.
TEST(UiStyleWithoutBundle, FallsBackToFixedColoursAndEmptyMetrics) {
  testing_support::TestEnvironment test;
  UiStyle& style = test->shared<UiStyle>();
  EXPECT_EQ(style.backgroundColor(), UiStyle::kFallbackBackground);
  EXPECT_EQ(style.accentColor(), UiStyle::kFallbackAccent);
  EXPECT_EQ(style.navButtonColor(), UiStyle::kFallbackNavButton);
  EXPECT_EQ(style.screenCardSize(), (platform::Size{0, 0}));
}

// Every title drawn on a server colour, and every server colour used as text, reads at
// the readable contrast: filled buttons in both states, the alert card and its buttons,
// the cards' back and close items (the support card's own background too), and the
// login ways' own fills.
TEST_F(UiStyleTest, ThemesKeepEveryTitleReadable) {
  struct Theme {
    const char* name;
    std::optional<std::string> background, accent, nav;
  };
  // Some themes clash on purpose. Gold on white asks for white back and close items on a white
  // card, and yellow on black for black ones on #101010, so these pass only if the screen draws
  // something other than the server's colour.
  const Theme themes[] = {
      {"string-table defaults", std::nullopt, std::nullopt, std::nullopt},
      {"shipped scenarios", "#1E1E2A", "#F5B942", "#FFFFFF"},
      {"gold on white", "#FFFFFF", "#F5B942", "#FFFFFF"},
      {"mid greys", "#F4F5F7", "#808080", "#C0C0C0"},
      {"yellow on black", "#101010", "#FFEE00", "#000000"},
      {"default blue", "#FFFFFF", "#007AFF", "#8A8A8E"},
      {"dark blue", "#FFFFFF", "#1A3A6B", "#1A3A6B"},
  };
  auto readable = [](const Color& text, const Color& fill) {
    return contrastRatio(text, fill) >= kReadableContrast;
  };
  // Theme-coloured button titles on white are large text.
  auto readableTitle = [](const Color& text, const Color& fill) {
    return contrastRatio(text, fill) >= kLargeTextContrast;
  };
  for (const Theme& t : themes) {
    SCOPED_TRACE(t.name);
    auto config = std::make_shared<ServerConfig>();
    config->themeColors = std::make_shared<ThemeColors>();
    config->themeColors->backgroundColor = t.background;
    config->themeColors->accentColor = t.accent;
    config->themeColors->navButtonColor = t.nav;
    state().setServerConfig(config);
    const Color theme = style().accentColor();

    auto filled = style().makeFilledButton("Go");
    // The contrast is taken from a pixel of the state's background image, which is the fill the
    // title sits on, not from the theme colour. The assertion stops the test before a missing
    // image would be dereferenced.
    for (unsigned st : {platform::controlStateNormal, platform::controlStateHighlighted}) {
      ASSERT_TRUE(filled->backgroundImage(st));
      EXPECT_TRUE(readable(filled->titleColor(st), filled->backgroundImage(st)->pixel(0, 0))) << "state " << st;
    }
    EXPECT_TRUE(readableTitle(style().makeOutlinedButton("Go")->titleColor(platform::controlStateNormal),
                              platform::colors::white));

    auto alert = AlertView::make(app.screenBounds(), "Title", "Message", {"OK", "Cancel"}, {}, theme);
    EXPECT_TRUE(readable(alert->titleLabel()->textColor(), alert->card()->backgroundColor()));
    EXPECT_TRUE(readable(alert->messageLabel()->textColor(), alert->card()->backgroundColor()));
    for (auto& b : alert->buttons())
      EXPECT_TRUE(readableTitle(b->titleColor(platform::controlStateNormal), b->backgroundColor()));

    // The cast gives both list elements one pointer type, which the braced list needs.
    for (auto screen : {std::make_shared<SdkScreenController>(),
                        std::static_pointer_cast<SdkScreenController>(std::make_shared<SupportScreenController>())}) {
      SCOPED_TRACE(screen->className());
      presentInContainer(screen, {});
      const Color card = screen->view()->backgroundColor();
      EXPECT_TRUE(readable(screen->backButton()->titleColor(platform::controlStateNormal), card));
      EXPECT_TRUE(readable(screen->closeButton()->titleColor(platform::controlStateNormal), card));
      if (auto support = std::dynamic_pointer_cast<SupportScreenController>(screen)) {
        auto& button = support->supportButton();
        EXPECT_TRUE(readable(button->titleColor(platform::controlStateNormal),
                             button->backgroundImage(platform::controlStateNormal)->pixel(0, 0)));
      }
      // The window manager lives as long as the environment, so each screen is taken down before
      // the next is presented.
      manager().dismissAll();
      settle();
    }
  }
  // The login ways' own colours, from the shipped scenarios and a few hard ones.
  for (const char* hex : {"#6B7280", "#2F80ED", "#27AE60", "#1877F2", "#0077FF", "#E67E22", "#F5B942", "#777777",
                          "#FFFFFF", "#000000"}) {
    SCOPED_TRACE(hex);
    platform::Button button;
    // The pressed fill is the accent of the last theme above, #1A3A6B, as that configuration is
    // still set. Only the normal state is checked here.
    UiStyle::fillButton(button, *colorFromHex(hex), style().accentColor());
    EXPECT_TRUE(readable(button.titleColor(platform::controlStateNormal), *colorFromHex(hex)));
  }
}

TEST_F(UiStyleTest, ButtonsUseTheThemeColour) {
  auto config = std::make_shared<ServerConfig>();
  config->themeColors = std::make_shared<ThemeColors>();
  config->themeColors->accentColor = "#204080";
  state().setServerConfig(config);
  Color theme = style().accentColor();

  auto filled = style().makeFilledButton("Go");
  EXPECT_EQ(filled->titleColor(platform::controlStateNormal), (Color{1, 1, 1, 1}));
  ASSERT_TRUE(filled->backgroundImage(platform::controlStateHighlighted));
  EXPECT_EQ(filled->backgroundImage(platform::controlStateHighlighted)->pixel(0, 0), theme);
  // The pressed fill is compared exactly because #204080 consists of whole 8-bit steps. Lightening
  // can land between two steps, so the normal fill may differ by one step, 1/255.
  Color lighter = lighterColor(theme, style().strings().filledButtonLightening());
  Color normal = filled->backgroundImage(platform::controlStateNormal)->pixel(0, 0);
  EXPECT_NEAR(normal.red, lighter.red, 1.0 / 255);
  EXPECT_NEAR(normal.blue, lighter.blue, 1.0 / 255);

  // This accent is dark enough to read on white, so the title keeps it unchanged; a pale accent
  // could give a title that differs from the border.
  auto outlined = style().makeOutlinedButton("Go");
  EXPECT_EQ(outlined->titleColor(platform::controlStateNormal), theme);
  EXPECT_EQ(outlined->borderColor(), theme);
  EXPECT_EQ(outlined->borderWidth(), style().strings().outlineWidth());
}

}  // namespace
}  // namespace sdk
