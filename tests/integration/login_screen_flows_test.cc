// The login screens driven as a player drives them (taps, typing, swipes) against the
// publisher emulator with the shipped every-login-way scenario: registration and
// password login, phone login with the code the emulator sent, a phone shared by two
// accounts, password reset, change and phone binding, saved accounts, the agreement box,
// and awkward input in the fields.

#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/foundation/string_format.h"
#include "platform/uikit/button.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "sdk/account/account_texts.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/code_button.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_account_chooser_screen.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/phone_number_field.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/base/color_utils.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/loading_indicator.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;
using sdk::AccountStore;

// Reads a scenario from GS_SCENARIO_DIR. Text that does not parse gives a null Json instead of an
// exception, which start() turns into a clear failure through its is_object check.
Json shippedScenario(const std::string& file) {
  std::ifstream in(std::string(GS_SCENARIO_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return platform::parseJson(text.str()).value_or(Json());
}

// A verification code with the number it was issued for. All three strings are empty when
// lastCode() could read none, so tests check `code` or `phone` before relying on it.
struct SentCode {
  std::string phone, areaCode, code;
};

// Fixture for the screen tests. Each test calls start() first, since the emulator, the SDK and the
// admin client exist only after it. The tests then act through two channels: taps and typing go
// through the SDK's screens, while seeding and checking the server's view go straight to the
// emulator's admin interface.
class LoginScreenFlows : public CoreIntegration {
 protected:
  // `changes` is laid over the shipped scenario as a JSON merge patch: objects merge key by key, a
  // null removes a key, and anything else, arrays included, replaces the old value whole. With the
  // default empty object the scenario stays exactly as shipped.
  void start(const Json& changes = Json::object()) {
    Json scenario = shippedScenario("all_login_ways.json");
    ASSERT_TRUE(scenario.is_object()) << "the scenario file does not parse";
    scenario.merge_patch(changes);
    // The emulator has to be listening before the SDK starts, because start-up is awaited right
    // after and talks to it.
    startEmulator(scenario);
    startSdk();
    ASSERT_TRUE(waitForStartUp());
    // Made last because the port is known only once the emulator runs.
    admin = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
  }

  const sdk::ScreenUiTexts& screenTexts() { return style().texts(); }

  // The game asks for a login and the SDK's screens come up.
  void gameLogsIn() {
    sdk::SdkFacade::login();
    // Screens may come up only after a network answer, so this waits in real time first; the
    // advance then lets the opening animation finish on the virtual clock.
    ASSERT_TRUE(waitFor([&] { return !screens().empty(); })) << "no login screen came up";
    advance(1.0);
  }
  void logOut() {
    core().logout();
    advance(3.0);
  }

  // The screen at the top of the topmost SDK container.
  std::shared_ptr<sdk::SdkScreenController> topScreen() {
    // Walks the stack from the newest container to the oldest and skips whatever is not rooted in
    // an SDK navigation controller, so other things presented above the login screens do not hide
    // them from the tests.
    const auto& stack = manager().presentationStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (auto nav = std::dynamic_pointer_cast<sdk::SdkNavigationController>((*it)->rootViewController()))
        return nav->topScreen();
    // With no SDK container up the result is null, which top() passes on.
    return nullptr;
  }
  // Null both when no screen is up and when the top screen is of another type, so
  // `ASSERT_TRUE(top<X>())` doubles as the check of which screen the player is on.
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(topScreen());
  }

  // Throws instead of using ASSERT_TRUE: the ASSERT macros need a function returning void, and
  // this one returns a reference. GoogleTest reports the exception as a failure of the running
  // test.
  platform::View& find(const std::string& id) {
    auto view = ui.findById(id);
    if (!view) throw std::runtime_error("nothing on screen is called " + id);
    return *view;
  }
  platform::TextField& field(const std::string& id) {
    auto* f = dynamic_cast<platform::TextField*>(&find(id));
    if (!f) throw std::runtime_error(id + " is not a text field");
    return *f;
  }
  // A tap, then what it started: pushes and fades on the virtual clock, network answers
  // in real time (the loading indicator goes when the action's done has run).
  void tap(const std::string& id) {
    // The order matters: settle() lets the tap's handler run and start its request, then the wait
    // lasts until the answer is handled, then the virtual clock finishes the transition it caused.
    // Where the test itself supplies the answer, as with the outside sign-in services, ui.tap is
    // called directly instead.
    ui.tap(find(id));
    settle();
    ASSERT_TRUE(waitFor([] { return !sdk::LoadingIndicator::global(); })) << "no answer after tapping " << id;
    advance(1.0);
  }
  void type(const std::string& id, const std::string& text) {
    ASSERT_TRUE(ui.typeText(field(id), text)) << id << " takes no typing";
  }
  // Focuses the field and deletes what it holds, character by character.
  void clear(const std::string& id) {
    // deleteBackward() returns false once nothing is left, which ends the loop, so an already
    // empty field is fine. The field is tapped only when it lacks focus.
    platform::TextField& f = field(id);
    if (!f.isFirstResponder()) ui.tap(f);
    while (f.deleteBackward()) {
    }
    settle();
  }
  // Taps the button of the newest alert that carries `title`.
  void tapAlertButton(const std::string& title) {
    auto button = ui.findByText(title);
    ASSERT_TRUE(button) << "no alert button " << title;
    ui.tap(*button);
    advance(1.0);
  }

  // Ticks the agreement box by tapping on the box itself.
  void tickAgreement() {
    // The box is part of the label's text and no view of its own, so it cannot be tapped by id.
    // Run 0 of the text is the box.
    auto label = std::dynamic_pointer_cast<sdk::AgreementLabel>(ui.findById("agreementLabel"));
    ASSERT_TRUE(label);
    auto b = label->bounds();
    // Probes the label's middle line one point at a time from the left and taps the first point
    // that falls on run 0. This finds the box without fixing its position or width in the test.
    for (double x = 0; x < b.size.width; x += 1) {
      platform::Point p{x, b.size.height / 2};
      if (label->runIndexAt(p) == std::optional<std::size_t>(0)) {
        ui.tapAt(*label, p);
        advance(0.5);
        // The tap has to end in the ticked state, so call this only while the box is unticked. The
        // tests do it afresh on each visit to the first-login screen.
        ASSERT_TRUE(label->isTicked());
        return;
      }
    }
    FAIL() << "no tick box on the agreement line";
  }

  // From the first-login screen: the account way, then the register screen.
  void openRegisterScreen() {
    // Needs the first-login screen on top with its box unticked. From the saved accounts, tap
    // "otherAccountButton" before calling this.
    ASSERT_TRUE(top<sdk::FirstLoginScreen>());
    tickAgreement();
    tap("account");
    ASSERT_TRUE(top<sdk::PasswordLoginScreen>());
    tap("registerButton");
    ASSERT_TRUE(top<sdk::RegisterScreen>());
  }
  // Makes no check of the outcome; callers that depend on it look at the login status themselves.
  void registerThroughScreens(const std::string& name, const std::string& password) {
    openRegisterScreen();
    type("nameField", name);
    type("passwordField", password);
    // The same id as on the password login screen. There the button opens this form, here it
    // submits it.
    tap("registerButton");
  }

  // Builds the message the SDK shows for a refusal by the server: the server's own words and the
  // server error code, put into the SDK's failure format. Alert B in the change-password test
  // carries the same message under a different title.
  std::string alertA(const std::string& serverMessage) {
    return platform::format(strings().failureMessageFormat(), serverMessage, strings().serverErrorCode());
  }
  // An empty string stands both for nobody being logged in and for an account without a name.
  std::string currentName() {
    auto account = AccountStore::currentAccount();
    return account && account->userName ? *account->userName : std::string();
  }
  // Stands for any alert's single button.
  void dismissAlert() { pressAlertButton(0); }

  // The newest code the emulator sent, read through its admin interface.
  SentCode lastCode() {
    auto result = admin->Get("/admin/codes");
    if (!result || result->status != 200) return {};
    // If the body does not parse, indexing the null Json gives another null, the loop below runs
    // zero times, and the caller gets an empty SentCode.
    Json codes = platform::parseJson(result->body).value_or(Json())["codes"];
    SentCode newest;
    // Starting below zero lets an entry without an `issued` value, read as 0, still be picked.
    // Because the comparison is >=, the later entry wins a tie: for issued times 5, 9, 9 the third
    // is returned.
    double issued = -1;
    for (const auto& c : codes)
      if (c.value("issued", 0.0) >= issued) {
        issued = c.value("issued", 0.0);
        newest = {c.value("phone", ""), c.value("areaCode", ""), c.value("code", "")};
      }
    return newest;
  }
  // An account made on the emulator's side, bound to a phone.
  void seedAccount(const std::string& name, const std::string& password, const std::string& phone,
                   const std::string& areaCode) {
    // The phone and area code may both be empty, which seeds an account with no phone, as the
    // wrong-password test does. Seeding bypasses the SDK, so the account does not appear among the
    // saved ones on the device.
    Json body{{"name", name}, {"password", password}, {"phone", phone}, {"areaCode", areaCode}};
    auto result = admin->Post("/admin/accounts", body.dump(), "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
  }
  Json emulatorAccount(const std::string& name) {
    auto result = admin->Get("/admin/accounts");
    // A missing account gives an empty object and not null, so callers can use value() with a
    // default on the result, or empty() to show that the account does not exist. The name is
    // compared exactly, case included.
    if (!result) return Json::object();
    Json accounts = platform::parseJson(result->body).value_or(Json())["accounts"];
    for (const auto& a : accounts)
      if (a.value("name", "") == name) return a;
    return Json::object();
  }
  // Types the phone number into the screen's phone field and asks for a code.
  SentCode requestCode(const std::string& number) {
    // tap() returns only after the request has been answered, so the emulator has issued its code
    // by the time lastCode() asks. What comes back is the newest code for any number, which is why
    // tests also compare `sent.phone`.
    type("phoneField", number);
    tap("codeButton");
    return lastCode();
  }

  // Client for the emulator's admin interface, created by start() and null before it.
  std::unique_ptr<httplib::Client> admin;
};

// ---- the shipped scenarios ----------------------------------------------------------

TEST(ShippedScenarios, TheLoginScenariosAreUsableAndOfferEveryLoginWay) {
  // A plain TEST without the fixture: the scenarios are only parsed and no emulator is started, so
  // the host name is just a filler for the string table.
  std::optional<Json> table = testing_support::stringTableForHost("http://unused");
  ASSERT_TRUE(table) << "the build has no resource bundle";
  std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*table);
  ASSERT_TRUE(texts);
  const std::set<std::string> everyWay{"guest", "account", "phone", "facebook", "vk", "partner"};
  for (const char* file : {"all_login_ways.json", "guest_off.json"}) {
    SCOPED_TRACE(file);
    Json source = shippedScenario(file);
    std::string error;
    ASSERT_TRUE(server::Scenario::parse(source, *texts, &error)) << error;
    EXPECT_EQ(source["switches"]["autoGuestLogin"], false) << "the first-login screen shows";
    std::set<std::string> ways;
    for (const Json& way : source["loginWays"]) {
      // Collected in a set, so this test checks which ways are offered and not their order; the
      // button test below covers the order on screen.
      ways.insert(way.value("type", ""));
      EXPECT_FALSE(way.value("title", "").empty());
      EXPECT_TRUE(sdk::colorFromHex(way.value("color", ""))) << way.dump();
      // The "?" default makes a missing key fail. The address has to be present and blank.
      EXPECT_EQ(way.value("iconUrl", "?"), "") << "built-in icons";
      EXPECT_EQ(way["enabled"], true);
    }
    EXPECT_EQ(ways, everyWay);
  }
}

// ---- the first-login screen --------------------------------------------------------

TEST_F(LoginScreenFlows, EveryLoginWayOfTheScenarioHasAButtonInOrderWithItsTitleColourAndIcon) {
  start();
  gameLogsIn();
  ASSERT_EQ(screenKinds(), std::vector<int>{0}) << "guest login is off and nothing is saved";
  const Json ways = shippedScenario("all_login_ways.json")["loginWays"];
  // Keeps the loop below from passing over an empty or shortened list.
  ASSERT_EQ(ways.size(), 6u);
  // Below any real position, so a first button at y = 0 still counts as lower than the one before
  // it.
  double lastY = -1;
  for (const Json& way : ways) {
    const std::string name = way["type"];
    SCOPED_TRACE(name);
    // Each button's id is the `type` of its login way, which is how the scenario entry and the
    // view are matched.
    auto button = std::dynamic_pointer_cast<platform::Button>(ui.findById(name));
    ASSERT_TRUE(button);
    EXPECT_EQ(platform::UiDriver::shownText(*button), way["title"].get<std::string>());
    EXPECT_TRUE(button->currentImage()) << "a blank icon address takes the built-in icon";
    auto background = button->currentBackgroundImage();
    ASSERT_TRUE(background);
    auto colour = sdk::colorFromHex(way["color"].get<std::string>());
    ASSERT_TRUE(colour);
    platform::Color shown = background->pixel(0, 0);
    // The tolerance is wider than one step of an 8-bit channel (1/255, about 0.004), so rounding
    // on the way from hex text to pixel does not fail the test.
    EXPECT_NEAR(shown.red, colour->red, 0.01);
    EXPECT_NEAR(shown.green, colour->green, 0.01);
    EXPECT_NEAR(shown.blue, colour->blue, 0.01);
    EXPECT_GT(button->frame().origin.y, lastY) << "stacked in list order";
    lastY = button->frame().origin.y;
  }
}

// Goes through both answers to the agreement alert. Cancelling changes nothing, accepting ticks
// the box but does not resume the chosen way, so a fresh tap is needed before any login request
// goes out.
TEST_F(LoginScreenFlows, AnUntickedAgreementStopsALoginWayWithTheAlertWhoseFirstButtonTicksTheBox) {
  start();
  gameLogsIn();
  auto screen = top<sdk::FirstLoginScreen>();
  ASSERT_TRUE(screen);
  tap("guest");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), screenTexts().tipAlertTitle());
  EXPECT_EQ(messageOf(*alerts()[0]), screenTexts().agreementPromptText() + screenTexts().agreementPromptSuffix());
  tapAlertButton(screenTexts().cancelButtonTitle());
  EXPECT_FALSE(screen->agreementLabel()->isTicked()) << "the second button does nothing";
  // The count is still zero after the refused tap, so the single request counted at the end
  // belongs to the last tap.
  EXPECT_EQ(requests("quickLoginUrl"), 0u);

  tap("phone");
  ASSERT_TRUE(top<sdk::FirstLoginScreen>()) << "no way runs while the box is unticked";
  tapAlertButton(screenTexts().agreementAcceptTitle());
  EXPECT_TRUE(screen->agreementLabel()->isTicked());
  EXPECT_TRUE(alerts().empty());
  ASSERT_TRUE(top<sdk::FirstLoginScreen>()) << "the player taps the way again";

  tap("guest");
  // Throughout these tests status 3 is a finished login and 2 is a player who is not logged in.
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  EXPECT_EQ(requests("quickLoginUrl"), 1u);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  EXPECT_EQ(screenKinds(), std::vector<int>{7}) << "the login screens closed; the guest's credentials show";
}

// Runs the three ways whose sign-in happens in another service. The test plays that service: it
// taps the button, hands over a result through the fixture, and expects the SDK to turn it into
// one login on the emulator.
TEST_F(LoginScreenFlows, TheOutsideWaysSignInThroughTheirServicesAndLogInOnTheEmulator) {
  start();
  sdk::FacebookSignInResult facebook;
  facebook.userId = "fb-10";
  facebook.accessToken = "fb-token";
  facebook.authToken = "fb-auth";
  facebook.nonce = "fb-nonce";
  sdk::VkSignInResult vk;
  vk.userId = "vk-10";
  vk.accessToken = "vk-token";
  // One row per way: the button's id, the call that answers the pending sign-in, and the login
  // type the account must end up with. `this->` in the lambdas reaches the fixture's accessors,
  // which the local results named `facebook` and `vk` would otherwise hide.
  const struct {
    std::string way;
    std::function<bool()> answer;
    sdk::LoginType type;
  } ways[] = {
      {"facebook", [&] { return this->facebook().answerSignIn(facebook); }, sdk::LoginType::facebook},
      {"vk", [&] { return this->vk().answerSignIn(vk); }, sdk::LoginType::vk},
      {"partner", [&] { return outside().answerSignIn("p-10", "p-token"); }, sdk::LoginType::outsidePlatform},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    gameLogsIn();
    // The first pass starts with nothing saved and lands on the first-login screen. Later passes
    // find the account saved by the pass before and have to step past the saved-accounts screen.
    if (top<sdk::SavedAccountsScreen>()) tap("otherAccountButton");
    tickAgreement();
    // The sign-in runs in the outside service: nothing to wait for before it answers.
    ui.tap(find(w.way));
    settle();
    // False means no sign-in was pending, so this also proves that the tap reached the right
    // service.
    ASSERT_TRUE(w.answer()) << "the way asked its service for no sign-in";
    ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
    auto account = AccountStore::currentAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->loginType, static_cast<std::int64_t>(w.type));
    EXPECT_TRUE(screens().empty());
    EXPECT_FALSE(sdk::LoadingIndicator::global());
    logOut();
  }
  // One request per way. The same count after the cancelled attempt below shows that cancelling
  // sends nothing to the emulator.
  EXPECT_EQ(requests("quickLoginUrl"), 3u);

  // A cancelled sign-in leaves the player on the screen with a toast.
  gameLogsIn();
  tap("otherAccountButton");
  tickAgreement();
  ui.tap(find("facebook"));
  settle();
  sdk::FacebookSignInResult cancelled;
  cancelled.cancelled = true;
  ASSERT_TRUE(this->facebook().answerSignIn(cancelled));
  settle();
  EXPECT_TRUE(ui.findByText(texts().view<sdk::AccountTexts>().signInCancelledToast()));
  EXPECT_FALSE(sdk::LoadingIndicator::global());
  EXPECT_TRUE(top<sdk::FirstLoginScreen>());
  EXPECT_EQ(requests("quickLoginUrl"), 3u);
  EXPECT_EQ(state().loginStatus(), 2u);
}

// ---- name and password -------------------------------------------------------------

TEST_F(LoginScreenFlows, RegisterThenLogInByPasswordFromTheSavedAccountsOtherAccountWay) {
  start();
  gameLogsIn();
  registerThroughScreens("alice_1", "secret-1");
  // Registering logs the player in by itself; no separate password login follows, which the count
  // of one `passwordLoginUrl` request at the end of the test confirms.
  ASSERT_EQ(state().loginStatus(), 3u);
  EXPECT_TRUE(screens().empty()) << "completeLogin closes every login screen";
  EXPECT_EQ((*delegate->lastLogin)["name"], "alice_1");
  EXPECT_FALSE(sdk::LoadingIndicator::global());
  logOut();

  gameLogsIn();
  ASSERT_EQ(screenKinds(), std::vector<int>{1}) << "the account is saved now";
  tap("otherAccountButton");
  ASSERT_TRUE(top<sdk::FirstLoginScreen>());
  tickAgreement();
  tap("account");
  type("nameField", "alice_1");
  type("passwordField", "secret-1");
  tap("loginButton");
  ASSERT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "alice_1");
  EXPECT_EQ(requests("passwordLoginUrl"), 1u);
  // The whole history is compared, so a doubled or missing callback to the game would fail here.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didLogin", "didLogout", "didLogin"}));
}

TEST_F(LoginScreenFlows, AWrongPasswordShowsAlertAAndKeepsTheInput) {
  start();
  // Seeded and not registered through the screens, so nothing is saved on the device and the login
  // opens on the first-login screen.
  seedAccount("bruno_1", "right-pass", "", "");
  gameLogsIn();
  tickAgreement();
  tap("account");
  type("nameField", "bruno_1");
  type("passwordField", "wrong-pass");
  tap("loginButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  EXPECT_EQ(messageOf(*alerts()[0]), alertA("Wrong account name or password"));
  dismissAlert();
  EXPECT_EQ(state().loginStatus(), 2u);
  ASSERT_TRUE(top<sdk::PasswordLoginScreen>()) << "the screen stays open";
  EXPECT_EQ(field("nameField").text(), "bruno_1");
  EXPECT_EQ(field("passwordField").text(), "wrong-pass");
  EXPECT_FALSE(sdk::LoadingIndicator::global());

  // The player corrects only the password.
  clear("passwordField");
  type("passwordField", "right-pass");
  tap("loginButton");
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "bruno_1");
}

// ---- phone -------------------------------------------------------------------------

TEST_F(LoginScreenFlows, PhoneLoginWithTheCodeTheEmulatorSent) {
  start();
  gameLogsIn();
  tickAgreement();
  tap("phone");
  auto screen = top<sdk::PhoneLoginScreen>();
  ASSERT_TRUE(screen);
  SentCode sent = requestCode("9001234567");
  ASSERT_FALSE(sent.code.empty()) << "the emulator sent no code";
  // Compared with what the field reports and not with the typed text, because the number and area
  // code the field reports are what the SDK sends.
  EXPECT_EQ(sent.phone, screen->phoneField()->phoneNumber());
  EXPECT_EQ(sent.areaCode, screen->phoneField()->areaCode());
  EXPECT_TRUE(ui.findByText(screenTexts().codeSentText())) << "the code-sent toast";
  EXPECT_TRUE(screen->codeButton()->isCountingDown());
  type("codeField", sent.code);
  tap("confirmButton");
  ASSERT_EQ(state().loginStatus(), 3u);
  auto account = AccountStore::currentAccount();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->loginType, static_cast<std::int64_t>(sdk::LoginType::phone));
  EXPECT_EQ(account->phone, sent.phone);
  EXPECT_TRUE(screens().empty());
}

// Covers a code that is valid for more than one account: confirming it must not log anyone in
// until the player has picked a name in the chooser.
TEST_F(LoginScreenFlows, APhoneBoundToTwoAccountsOpensTheChooserAndLogsInWithTheChosenOne) {
  start();
  gameLogsIn();
  tickAgreement();
  tap("phone");
  auto screen = top<sdk::PhoneLoginScreen>();
  ASSERT_TRUE(screen);
  type("phoneField", "9005550101");
  // The number is typed first so that both accounts can be seeded with the number and area code
  // exactly as the screen will send them. That is why requestCode(), which types and asks in one
  // go, is not used here.
  const std::string phone = screen->phoneField()->phoneNumber(), area = screen->phoneField()->areaCode();
  seedAccount("anya_1", "pass-anya", phone, area);
  seedAccount("boris_1", "pass-boris", phone, area);
  tap("codeButton");
  SentCode sent = lastCode();
  // Makes sure the newest code belongs to this phone before it is used.
  ASSERT_EQ(sent.phone, phone);
  type("codeField", sent.code);
  tap("confirmButton");
  EXPECT_EQ(state().loginStatus(), 2u) << "no login yet";
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  ASSERT_EQ(screenKinds(), std::vector<int>{8}) << "the chooser above the phone login";
  auto chooser = std::dynamic_pointer_cast<sdk::PhoneAccountChooserScreen>(topScreen());
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->names(), (std::vector<std::string>{"anya_1", "boris_1"}));
  // Section 0, row 1 is the second name, boris_1. Choosing a row other than the first shows that
  // the mark is what decides the login.
  ui.tap(*chooser->tableView()->cellForRow({0, 1}));
  settle();
  EXPECT_EQ(chooser->marked(), std::optional<std::size_t>(1));
  ui.tap(find("confirmButton"));
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  EXPECT_EQ(currentName(), "boris_1");
  EXPECT_EQ((*delegate->lastLogin)["name"], "boris_1");
  EXPECT_TRUE(screens().empty());
  EXPECT_FALSE(sdk::LoadingIndicator::global());
}

TEST_F(LoginScreenFlows, ForgotPasswordThenLogInWithTheNewPassword) {
  start();
  gameLogsIn();
  tickAgreement();
  tap("account");
  tap("forgotPasswordButton");
  auto screen = top<sdk::ForgotPasswordScreen>();
  ASSERT_TRUE(screen);
  type("phoneField", "9005550202");
  // Seeded after typing, for the same reason as in the chooser test: the account must carry the
  // number in the form the screen sends, or the reset would not find it.
  seedAccount("carla_1", "old-pass-1", screen->phoneField()->phoneNumber(), screen->phoneField()->areaCode());
  tap("codeButton");
  type("codeField", lastCode().code);
  type("newPasswordField", "new-pass-2");
  tap("confirmButton");
  EXPECT_TRUE(alerts().empty());
  ASSERT_TRUE(top<sdk::PasswordLoginScreen>()) << "back to the password login";
  // The reset does not log the player in, so only this login proves that the new password took
  // effect.
  type("nameField", "carla_1");
  type("passwordField", "new-pass-2");
  tap("loginButton");
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "carla_1");
}

// ---- the signed-in player's screens ------------------------------------------------

TEST_F(LoginScreenFlows, ChangePasswordAsksForTheOldOneAndTheNewOneOpensTheAccount) {
  start();
  gameLogsIn();
  registerThroughScreens("dora_1", "first-pass");
  ASSERT_EQ(state().loginStatus(), 3u);

  // Screens for a signed-in player are opened through the core by their kind, not through the
  // game's login call. The advance lets the screen finish opening before anything is typed.
  core().openLoginAreaScreen(static_cast<int>(sdk::ScreenKind::changePassword), {});
  advance(1.0);
  type("oldPasswordField", "not-the-one");
  type("newPasswordField", "second-pass");
  tap("confirmButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().tipAlertTitle()) << "alert B";
  EXPECT_EQ(messageOf(*alerts()[0]), alertA("The old password is wrong"));
  dismissAlert();
  EXPECT_EQ(field("oldPasswordField").text(), "not-the-one") << "the input stays";

  // The new password typed before the refusal is still in its field, so only the old one is
  // entered again.
  clear("oldPasswordField");
  type("oldPasswordField", "first-pass");
  tap("confirmButton");
  EXPECT_TRUE(alerts().empty());
  // The change renews the session in the background.
  EXPECT_TRUE(waitFor([&] {
    // Compares the token on the device with the emulator's and waits until they agree. This has to
    // happen before logOut(), so that the renewal is finished while the account is still the
    // current one.
    auto current = AccountStore::currentAccount();
    return current && current->token == emulatorAccount("dora_1").value("token", "");
  }));
  logOut();

  gameLogsIn();
  tap("otherAccountButton");
  tickAgreement();
  tap("account");
  type("nameField", "dora_1");
  type("passwordField", "second-pass");
  tap("loginButton");
  EXPECT_EQ(state().loginStatus(), 3u);
}

// Tries a wrong code before the right one, and reads the result from the emulator's side, since
// binding shows up in the server's account data.
TEST_F(LoginScreenFlows, BindPhoneWithTheCodeTheEmulatorSent) {
  start();
  gameLogsIn();
  registerThroughScreens("emil_1", "emil-pass");
  ASSERT_EQ(state().loginStatus(), 3u);
  core().openLoginAreaScreen(static_cast<int>(sdk::ScreenKind::bindPhone), {});
  advance(1.0);
  SentCode sent = requestCode("9005550303");
  type("codeField", "000000");
  tap("confirmButton");
  ASSERT_EQ(alerts().size(), 1u) << "a wrong code";
  EXPECT_EQ(titleOf(*alerts()[0]), texts().tipAlertTitle());
  dismissAlert();
  // The "?" default tells a blank phone from a missing one: the account must exist and still have
  // no phone.
  EXPECT_EQ(emulatorAccount("emil_1").value("phone", "?"), "");

  clear("codeField");
  // The code sent before the wrong attempt is used again, so a failed try must not use it up.
  type("codeField", sent.code);
  tap("confirmButton");
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(emulatorAccount("emil_1").value("phone", ""), sent.phone);
  EXPECT_EQ(emulatorAccount("emil_1").value("areaCode", ""), sent.areaCode);
}

// ---- saved accounts ----------------------------------------------------------------

TEST_F(LoginScreenFlows, ASavedAccountLogsInAgainAndSwipingTheLastAwayLeadsToTheFirstLoginScreen) {
  start();
  gameLogsIn();
  registerThroughScreens("fedor_1", "fedor-pass");
  logOut();

  gameLogsIn();
  auto saved = top<sdk::SavedAccountsScreen>();
  ASSERT_TRUE(saved);
  // With a single account saved, section 0, row 0 is the one just registered.
  EXPECT_EQ(saved->tableView()->cellForRow({0, 0})->textLabel()->text(), "fedor_1");
  tap("loginButton");
  ASSERT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "fedor_1");
  // The saved account logs in by its token; no password was typed.
  EXPECT_EQ(requests("tokenLoginUrl"), 1u);
  logOut();

  gameLogsIn();
  // The screen is looked up again because the earlier pointer belongs to the screen that closed
  // with the login.
  saved = top<sdk::SavedAccountsScreen>();
  ASSERT_TRUE(saved);
  ASSERT_TRUE(ui.swipeToDelete(*saved->tableView(), 0, 0));
  advance(1.0);
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
  EXPECT_EQ(screenKinds(), std::vector<int>{0});
  EXPECT_TRUE(top<sdk::FirstLoginScreen>());
  EXPECT_TRUE(ui.findById("account")) << "the first-login screen offers its ways";
}

// ---- the emulator's seeding ---------------------------------------------------------

TEST_F(LoginScreenFlows, SeededAccountsNeedAFreeNameAndOnePasswordForm) {
  start();
  seedAccount("gleb_1", "pass-gleb", "9005550505", "7");
  Json gleb = emulatorAccount("gleb_1");
  EXPECT_EQ(gleb.value("kind", ""), "registered");
  EXPECT_EQ(gleb.value("phone", ""), "9005550505");
  // Each row breaks one rule: a name already taken in another case, a blank name, no password at
  // all, both password forms at once, a malformed digest, a password that is not text, an area
  // code without a phone, and a body that is not an object. The 32-character digest is there so
  // that the row fails for giving both forms, not for the digest's length.
  const struct {
    Json body;
    int status;
  } refused[] = {
      {Json{{"name", "GLEB_1"}, {"password", "x"}}, 409},  // names ignore case
      {Json{{"name", "  "}, {"password", "x"}}, 400},
      {Json{{"name", "hana_1"}}, 400},
      {Json{{"name", "hana_1"}, {"password", "x"}, {"passwordDigest", std::string(32, 'a')}}, 400},
      {Json{{"name", "hana_1"}, {"passwordDigest", "not-a-digest"}}, 400},
      {Json{{"name", "hana_1"}, {"password", 5}}, 400},
      {Json{{"name", "hana_1"}, {"password", "x"}, {"areaCode", "7"}}, 400},
      {Json::array(), 400},
  };
  for (const auto& c : refused) {
    auto result = admin->Post("/admin/accounts", c.body.dump(), "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.body.dump();
    EXPECT_TRUE(platform::parseJson(result->body).value_or(Json())["error"].is_string()) << result->body;
  }
  // None of the refused bodies may leave an account behind.
  EXPECT_TRUE(emulatorAccount("hana_1").empty());
}

// ---- awkward input -----------------------------------------------------------------

TEST_F(LoginScreenFlows, NamesAndPasswordsAreCountedInCharactersAndUnusualTextGoesThrough) {
  start();
  const std::string longName(400, 'n');
  // 300 letters of two bytes each, 600 bytes in all, for a password far beyond any usual length.
  std::string longCyrillic;
  for (int i = 0; i < 300; ++i) longCyrillic += "я";
  struct Case {
    std::string name, password;
    // When this is true the case also logs in again by password, and nameRefused is not looked at.
    bool accepted;
    bool nameRefused;  // else the password is refused
  };
  // The minimum is six characters, and the cases separate characters from other units. Five emoji
  // are 20 bytes and 10 UTF-16 units yet are refused, while six Cyrillic letters (12 bytes) pass.
  // A check on bytes or UTF-16 units would let the five emoji through.
  const std::vector<Case> cases = {
      {"", "secret-1", false, true},
      {"abcde", "secret-1", false, true},             // one character short
      {"Ивано", "secret-1", false, true},             // five letters, ten bytes
      {"😀😀😀😀😀", "secret-1", false, true},         // five characters, twenty bytes
      {"valid_1", "🔑🔑🔑🔑🔑", false, false},
      {"valid_1", "", false, false},
      {"Иванов", "пароль", true, false},             // exactly six characters
      {"😀😀😀😀😀😀", "🔑🔑🔑🔑🔑🔑", true, false},
      {"שלום_עולם", "סיסמה_ארוכה", true, false},    // right to left
      {longName, longCyrillic, true, false},
  };
  gameLogsIn();
  for (const Case& c : cases) {
    // Only a label for failures; the cut at 20 bytes keeps the very long names out of the output.
    SCOPED_TRACE("name '" + c.name.substr(0, 20) + "', password '" + c.password.substr(0, 20) + "'");
    // A refused case leaves the register screen open and the next case reuses it. An accepted one
    // ends with a new login request, so the way back leads through the saved accounts.
    if (!top<sdk::RegisterScreen>()) {
      if (top<sdk::SavedAccountsScreen>()) tap("otherAccountButton");
      openRegisterScreen();
    }
    // The counter runs on over all cases, so each refusal is measured against its value just
    // before the tap.
    auto before = requests("registerUrl");
    // A refused case leaves its text in the fields, which would otherwise mix with the new input.
    clear("nameField");
    clear("passwordField");
    if (!c.name.empty()) type("nameField", c.name);
    if (!c.password.empty()) type("passwordField", c.password);
    tap("registerButton");
    if (!c.accepted) {
      EXPECT_EQ(requests("registerUrl"), before) << "refused before any request";
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(messageOf(*alerts()[0]),
                c.nameRefused ? screenTexts().nameTooShortMessage() : screenTexts().passwordTooShortMessage());
      dismissAlert();
      EXPECT_EQ(field("nameField").text(), c.name) << "the input stays";
      continue;
    }
    ASSERT_EQ(state().loginStatus(), 3u) << (alerts().empty() ? "" : messageOf(*alerts()[0]));
    // Compares what came back to the game after the trip to the emulator, so any change to the
    // text's encoding or length would show.
    EXPECT_EQ((*delegate->lastLogin)["name"], c.name) << "the name went through the wire unchanged";
    logOut();
    // The same account opens again with its password.
    gameLogsIn();
    tap("otherAccountButton");
    tickAgreement();
    tap("account");
    type("nameField", c.name);
    type("passwordField", c.password);
    tap("loginButton");
    ASSERT_EQ(state().loginStatus(), 3u);
    EXPECT_EQ(currentName(), c.name);
    // Logs out and asks for a login again, which leaves a login screen up for the next case to
    // start from.
    logOut();
    gameLogsIn();
  }
}

// Follows the order of the screen's own checks, phone before code, and uses the request counters
// to show that these refusals never reach the emulator. Only the last code, which is not blank, is
// sent and refused there.
TEST_F(LoginScreenFlows, BlankPhonesAndCodesAreRefusedBeforeAnyRequestAndAForeignCodeIsWrong) {
  start();
  gameLogsIn();
  tickAgreement();
  tap("phone");
  auto screen = top<sdk::PhoneLoginScreen>();
  ASSERT_TRUE(screen);
  // Three spaces are treated like an empty field.
  type("phoneField", "   ");
  tap("codeButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), screenTexts().phoneEmptyMessage());
  dismissAlert();
  EXPECT_FALSE(screen->codeButton()->isCountingDown()) << "the countdown ended at once";
  // Both fields lack usable input here, and the alert is about the phone, so the phone is checked
  // first.
  tap("confirmButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), screenTexts().phoneEmptyMessage());
  dismissAlert();
  EXPECT_EQ(requests("sendCodeUrl"), 0u);

  type("phoneField", "9005550404");
  tap("confirmButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), screenTexts().codeEmptyMessage());
  dismissAlert();
  // The phone is accepted now, so the missing code is what stops the login, again before any
  // request.
  EXPECT_EQ(requests("phoneLoginUrl"), 0u);

  tap("codeButton");
  // Arabic-Indic digits and an emoji are not blank, so they get past the local check. The expected
  // alert carries the server's message, which shows that the text was sent and not refused on the
  // device.
  type("codeField", "٣٤٥😀");
  tap("confirmButton");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), alertA("Wrong verification code"));
  dismissAlert();
  EXPECT_EQ(state().loginStatus(), 2u);
  EXPECT_EQ(field("codeField").text(), "٣٤٥😀");
}

}  // namespace
}  // namespace integration
