#include "platform/uikit/renderer.h"

#include <gtest/gtest.h>

#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/stack_view.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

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
    screen->setWindowLevel(WindowLevel::statusBar + 100);
    auto root = std::make_shared<ViewController>();
    screen->setRootViewController(root);
    root->view()->setBackgroundColor(colors::withAlpha(colors::black, 0.3));

    auto card = std::make_shared<View>(Rect{35, 220, 320, 360});
    card->setBackgroundColor(colors::white);
    card->setCornerRadius(8);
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
    badge->setCornerRadius(30);
    badge->setHidden(false);
  }

  std::shared_ptr<Window> game, screen, badge;
};

TEST_F(RendererTest, WindowStackMatchesGolden) {
  buildScreen();
  auto png = Renderer::renderScreenPng(app, {.scale = 1, .backdrop = colors::black});
  auto result = matchGolden(png, std::filesystem::path(GS_GOLDEN_DIR) / "uikit_window_stack.png");
  EXPECT_TRUE(result.matches) << result.message;
}

}  // namespace
}  // namespace platform
