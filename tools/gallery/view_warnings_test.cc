/*
 * Runs findViewWarnings over small view trees and checks both what it reports and what it leaves
 * alone. The fixture shows one white window in its own test environment; a test adds labels and
 * buttons to it, then asks for the warnings of the whole application. Since the search covers
 * everything shown, a view left on the window counts in the next search too. Results are compared
 * as one flattened text, or by count, kind and a fragment of the text.
 */
#include "tools/gallery/view_warnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/window.h"
#include "sdk/base/color_utils.h"
#include "tests/support/test_environment.h"

namespace gallery {
namespace {

using platform::Color;

constexpr Color kWhite{1, 1, 1, 1};
// About 12.6:1 on white, so a label in this default colour adds no contrast warning of its own.
constexpr Color kDark{0.2, 0.2, 0.2, 1};

// A notched phone in portrait (390 x 844, safe area 47 top, 34 bottom) with one white
// window; each case puts its views on it.
class ViewWarningsTest : public ::testing::Test {
 public:  // the cases' makers take the fixture
  ViewWarningsTest() {
    // Opaque white hides the default black backdrop, on which kDark would reach only about 1.7:1.
    window->setBackgroundColor(kWhite);
    // Only visible windows are searched, so without this every test would find nothing.
    window->makeKeyAndVisible();
  }
  // The default 15 pt counts as body text and needs 4.5:1. Passing 0 for lines lets the text wrap
  // without a line limit.
  std::shared_ptr<platform::Label> label(const std::string& text, platform::Rect frame, Color color = kDark,
                                         double size = 15, int lines = 1) {
    auto l = std::make_shared<platform::Label>(frame);
    l->setText(text);
    l->setFont(platform::Font::system(size));
    l->setTextColor(color);
    l->setNumberOfLines(lines);
    l->setFrame(frame);
    return l;
  }
  std::shared_ptr<platform::Button> filledButton(const std::string& title, Color fill, Color titleColor,
                                                 platform::Rect frame) {
    auto b = std::make_shared<platform::Button>(platform::ButtonType::custom);
    b->setTitle(title, platform::controlStateNormal);
    b->setTitleColor(titleColor, platform::controlStateNormal);
    // The fill is an image, not a background colour, so these buttons cover the background image
    // path.
    b->setBackgroundImage(platform::Image::filled(fill, {4, 4}), platform::controlStateNormal);
    b->setFrame(frame);
    return b;
  }
  // Gives "none" for an empty list, so a failed comparison prints each unexpected warning.
  static std::string all(const std::vector<ViewWarning>& warnings) {
    std::string out;
    for (const auto& w : warnings) out += std::string(warningKindName(w.kind)) + " " + w.view + ": " + w.detail + "\n";
    return out.empty() ? "none" : out;
  }

  // Declared first because app and window are initialised from it in this order, and destroyed in
  // reverse.
  testing_support::TestEnvironment env;
  platform::Application& app = env->shared<platform::Application>();
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(app.firstWindowScene());
};

TEST_F(ViewWarningsTest, AScreenThatFitsAndReadsWellHasNone) {
  window->addSubview(label("Welcome back", {20, 100, 350, 24}));
  window->addSubview(label("A longer text that wraps onto a second line within its frame", {20, 140, 200, 120},
                           kDark, 15, 0));
  // White reaches about 7.7:1 on this blue; if the fill were missed, it would be measured against
  // the white window and reported.
  window->addSubview(filledButton("Play", {0.1, 0.3, 0.7, 1}, kWhite, {20, 300, 350, 44}));
  // Grey at 3.5:1 on white: too faint for body text, enough for a large title.
  window->addSubview(label("Big title", {20, 400, 350, 40}, {0.47, 0.47, 0.47, 1}, 24));
  // A disabled control's title is exempt.
  auto off = filledButton("Later", kWhite, {0.8, 0.8, 0.8, 1}, {20, 460, 350, 44});
  // At about 1.6:1 the title would be reported if the button stayed enabled.
  off->setEnabled(false);
  window->addSubview(off);
  EXPECT_EQ(all(findViewWarnings(app)), "none");
}

TEST_F(ViewWarningsTest, EachFaultIsFoundWithItsNumbers) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<platform::View>(ViewWarningsTest&)> make;
    WarningKind kind;
    const char* detail;  // part of the warning's detail
  };
  // Each view has exactly one fault. The notch label, for example, spans y 10 to 34: above the 47
  // pt inset, yet fully on the screen.
  const Case cases[] = {
      {"a one-line label narrower than its text",
       [](ViewWarningsTest& t) { return t.label("Continue with Facebook", {20, 100, 60, 24}); }, WarningKind::cutShort,
       "width needs"},
      {"a wrapped text taller than its label",
       [](ViewWarningsTest& t) {
         return t.label("One two three four five six seven eight nine ten", {20, 100, 80, 20}, kDark, 15, 0);
       },
       WarningKind::cutShort, "height needs"},
      {"light grey body text on white",
       [](ViewWarningsTest& t) { return t.label("Forgot password?", {20, 100, 350, 24}, {0.75, 0.75, 0.75, 1}); },
       WarningKind::lowContrast, "needs 4.5:1"},
      {"a yellow title on a white fill",
       [](ViewWarningsTest& t) { return t.filledButton("Buy", kWhite, {1, 0.85, 0.2, 1}, {20, 100, 350, 44}); },
       WarningKind::lowContrast, "needs 4.5:1 at 17 pt"},
      {"a pale yellow large title on white",
       [](ViewWarningsTest& t) { return t.label("Bonus", {20, 100, 350, 40}, {1, 0.85, 0.2, 1}, 24); },
       WarningKind::lowContrast, "needs 3.0:1 at 24 pt"},
      {"a text half off the right edge",
       [](ViewWarningsTest& t) { return t.label("Edge", {360, 100, 60, 24}); }, WarningKind::offScreen,
       "390x844 screen"},
      {"a text under the notch",
       [](ViewWarningsTest& t) { return t.label("Status", {20, 10, 200, 24}); }, WarningKind::outsideSafeArea,
       "safe area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = c.make(*this);
    window->addSubview(view);
    auto warnings = findViewWarnings(app);
    // Stops the test here on a wrong count, since the next lines read warnings[0].
    ASSERT_EQ(warnings.size(), 1u) << all(warnings);
    EXPECT_EQ(warnings[0].kind, c.kind) << warnings[0].detail;
    EXPECT_NE(warnings[0].detail.find(c.detail), std::string::npos) << warnings[0].detail;
    // Otherwise this view's warning would be counted again in the next case.
    view->removeFromSuperview();
  }
}

// The colour behind a text is whatever was drawn under it, siblings included, and a
// half-transparent card lets the window through.
TEST_F(ViewWarningsTest, TheBackgroundIsWhatWasDrawnUnderTheText) {
  auto card = std::make_shared<platform::View>();
  card->setFrame({0, 200, 390, 200});
  card->setBackgroundColor({0.1, 0.1, 0.15, 1});
  window->addSubview(card);
  // White on the dark card reads; the same white text beside the card, on the white
  // window, does not.
  window->addSubview(label("On the card", {20, 250, 300, 24}, kWhite));
  // The card ends at y 400, so only the window lies under this label.
  window->addSubview(label("Off the card", {20, 500, 300, 24}, kWhite));
  auto warnings = findViewWarnings(app);
  ASSERT_EQ(warnings.size(), 1u) << all(warnings);
  EXPECT_EQ(warnings[0].kind, WarningKind::lowContrast);
  EXPECT_NE(warnings[0].view.find("Off the card"), std::string::npos) << warnings[0].view;

  // At alpha 0.2 over white the red channel becomes 0.2 × 0.1 + 0.8 × 1 = 0.82, leaving white text
  // about 1.5:1, so both labels fail.
  card->setBackgroundColor({0.1, 0.1, 0.15, 0.2});
  EXPECT_EQ(findViewWarnings(app).size(), 2u) << "a faint card leaves the white text unreadable";
  // Both limits are inclusive: 18 pt regular and 14 pt bold count as large, one point less does
  // not.
  EXPECT_TRUE(isLargeText(18, false));
  EXPECT_TRUE(isLargeText(14, true));
  EXPECT_FALSE(isLargeText(17, false));
  EXPECT_FALSE(isLargeText(13, true));
}

}  // namespace
}  // namespace gallery
