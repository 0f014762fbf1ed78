/*
 * Checks rendered pictures by picking single pixels, and one whole screen against a stored
 * reference. The fixture supplies the app and a run loop that tests advance by hand, so animations
 * can be caught at a known moment. Pixel positions follow from the view frames times the scale.
 * The last tests exercise the image comparison itself, including the files and environment
 * variables it works with.
 */
#include "platform/uikit/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/stack_view.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

// The windows are members so that they outlive buildScreen and are still there when the test body
// renders.
class RendererTest : public UikitTest {
 protected:
  // A plain game window with a stack of two windows above it: a card screen and an
  // alert-level badge window.
  void buildScreen() {
    game = std::make_shared<Window>(app.firstWindowScene());
    game->setClassName("GameWindow");
    game->setBackgroundColor(Color{0.13, 0.35, 0.22, 1});
    game->makeKeyAndVisible();

    screen = std::make_shared<Window>(app.firstWindowScene());
    // The level, not the order of creation, is what should keep this window over the game.
    screen->setWindowLevel(WindowLevel::statusBar + 100);
    auto root = std::make_shared<ViewController>();
    screen->setRootViewController(root);
    // Black at 0.3 lets the game's colour through, so the picture also covers blending between
    // windows.
    root->view()->setBackgroundColor(colors::withAlpha(colors::black, 0.3));

    auto card = std::make_shared<View>(Rect{35, 220, 320, 360});
    card->setBackgroundColor(colors::white);
    card->setCornerRadius(8);
    // Rounded corners alone shape the card's background; clipping makes its subviews follow them
    // too.
    card->setClipsToBounds(true);
    root->view()->addSubview(card);

    auto title = std::make_shared<Label>("Sign in");
    title->setFont(Font::boldSystem(20));
    title->setTextAlignment(TextAlignment::center);
    title->setFrame({0, 16, 320, 28});
    card->addSubview(title);

    auto message = std::make_shared<Label>("Choose how you want to play. Your progress is kept on this device.");
    message->setNumberOfLines(0);
    message->setFont(Font::system(14));
    message->setTextColor(colors::darkGray);
    message->setTextAlignment(TextAlignment::center);
    message->setFrame({20, 48, 280, 40});
    card->addSubview(message);

    auto field = std::make_shared<TextField>(Rect{20, 100, 280, 40});
    field->setBorderStyle(TextBorderStyle::roundedRect);
    field->setPlaceholder("Account name");
    card->addSubview(field);

    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"Terms", "Privacy"});
    segments->setSelectedSegmentIndex(1);
    segments->setFrame({20, 152, 280, 32});
    card->addSubview(segments);

    auto stack = std::make_shared<StackView>();
    stack->setAxis(LayoutAxis::horizontal);
    // Two buttons share 280 less the spacing of 12, so each should come out 134 wide.
    stack->setDistribution(StackDistribution::fillEqually);
    stack->setSpacing(12);
    stack->setFrame({20, 300, 280, 44});
    for (const char* name : {"Guest", "Account"}) {
      auto b = std::make_shared<Button>();
      b->setTitle(name);
      b->setBackgroundColor(Color{0.0, 0.48, 1.0, 1});
      b->setCornerRadius(6);
      stack->addArrangedSubview(b);
    }
    card->addSubview(stack);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::large);
    spinner->setColor(Color{0.0, 0.48, 1.0, 1});
    spinner->setCenter({160, 240});
    spinner->startAnimating();
    card->addSubview(spinner);
    screen->makeKeyAndVisible();

    badge = std::make_shared<Window>(Rect{300, 700, 60, 60});
    badge->setWindowLevel(WindowLevel::alert + 1000);
    badge->setBackgroundColor(Color{0.9, 0.3, 0.1, 1});
    // Half of the 60 point side, which turns the square into a circle.
    badge->setCornerRadius(30);
    // Shown without being made key, unlike the two windows before it.
    badge->setHidden(false);
  }

  std::shared_ptr<Window> game, screen, badge;
};

TEST_F(RendererTest, WindowStackMatchesGolden) {
  buildScreen();
  // Scale 2 is given outright, so the picture's size doesn't hang on the device's own pixel scale.
  auto png = Renderer::renderScreenPng(app, {.scale = 2, .backdrop = colors::black});
  auto result = matchGolden(png, std::filesystem::path(GS_GOLDEN_DIR) / "uikit_window_stack.png");
  EXPECT_TRUE(result.matches) << result.message;
}

TEST_F(RendererTest, DrawsPresentationValuesAlphaClippingAndTransforms) {
  auto root = std::make_shared<View>(Rect{0, 0, 40, 20});
  root->setBackgroundColor(colors::white);
  auto half = std::make_shared<View>(Rect{0, 0, 10, 10});
  half->setBackgroundColor(colors::black);
  // Black at 0.5 over white gives 0.5. Eight bits can't hold that exactly, so the check below
  // allows 0.01.
  half->setAlpha(0.5);
  auto clipper = std::make_shared<View>(Rect{20, 0, 10, 10});
  clipper->setClipsToBounds(true);
  auto spill = std::make_shared<View>(Rect{0, 0, 20, 20});  // larger than its clipping parent
  spill->setBackgroundColor(colors::red);
  clipper->addSubview(spill);
  auto moved = std::make_shared<View>(Rect{0, 10, 5, 5});
  moved->setBackgroundColor(colors::blue);
  // The frame covers x 0 to 5; the translation takes it to 30 to 35. Hence (32, 12) must be blue
  // and (2, 12), where it would be without the transform, white.
  moved->setTransform(Transform::translation(30, 0));
  root->addSubview(half);
  root->addSubview(clipper);
  root->addSubview(moved);

  auto image = Renderer::renderView(*root, 1);
  ASSERT_EQ(image->pixelWidth(), 40);
  EXPECT_NEAR(image->pixel(5, 5).red, 0.5, 0.01) << "half black over white";
  EXPECT_EQ(image->pixel(25, 5), colors::red);
  // The red view would reach (40, 20) unclipped, which includes this point; its parent ends at y
  // 10.
  EXPECT_EQ(image->pixel(25, 15), colors::white) << "clipped by its parent";
  EXPECT_EQ(image->pixel(32, 12), colors::blue) << "moved by its transform";
  EXPECT_EQ(image->pixel(2, 12), colors::white);
  // 20 by 10 points at scale 2 make 40 by 20 pixels. Pixel (5, 5) lies near point (22.7, 2.7) of
  // the root, inside the red view.
  auto part = Renderer::renderView(*root, Rect{20, 0, 20, 10}, 2);
  EXPECT_EQ(part->pixelWidth(), 40);
  EXPECT_EQ(part->pixelHeight(), 20);
  EXPECT_EQ(part->pixel(5, 5), colors::red) << "the area's corner is the picture's corner";

  // On screen, an animation shows its presentation value.
  View::animate(1, [&] { half->setAlpha(0); });
  // The loop hasn't advanced since the animation began, so the shown alpha is still 0.5. Drawing
  // with the target value of 0 would give white, 1.0.
  EXPECT_NEAR(Renderer::renderView(*root, 1)->pixel(5, 5).red, 0.5, 0.01);
  AnimationOptions linear;
  linear.duration = 1;
  // A linear curve makes half the time half the way: the translation goes from 30 to 15, the view
  // covers x 15 to 20, and (17, 12) falls inside it.
  linear.curve = AnimationCurve::linear;
  View::animate(linear, [&] { moved->setTransform(Transform::identity()); });
  loop().advance(0.5);
  EXPECT_EQ(Renderer::renderView(*root, 1)->pixel(17, 12), colors::blue) << "halfway back";
}

// DejaVu has no regional indicators: a flag comes from the colour emoji font, drawn in its
// colours at the label's size (red on white for JP) instead of as an empty box.
TEST_F(RendererTest, FlagsAreDrawnInColourAtTheTextSize) {
  auto root = std::make_shared<View>(Rect{0, 0, 80, 30});
  root->setBackgroundColor(colors::white);
  auto label = std::make_shared<Label>("JP \U0001F1EF\U0001F1F5");
  label->setFont(Font::system(18));
  label->setTextColor(colors::black);
  label->setFrame({0, 0, 80, 30});
  root->addSubview(label);
  EXPECT_LT(label->sizeThatFits({1000, 1000}).width, 80) << "the flag is about one text size wide";
  auto image = Renderer::renderView(*root, 2);
  int red = 0;
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x) {
      Color c = image->pixel(x, y);
      // Counts strong red only: white fails on green and blue, black text fails on red. The 40
      // pixels needed below are about the area of a disc 7 pixels across.
      if (c.red > 0.6 && c.green < 0.3 && c.blue < 0.3) ++red;
    }
  EXPECT_GT(red, 40) << "no red disc: the flag was not drawn from the emoji font";
}

TEST_F(RendererTest, ScreenScaleAndBackdrop) {
  // Scale 0 asks for the device's own scale, which the width check below expects to be 3 for a
  // screen 390 points wide.
  auto png = Renderer::renderScreenPng(app, {.scale = 0, .backdrop = colors::red});
  auto image = Image::fromPng(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 390 * 3);
  EXPECT_EQ(image->pixel(10, 10), colors::red) << "no windows: the backdrop";
}

// The phone's overlays are drawn only when asked for, where the device profile puts them:
// the notch and the status bar's time on top, the home indicator at the bottom, and the
// keyboard while a field has focus, so a field under it can be seen.
TEST_F(RendererTest, DeviceOverlaysOnlyWhenAskedAndWhereTheDeviceHasThem) {
  const Color page{0.13, 0.35, 0.22, 1};
  auto window = std::make_shared<Window>(app.firstWindowScene());
  window->setBackgroundColor(page);
  // Placed low on the screen, where the keyboard would cover it.
  auto field = std::make_shared<TextField>(Rect{20, 700, 200, 40});
  window->addSubview(field);
  window->makeKeyAndVisible();
  // Alike within the PNG's 8 bits a channel.
  auto same = [](const Color& a, const Color& b) {
    return std::abs(a.red - b.red) < 0.01 && std::abs(a.green - b.green) < 0.01 && std::abs(a.blue - b.blue) < 0.01;
  };
  auto render = [&](bool overlays) {
    // At scale 1 a point is a pixel, so positions in points can be used directly below.
    return Image::fromPng(Renderer::renderScreenPng(app, {.scale = 1, .deviceOverlays = overlays}));
  };
  auto plain = render(false);
  auto dressed = render(true);
  ASSERT_TRUE(plain && dressed);
  // On a screen 390 by 844 the notch covers x 115 to 275 down to y 32, and the home indicator
  // covers y 831 to 836, so the first two points fall inside them.
  const Point notch{195, 10}, home{195, 844 - 10}, keyboardKeys{30, 844 - 200};
  for (Point p : {notch, home, keyboardKeys})
    EXPECT_TRUE(same(plain->pixel(int(p.x), int(p.y)), page)) << p.x << "," << p.y << ": nothing over the app";
  EXPECT_TRUE(same(dressed->pixel(int(notch.x), int(notch.y)), Color{0, 0, 0, 1})) << "the notch";
  // White at 0.6 over the page's green of 0.35 gives 0.6 + 0.4 * 0.35 = 0.74, well past the 0.55
  // asked for.
  EXPECT_GT(dressed->pixel(int(home.x), int(home.y)).green, page.green + 0.2) << "the home indicator";
  EXPECT_TRUE(same(dressed->pixel(int(keyboardKeys.x), int(keyboardKeys.y)), page))
      << "no keyboard while nothing has focus";

  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(app.isKeyboardVisible());
  Rect keyboard = app.device().keyboardFrame();
  auto typing = render(true);
  // Near the bottom edge, to miss both the keys and the home indicator. The frame's red there is
  // about 0.82 * 0.96 + 0.13 * 0.04 = 0.79.
  Color inKeyboard = typing->pixel(int(keyboard.midX()), int(keyboard.maxY() - 4));
  EXPECT_GT(inKeyboard.red, 0.7) << "the keyboard's light frame";
  // The field still has focus here: the keyboard is drawn only by the overlay, not by the app's
  // own windows.
  EXPECT_TRUE(same(render(false)->pixel(int(keyboard.midX()), int(keyboard.maxY() - 4)), page));

  // A phone in landscape has its notch on the left and no status bar.
  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  // Focus is given up so that no keyboard is drawn over the landscape picture.
  field->resignFirstResponder();
  auto landscape = render(true);
  // With a height of 390 the notch runs from y 115 to 275 and 32 in from the left, so this point
  // is inside it.
  EXPECT_TRUE(same(landscape->pixel(5, 195), Color{0, 0, 0, 1}));
  EXPECT_TRUE(same(landscape->pixel(422, 5), page)) << "no status bar in landscape";
}

TEST(GoldenImageTest, ToleratesSmallDifferencesOnly) {
  std::vector<std::uint32_t> base(100, 0xff808080u);
  Image a(10, 10, 1, base);
  auto nudged = base;
  nudged[0] = 0xff8a8080u;  // one channel off by 10
  EXPECT_TRUE(compareImages(Image(10, 10, 1, nudged), a).matches);
  auto broken = base;
  // Two pixels of 100 make a share of 0.02, which the default limits must reject and the looser
  // 0.05 at the end must accept.
  broken[0] = broken[1] = 0xffff0000u;  // 2% of the pixels far off
  auto r = compareImages(Image(10, 10, 1, broken), a);
  EXPECT_FALSE(r.matches);
  EXPECT_NEAR(r.differingShare, 0.02, 1e-9);
  EXPECT_FALSE(compareImages(Image(10, 9, 1, base), a).matches) << "size differs";
  EXPECT_TRUE(compareImages(Image(10, 10, 1, broken), a, {.maxChannelDelta = 16, .maxDifferingShare = 0.05}).matches);
}

TEST(GoldenImageTest, MissingReferenceFailsWithAPathToTheRenderedPicture) {
  auto png = Image::filled(colors::blue, {4, 4})->pngData();
  auto dir = testing_support::makeTempDir();
  // Sends the pictures written on failure to the temporary directory, so a deliberate failure
  // leaves nothing among real results.
  setenv("GS_GOLDEN_OUT", dir.c_str(), 1);
  auto r = matchGolden(png, dir / "absent.png");
  EXPECT_FALSE(r.matches);
  EXPECT_NE(r.message.find("GS_UPDATE_GOLDEN=1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "absent.actual.png"));

  // In update mode the missing reference is written instead of compared. It has to be unset before
  // the next calls, which need a real comparison against the file just made.
  setenv("GS_UPDATE_GOLDEN", "1", 1);
  EXPECT_TRUE(matchGolden(png, dir / "absent.png").rewritten);
  unsetenv("GS_UPDATE_GOLDEN");
  EXPECT_TRUE(matchGolden(png, dir / "absent.png").matches);
  auto other = Image::filled(colors::red, {4, 4})->pngData();
  auto mismatch = matchGolden(other, dir / "absent.png");
  EXPECT_FALSE(mismatch.matches);
  EXPECT_TRUE(std::filesystem::exists(dir / "absent.diff.png"));
  // The environment belongs to the whole process: left set, later tests would write into the
  // directory removed next.
  unsetenv("GS_GOLDEN_OUT");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
