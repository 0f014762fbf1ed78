// The channel screen opened the way the SDK opens it (the router's kind 4 with the created
// order and a delegate), driven by the player's taps; and its pictures in English and
// Russian compared with the reviewed references in tests/golden (pay_<case>_<language>.png,
// GS_UPDATE_GOLDEN=1 rewrites them).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/url_session_fake.h"
#include "platform/uikit/button.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/testing/golden_image.h"
#include "sdk/base/color_utils.h"
#include "sdk/payment/pay_channel_actions.h"
#include "sdk/payment/pay_channel_screen.h"
#include "sdk/payment/payment_screens.h"
#include "sdk/payment/payment_texts.h"
#include "sdk/payment/testing/sample_pay_channel.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Keeps a list and a count, not just the last answer, so that a second answer to the same screen
// would show up in a test.
class RecordingActions final : public PayChannelActions {
 public:
  void payChannelChosen(const PayChannel& channel) override { chosen.push_back(channel.name.value_or("")); }
  void payChannelsClosed() override { ++closed; }
  std::vector<std::string> chosen;
  int closed = 0;
};

TEST(SplitHighlightTest, MarkersAreRemovedAndTheirPartIsFound) {
  struct Case {
    const char* text;
    const char* shown;
    // Both count bytes of the shown text. In the last case the Cyrillic letter takes two bytes in
    // UTF-8, so a single highlighted letter has length 2.
    std::size_t start, length;
  } cases[] = {
      {"plain text", "plain text", 0, 0},
      {"get [[10% more]] today", "get 10% more today", 4, 8},
      {"[[all]]", "all", 0, 3},
      {"ends [[here]]", "ends here", 5, 4},
      // One marker alone has no range: it is dropped and nothing is highlighted.
      {"only [[open", "only open", 0, 0},
      {"only close]]", "only close", 0, 0},
      // A closing marker before the opening one gives no range either.
      {"]]back[[", "back", 0, 0},
      {"a [[б]] в", "a б в", 2, 2},
  };
  for (const Case& c : cases) {
    HighlightedText split = splitHighlight(c.text, "[[", "]]");
    EXPECT_EQ(split.text, c.shown) << c.text;
    EXPECT_EQ(split.highlightStart, c.start) << c.text;
    EXPECT_EQ(split.highlightLength, c.length) << c.text;
  }
  EXPECT_EQ(payButtonTitle("Pay", "6.99"), "Pay 6.99");
}

// The fake session answers these addresses, so no request leaves the test.
constexpr const char* kStoreIcon = "http://icons.test/store.png";
constexpr const char* kCardIcon = "http://icons.test/card.png";
constexpr const char* kWalletIcon = "http://icons.test/wallet.png";

// Sets up the fake network and the payment screens, supplies sample orders and opens the screen
// through the router. Tests then act on the returned screen and read the answers from `actions`.
class PayChannelFixture : public testing::UiFixture {
 protected:
  explicit PayChannelFixture(const std::string& language = "en-US") : testing::UiFixture(language) {
    // The environment takes ownership, so a raw pointer is kept for queueing answers and flushing;
    // it is valid while the environment holds the session.
    auto fake = std::make_unique<platform::FakeUrlSession>();
    session = fake.get();
    EXPECT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    // The answers are queued before any screen opens, since a row asks for its icon as soon as it
    // is filled.
    session->enqueueAnswer(kStoreIcon, platform::FakeAnswer::http(200, iconPng({0.0, 0.48, 1, 1})));
    session->enqueueAnswer(kCardIcon, platform::FakeAnswer::http(200, iconPng({0.2, 0.7, 0.35, 1})));
    session->enqueueAnswer(kWalletIcon, platform::FakeAnswer::http(200, iconPng({0.56, 0.27, 0.68, 1})));
    // Without this registration the router would not know how to open the payment screens.
    registerPaymentScreens(env);
  }

  static std::vector<std::uint8_t> iconPng(const platform::Color& color) {
    return platform::Image::filled(color, {72, 72})->pngData();
  }

  const PaymentTexts& texts() { return state().uiTexts().view<PaymentTexts>(); }

  // Chooses the language of the sample data. It compares with the short form in language_, not
  // with the locale such as "ru-RU" that the constructor takes.
  bool ru() const { return language_ == "ru"; }
  std::string language_ = "en";

  // Three channels; the first with a promotion, the second with a highlighted part.
  CreatedOrder threeChannels() {
    CreatedOrder order;
    order.orderId = "ORD-1001";
    order.price = "7.99";
    // Price and amount differ so that a test can tell which one the button shows. The second
    // channel's 6.49 differs from both, which shows that a channel's own amount wins.
    order.amount = "6.99";
    order.channels = std::vector<std::shared_ptr<PayChannel>>{
        testing::samplePayChannel("App Store", kStoreIcon, ru() ? "Оплата через App Store" : "Pay with your Apple account", "6.99",
                true, ru() ? "+100 кристаллов" : "+100 gems", ru() ? "скидка 12%" : "12% off"),
        testing::samplePayChannel(ru() ? "Банковская карта" : "Bank card", kCardIcon,
                ru() ? "Сразу [[+10% монет]] к покупке" : "Instant, [[+10% coins]] on top", "6.49"),
        testing::samplePayChannel(ru() ? "Кошелёк партнёра" : "Partner wallet", kWalletIcon, "", "6.99"),
    };
    return order;
  }
  // One channel shown because the order's cashier flag is set.
  CreatedOrder cashierChannel() {
    // This order has a price but no amount. Its one channel brings a promotion and a highlighted
    // description together, so both appear in one picture.
    CreatedOrder order;
    order.orderId = "ORD-1002";
    order.price = "4.99";
    order.showCashier = true;
    order.firstPromoText = "+50";
    order.channels = std::vector<std::shared_ptr<PayChannel>>{
        testing::samplePayChannel(ru() ? "Банковская карта" : "Bank card", kCardIcon,
                ru() ? "Бонус [[+50 монет]] сегодня" : "Today [[+50 coins]] extra", "4.99", true,
                ru() ? "+50 монет" : "+50 coins", ru() ? "до воскресенья" : "until Sunday"),
    };
    return order;
  }

  // The flush hands out the waiting network answers and the settle after it lets their results
  // take effect; only then does the clock move on to end the animations.
  void finishAnimations() {
    settle();
    session->flush();
    settle();
    loop().advance(1);
    settle();
  }
  // Takes std::any so that a test can pass the order by value or as a shared pointer. The result
  // is null when no channel screen is on top, so callers assert it first.
  std::shared_ptr<PayChannelScreen> open(std::any order) {
    EXPECT_TRUE(ScreenRouter::openScreen(ScreenKind::payChannel, std::move(order), actions));
    finishAnimations();
    auto screen = top();
    // The icons come over the fake session after a look into the disk cache on the
    // loader's own queue.
    if (screen) {
      // Flushes on each round because a request may reach the session only after an earlier flush.
      // The wait is over when each row has its image, which for an order without channels is at
      // once.
      EXPECT_TRUE(loop().runUntil(
          [&] {
            session->flush();
            for (int row = 0; row < screen->table()->numberOfRows(0); ++row)
              if (!cell(*screen, row)->icon()->image()) return false;
            return true;
          },
          5))
          << "the channel icons did not arrive";
      finishAnimations();
    }
    return screen;
  }
  // The window's root is a navigation controller and the screen is the top of its stack. An empty
  // stack, or anything else on top, gives null.
  std::shared_ptr<PayChannelScreen> top() {
    auto& stack = manager().presentationStack();
    if (stack.empty()) return nullptr;
    auto* nav = dynamic_cast<platform::NavigationController*>(stack.back()->rootViewController().get());
    return nav ? std::dynamic_pointer_cast<PayChannelScreen>(nav->topViewController()) : nullptr;
  }
  std::shared_ptr<PayChannelCell> cell(PayChannelScreen& screen, int row) {
    return std::dynamic_pointer_cast<PayChannelCell>(screen.table()->cellForRow({0, row}));
  }
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the row not
  // tapped.
  void tapRow(PayChannelScreen& screen, int row) {
    auto c = cell(screen, row);
    ASSERT_TRUE(c);
    ASSERT_TRUE(ui.tap(*c));
    finishAnimations();
  }

  platform::FakeUrlSession* session = nullptr;
  std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
};

using PayChannelScreenTest = PayChannelFixture;

TEST_F(PayChannelScreenTest, SelectionDrivesHeaderButtonAndBorder) {
  auto screen = open(threeChannels());
  ASSERT_TRUE(screen);
  // With an empty text the title checks below would compare little more than the amount.
  ASSERT_FALSE(texts().payChannelPayText().empty()) << "the bundle's texts are needed";
  EXPECT_EQ(screen->titleLabel()->text(), texts().payChannelTitle());
  EXPECT_EQ(screen->table()->numberOfRows(0), 3);
  EXPECT_FALSE(screen->closeButton()->isHidden());
  EXPECT_TRUE(screen->backButton()->isHidden());

  // Row 0 starts selected: its promotion header, amount, mark and border.
  EXPECT_EQ(screen->selectedIndex(), 0u);
  // Held on to across the next tap, so that the same cell can be checked for losing its mark and
  // border.
  auto first = cell(*screen, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->mark()->isSelected());
  EXPECT_EQ(first->card()->borderWidth(), 1);
  ASSERT_TRUE(screen->promotionHeader());
  EXPECT_EQ(screen->promotionHeader()->frame().height(), 65);
  EXPECT_TRUE(ui.findByText("+100 gems"));
  EXPECT_TRUE(ui.findByText(texts().payChannelFirstPromoCaption() + ":"));
  EXPECT_EQ(screen->payButton()->currentTitle(), texts().payChannelPayText() + " 6.99");
  // The icons came through the image loader.
  EXPECT_TRUE(first->icon()->image());

  // A channel without a promotion removes the header; the old row loses its mark and border.
  tapRow(*screen, 1);
  EXPECT_EQ(screen->selectedIndex(), 1u);
  // Null here follows from the second channel having no promotion flag: didSelectRow hands the
  // table a null header.
  EXPECT_FALSE(screen->promotionHeader());
  EXPECT_FALSE(ui.findByText("+100 gems"));
  EXPECT_FALSE(first->mark()->isSelected());
  EXPECT_EQ(first->card()->borderWidth(), 0);
  EXPECT_TRUE(cell(*screen, 1)->mark()->isSelected());
  EXPECT_EQ(screen->payButton()->currentTitle(), texts().payChannelPayText() + " 6.49");

  // The highlighted description lost its markers; a blank one is hidden.
  EXPECT_EQ(cell(*screen, 1)->descriptionLabel()->text(), "Instant, +10% coins on top");
  EXPECT_TRUE(cell(*screen, 2)->descriptionLabel()->isHidden());

  // Paying closes the window first, then hands the selected channel over.
  tapRow(*screen, 2);
  ui.tap(*screen->payButton());
  finishAnimations();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_EQ(actions->chosen, std::vector<std::string>{"Partner wallet"});
  EXPECT_EQ(actions->closed, 0);

  // A late second tap, or a close, while the window goes: no second answer, and no other
  // window is closed.
  auto other = std::make_shared<SdkNavigationController>();
  // This window would be the topmost, so a second dismissTop would take it down and the stack size
  // checked below would be 0 instead of 1.
  manager().present(other);
  settle();
  // Called directly, since the closed panel can no longer be tapped; the test's own pointer keeps
  // the screen alive.
  screen->payTapped();
  screen->closeTapped();
  finishAnimations();
  EXPECT_EQ(actions->chosen.size(), 1u);
  EXPECT_EQ(actions->closed, 0);
  EXPECT_EQ(manager().presentationStack().size(), 1u);
}

TEST_F(PayChannelScreenTest, CloseEndsTheChoiceAndAnOrderWithoutAmountShowsItsPrice) {
  CreatedOrder order = threeChannels();
  // The amount is removed from the order here and from the channel below, so the price, 7.99, is
  // the last value left to show.
  order.amount.reset();
  order.channels = std::vector<std::shared_ptr<PayChannel>>{testing::samplePayChannel("Bank card", kCardIcon, "", "")};
  (*order.channels)[0]->amount.reset();
  // Passed as a shared pointer to const, the last of the forms that order() accepts.
  auto screen = open(std::shared_ptr<const CreatedOrder>(std::make_shared<CreatedOrder>(order)));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->payButton()->currentTitle(), texts().payChannelPayText() + " 7.99");
  ui.tap(*screen->closeButton());
  finishAnimations();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_EQ(actions->closed, 1);
  EXPECT_TRUE(actions->chosen.empty());
}

// An order with no channels still ends in exactly one answer: paying it counts as closed.
TEST_F(PayChannelScreenTest, PayingAnOrderWithoutChannelsEndsAsClosed) {
  // No channel list is set at all, so channels() gives its empty list, no row is selected and
  // paying finds no channel.
  CreatedOrder order;
  order.price = "1.00";
  auto screen = open(order);
  ASSERT_TRUE(screen);
  ui.tap(*screen->payButton());
  finishAnimations();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_EQ(actions->closed, 1);
  EXPECT_TRUE(actions->chosen.empty());
}

// The panel follows the orientation found when it appears, not a later turn.
TEST_F(PayChannelScreenTest, LayoutFollowsTheOrientationAtEachAppearance) {
  auto screen = open(threeChannels());
  ASSERT_TRUE(screen);
  platform::Size screenSize = app.device().screenSize;
  platform::Rect portrait = screen->view()->frame();
  // The 48 is the side inset of 24 taken twice, and 360 is the limit on the panel's height in
  // portrait.
  EXPECT_DOUBLE_EQ(portrait.width(), screenSize.width - 48);
  EXPECT_DOUBLE_EQ(portrait.height(), 360);
  EXPECT_DOUBLE_EQ(portrait.midY(), screenSize.height / 2);

  app.setDeviceProfile(platform::DeviceProfile::notchedPhoneLandscape());
  finishAnimations();
  // The device has turned, but the screen still holds the portrait layout from its last
  // appearance, so the panel spans 844 - 48 = 796.
  EXPECT_DOUBLE_EQ(screen->cardFrame({0, 0, 844, 390}).width(), 844 - 48) << "no new appearance yet";

  // Calling this by hand stands for a new appearance: the orientation is read again and the capped
  // side changes from height to width.
  screen->viewWillAppear(false);
  platform::Rect turned = screen->cardFrame({0, 0, 844, 390});
  EXPECT_DOUBLE_EQ(turned.width(), 360);
  EXPECT_DOUBLE_EQ(turned.height(), 390 - 48);
  EXPECT_DOUBLE_EQ(turned.midX(), 422);
}

// ---- pictures ---------------------------------------------------------------------

enum class Device { phone, buttonPhone, landscape, tablet };

struct SnapshotCase {
  const char* name;  // the reference is pay_<name>_<language>.png
  bool cashier;
  Device device;
};
// GoogleTest finds this through the argument's namespace and prints the case name in messages
// instead of the struct's bytes.
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class PayChannelSnapshotTest : public PayChannelFixture,
                               public ::testing::WithParamInterface<std::tuple<SnapshotCase, const char*>> {
 protected:
  // The fixture takes a full locale, while the parameter holds the short language code that file
  // names and sample data use.
  PayChannelSnapshotTest() : PayChannelFixture(std::string(std::get<1>(GetParam())) == "ru" ? "ru-RU" : "en-US") {
    // Set in the body because the member belongs to the base class. It must be in place before
    // openCase builds an order, as the sample texts depend on it.
    language_ = std::get<1>(GetParam());
  }
  const SnapshotCase& snapshot() const { return std::get<0>(GetParam()); }
  std::shared_ptr<PayChannelScreen> openCase() {
    // The device is chosen before the screen opens, since the panel's layout follows the
    // orientation found when it appears.
    switch (snapshot().device) {
      case Device::landscape:
        app.setDeviceProfile(platform::DeviceProfile::notchedPhoneLandscape());
        break;
      case Device::tablet:
        app.setDeviceProfile(platform::DeviceProfile::tablet());
        break;
      case Device::buttonPhone:
        app.setDeviceProfile(platform::DeviceProfile::phoneWithoutNotch());
        break;
      case Device::phone:
        break;
    }
    return open(snapshot().cashier ? cashierChannel() : threeChannels());
  }
};

TEST_P(PayChannelSnapshotTest, ScreenMatchesItsReference) {
  ASSERT_TRUE(openCase());
  // The references must have the same scale, so changing it means writing them again.
  auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
  auto reference = std::filesystem::path(GS_GOLDEN_DIR) /
                   ("pay_" + std::string(snapshot().name) + "_" + language_ + ".png");
  // The message goes into the failure output, where it explains what did not match.
  auto result = platform::matchGolden(png, reference);
  EXPECT_TRUE(result.matches) << result.message;
}

// What a picture shows only to a reviewer: the panel inside the safe area, every part
// inside the panel, no label cut short, and the titles readable on what they sit on.
TEST_P(PayChannelSnapshotTest, EverythingFitsThePanel) {
  auto screen = openCase();
  ASSERT_TRUE(screen);
  auto card = screen->view();
  // Half a point of tolerance, so that rounding in centred frames does not count as leaving the
  // parent.
  constexpr double kSlack = 0.5;
  auto within = [&](const platform::Rect& inner, const platform::Rect& outer) {
    return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
           inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
  };
  const auto& device = app.device();
  // The screen less its insets on the four sides, in the same coordinates into which the panel's
  // bounds are converted below.
  platform::Rect safe{device.safeAreaInsets.left, device.safeAreaInsets.top,
                      device.screenSize.width - device.safeAreaInsets.left - device.safeAreaInsets.right,
                      device.screenSize.height - device.safeAreaInsets.top - device.safeAreaInsets.bottom};
  EXPECT_TRUE(within(card->convert(card->bounds(), nullptr), safe)) << "the panel leaves the safe area";
  EXPECT_GE(contrastRatio(screen->closeButton()->titleColor(platform::controlStateNormal), card->backgroundColor()),
            kReadableContrast);
  EXPECT_GE(contrastRatio(screen->titleLabel()->textColor(), card->backgroundColor()), kReadableContrast);
  auto& pay = *screen->payButton();
  // The button's fill is an image, not a background colour, so the contrast check samples a pixel
  // of it; the image must exist first.
  ASSERT_TRUE(pay.backgroundImage(platform::controlStateNormal));
  EXPECT_GE(contrastRatio(pay.titleColor(platform::controlStateNormal),
                          pay.backgroundImage(platform::controlStateNormal)->pixel(0, 0)),
            kReadableContrast);

  // Walks the view tree with its own stack, starting at the panel. Each visible view is compared
  // with its direct parent, so parts that fit at each level also fit the panel.
  std::vector<const platform::View*> stack{card.get()};
  while (!stack.empty()) {
    const platform::View* v = stack.back();
    stack.pop_back();
    for (const auto& sub : v->subviews()) {
      // Skipping a hidden or fully transparent view skips what is inside it as well, such as the
      // blank description of a row.
      if (sub->isHidden() || sub->alpha() <= 0) continue;
      // The list's rows may run past it (it scrolls); what is in a row stays in the row.
      const platform::View* frameOwner = dynamic_cast<const platform::ScrollView*>(v) ? nullptr : v;
      // For a scroll view's direct children the frame check is left out, but they are still pushed
      // below, so their own contents are checked against them.
      if (frameOwner) {
        EXPECT_TRUE(within(sub->convert(sub->bounds(), v), v->bounds()))
            << sub->className() << " \"" << platform::UiDriver::shownText(*sub) << "\" leaves its parent";
      }
      if (auto* label = dynamic_cast<const platform::Label*>(sub.get()); label && !label->text().empty()) {
        const auto b = label->bounds();
        // Compares the width that the text asks for without a limit with the width it has, give or
        // take a point. A title that fitTitleFont could not shrink far enough fails here.
        EXPECT_LE(label->sizeThatFits({0, 0}).width, b.size.width + 1) << "\"" << label->text() << "\" is cut short";
      }
      stack.push_back(sub.get());
    }
  }
}

// The names become part of the reference file names and of the test names, so renaming a case
// means renaming its pictures.
const SnapshotCase kCases[] = {
    {"three_channels", false, Device::phone},
    {"cashier_channel", true, Device::phone},
    {"landscape", false, Device::landscape},
    // The narrowest panel: the Russian title needs to shrink to fit.
    {"button_phone", false, Device::buttonPhone},
    {"tablet", false, Device::tablet},
};

// Five cases in two languages make ten parameters, and each runs both tests above: twenty in all.
INSTANTIATE_TEST_SUITE_P(Screens, PayChannelSnapshotTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values("en", "ru")),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, which is why the case names keep to them.
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace sdk
