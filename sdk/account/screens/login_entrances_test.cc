// The ways out of the login screens that are not logins: the agreement line's link to the
// agreement pages, the help button to the support screen and the hidden log corner.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/url_session_fake.h"
#include "platform/uikit/button.h"
#include "platform/uikit/navigation_controller.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/base/server_config.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/agreement_pages_controller.h"
#include "sdk/ui/log_viewer_controller.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/support_screen_controller.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Records every action by name; none of these tests should run one.
class CountingActions final : public LoginScreenActions {
 public:
  // Action names pile up here in call order, and an empty list at the end of a test is the proof
  // that no login action ran. The done callbacks are dropped unrun, so an action started by
  // mistake would leave its name here and never report back.
  std::vector<std::string> calls;
  void openLink(const std::string& text) override { calls.push_back("link " + text); }
  void guestLogin(Done) override { calls.push_back("guest"); }
  void facebookLogin(Done) override { calls.push_back("facebook"); }
  void vkLogin(Done) override { calls.push_back("vk"); }
  void partnerLogin() override { calls.push_back("partner"); }
  void savedAccountLogin(const std::string&, Done) override { calls.push_back("saved"); }
  void deleteSavedAccount(const std::string&) override { calls.push_back("delete"); }
  void registerAccount(const std::string&, const std::string&, Done) override { calls.push_back("register"); }
  void passwordLogin(const std::string&, const std::string&, Done) override { calls.push_back("login"); }
  void sendVerificationCode(const std::string&, const std::string&, const std::string&, DoneFlag) override {
    calls.push_back("code");
  }
  void phoneLogin(const std::string&, const std::string&, const std::string&, Done) override { calls.push_back("phone"); }
  void choosePhoneAccount(const PhoneAccountChoice&, const std::string&) override { calls.push_back("choose"); }
  void resetPassword(const std::string&, const std::string&, const std::string&, const std::string&,
                     DoneName) override {
    calls.push_back("reset");
  }
  void changePassword(const std::string&, const std::string&, DoneFlag) override { calls.push_back("change"); }
  void bindPhone(const std::string&, const std::string&, const std::string&, DoneFlag) override {
    calls.push_back("bind");
  }
};

// Opens login screens in a container whose delegate is a recording core, so a test can follow the
// screen stack through nav and the actions through core.
class LoginEntrancesTest : public testing::UiFixture {
 protected:
  LoginEntrancesTest() {
    // The agreement pages fetch their documents; nothing answers here.
    EXPECT_TRUE(env.install<platform::UrlSession>(std::make_unique<platform::FakeUrlSession>()));
    // The configuration is in place before a test body builds its first screen. The guest way
    // gives the first login screen one login button, and the two links give the agreement pages
    // addresses to ask for.
    auto config = std::make_shared<ServerConfig>();
    config->loginWayTable = platform::Json::parse(R"({"guest": {"status": 1, "title": "Guest"}})");
    config->links = std::make_shared<LinkSet>();
    config->links->firstDocumentUrl = "http://docs.test/agreement.txt";
    config->links->secondDocumentUrl = "http://docs.test/privacy.txt";
    state().setServerConfig(config);
  }
  // Opens `screen` as the root of a login container on screen.
  template <class T>
  std::shared_ptr<T> open(std::shared_ptr<T> screen) {
    // The container replaces the one kept from an earlier open, so top() speaks of the latest
    // screen alone. The core goes in as the delegate, which the help button test later finds on
    // the support screen.
    nav = presentInContainer(screen, core);
    return screen;
  }
  // Lets pushes and their animations finish.
  void finish() {
    // The clock has to move before settling, since a push or pop is animated and top() is read
    // right after this.
    loop().advance(1);
    settle();
  }
  // Where the label's link run is, found by hit testing across its middle line.
  std::optional<platform::Point> linkPoint(AgreementLabel& label) {
    // Probes one point at a time from the left at half the height, for example (0, 15), (1, 15)
    // and so on for a label 30 high. The link is the run with index 2, the third one. If the
    // middle line never meets it the result is empty, and the test stops there.
    auto b = label.bounds();
    for (double x = 0; x < b.size.width; x += 1) {
      platform::Point p{x, b.size.height / 2};
      if (auto run = label.runIndexAt(p); run && *run == 2) return p;
    }
    return std::nullopt;
  }
  // Reads nav, so open() must have run before.
  std::shared_ptr<platform::ViewController> top() { return nav->topViewController(); }

  std::shared_ptr<CountingActions> core = std::make_shared<CountingActions>();
  std::shared_ptr<SdkNavigationController> nav;
};

TEST_F(LoginEntrancesTest, EveryAgreementLinkOpensThePagesAndTheAnswerSetsTheBox) {
  using Opener = std::function<std::pair<std::shared_ptr<platform::ViewController>, std::shared_ptr<AgreementLabel>>()>;
  // Each entry opens its screen when called, not while the list is built, so one screen is up at a
  // time. The screen is returned as its base type because the loop compares it with top() and
  // needs nothing else from it.
  const std::vector<std::pair<std::string, Opener>> screens{
      {"first login", [&] { auto s = open(std::make_shared<FirstLoginScreen>()); return std::pair{std::shared_ptr<platform::ViewController>(s), s->agreementLabel()}; }},
      {"register", [&] { auto s = open(std::make_shared<RegisterScreen>()); return std::pair{std::shared_ptr<platform::ViewController>(s), s->agreementLabel()}; }},
      {"phone login", [&] { auto s = open(std::make_shared<PhoneLoginScreen>()); return std::pair{std::shared_ptr<platform::ViewController>(s), s->agreementLabel()}; }},
  };
  for (const auto& [name, openScreen] : screens) {
    auto [screen, label] = openScreen();
    ASSERT_TRUE(label) << name;
    // The point is found once and used for both taps, which relies on the label keeping its layout
    // when the box changes.
    auto point = linkPoint(*label);
    ASSERT_TRUE(point) << name;
    EXPECT_FALSE(label->isTicked()) << name;

    // Agree ticks the box and comes back.
    ui.tapAt(*label, *point);
    // The pages are on top once the push has finished, and the cast on the next line would give
    // null if another screen were there.
    finish();
    auto pages = std::dynamic_pointer_cast<AgreementPagesController>(top());
    ASSERT_TRUE(pages) << name;
    EXPECT_TRUE(pages->disagreeButton()) << name << ": the player may also disagree";
    ui.tap(*pages->agreeButton());
    finish();
    // The same screen object must be back, not a new one of the same kind, since the label checked
    // next belongs to it.
    EXPECT_EQ(top(), screen) << name;
    EXPECT_TRUE(label->isTicked()) << name;

    // Disagree unticks it.
    ui.tapAt(*label, *point);
    finish();
    // Each tap on the link builds a new pages controller, so the pointer from the first visit is
    // of no use here.
    pages = std::dynamic_pointer_cast<AgreementPagesController>(top());
    ASSERT_TRUE(pages) << name;
    ui.tap(*pages->disagreeButton());
    finish();
    EXPECT_EQ(top(), screen) << name;
    EXPECT_FALSE(label->isTicked()) << name;

    // The link is handled inside the screen and must not reach openLink. The list is shared by the
    // three turns of the loop, so it also covers the turns before.
    EXPECT_TRUE(core->calls.empty()) << name << ": no outside link, no action";
    // Takes the container down so the next opener starts without the old screen underneath.
    manager().dismissTop();
    finish();
  }
}

TEST_F(LoginEntrancesTest, HelpButtonPushesTheSupportScreen) {
  // Both screens are handled through their common form base, which is where helpButton() lives.
  const std::vector<std::pair<std::string, std::function<std::shared_ptr<LoginFormScreen>()>>> screens{
      {"first login", [&] { return open(std::make_shared<FirstLoginScreen>()); }},
      {"saved accounts", [&] { return open(std::make_shared<SavedAccountsScreen>()); }},
  };
  for (const auto& [name, openScreen] : screens) {
    auto screen = openScreen();
    ASSERT_TRUE(screen->helpButton()) << name;
    // The expected title comes from the same text table the button reads, so the check holds in
    // whatever language is loaded.
    EXPECT_EQ(screen->helpButton()->currentTitle(), state().uiTexts().view<UiLayerTexts>().loginHelpButtonTitle()) << name;
    EXPECT_TRUE(ui.tap(*screen->helpButton())) << name << ": nothing covers the button";
    finish();
    auto support = std::dynamic_pointer_cast<SupportScreenController>(top());
    ASSERT_TRUE(support) << name;
    // The support screen gets its delegate from the screen that pushes it, so it must be the very
    // same core object.
    EXPECT_EQ(support->delegate(), core) << name << ": the support rows open links through the core";
    // Back returns to the login screen.
    ui.tap(*support->backButton());
    finish();
    EXPECT_EQ(top(), screen) << name;
    manager().dismissTop();
    finish();
  }
  // A screen that never adds the button returns null here.
  EXPECT_FALSE(open(std::make_shared<PasswordLoginScreen>())->helpButton()) << "only the entry screens have one";
}

TEST_F(LoginEntrancesTest, HiddenCornerOpensTheLogViewerOnlyWithEnoughTaps) {
  auto screen = open(std::make_shared<FirstLoginScreen>());
  auto corner = screen->logCorner();
  ASSERT_TRUE(corner);
  // The count comes from the string table, as it does for the recognizer itself. It must be above
  // 1, because with 1 the spread-out taps below would each open the viewer.
  const int taps = static_cast<int>(state().strings().view<UiStrings>().supportCornerTapCount());
  ASSERT_GT(taps, 1);
  EXPECT_EQ(corner->bounds().width(), state().strings().view<UiStrings>().supportCornerSide());
  // The corner's own bounds start at zero wherever it lies, so they are converted to the screen's
  // view before its place is checked.
  platform::Rect inScreen = corner->convert(corner->bounds(), screen->view().get());
  EXPECT_EQ(inScreen.minX(), 0);
  EXPECT_EQ(inScreen.maxY(), screen->view()->bounds().maxY()) << "bottom-left corner";

  // One tap short of the count must open nothing.
  ASSERT_TRUE(ui.tap(*corner, taps - 1));
  settle();
  EXPECT_FALSE(screen->presentedViewController());
  // Lets the unfinished series run out, so its taps are not added to the next ones.
  loop().advance(1);
  for (int i = 0; i < taps; ++i) {
    ui.tap(*corner);
    loop().advance(1);
  }
  settle();
  EXPECT_FALSE(screen->presentedViewController()) << "taps spread out in time are no multi-tap";

  ASSERT_TRUE(ui.tap(*corner, taps));
  settle();
  // The viewer is presented in a navigation controller of its own instead of being pushed, so it
  // is looked for on the screen and not through top().
  auto presented = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_TRUE(std::dynamic_pointer_cast<LogViewerController>(presented->topViewController()));
  EXPECT_TRUE(core->calls.empty());
}

}  // namespace
}  // namespace sdk
