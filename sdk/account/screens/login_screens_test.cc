/*
 * Checks the text, time and country rules behind the account screens, then drives the screens by
 * view id and compares the texts shown and the login actions requested. The shared fixture opens a
 * screen with a recording action object: a tap adds a line to its call log and may leave a
 * completion pending, which the test runs later to play the answer to the request. Time is
 * simulated, so countdowns, fades and toasts move only when a test advances the loop. GoogleTest
 * builds a new fixture, and with it a new recorder, for each test; cases looped inside one test
 * share both and must clean up between rounds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/time_zone.h"
#include "platform/uikit/button.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "sdk/account/screens/account_screens.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/saved_account_test_record.h"
#include "sdk/account/screens/code_button.h"
#include "sdk/account/screens/country_code_button.h"
#include "sdk/account/screens/country_list.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/net/account_store.h"
#include "sdk/base/server_config.h"
#include "sdk/account/screens/phone_account_chooser_screen.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/phone_number_field.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/agreement_pages_controller.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Records every action; the test decides when `done` runs.
class RecordingActions final : public LoginScreenActions {
 public:
  // One line per action, in call order: a short verb, then the arguments separated by single
  // spaces. Tests compare whole lines, so changing a verb, the argument order or the spacing here
  // breaks their expected strings.
  std::vector<std::string> calls;
  // Holds only the latest completion, since a new request overwrites it. Calling it before an
  // action has filled it throws std::bad_function_call, so tests run it only after checking that
  // the request was logged.
  std::function<void()> pendingDone;
  // Separate slot for actions that report success or failure; the test passes true or false to
  // choose the outcome. Plain logins fill pendingDone instead, so a test has to run the slot that
  // matches its action.
  std::function<void(bool)> pendingFlag;

  void openLink(const std::string& text) override { calls.push_back("link " + text); }
  void guestLogin(Done done) override { calls.push_back("guest"); pendingDone = done; }
  void facebookLogin(Done done) override { calls.push_back("facebook"); pendingDone = done; }
  void vkLogin(Done done) override { calls.push_back("vk"); pendingDone = done; }
  // Takes no completion, so both pending slots keep whatever an earlier action left in them.
  void partnerLogin() override { calls.push_back("partner"); }
  void savedAccountLogin(const std::string& name, Done done) override { calls.push_back("saved " + name); pendingDone = done; }
  void deleteSavedAccount(const std::string& name) override { calls.push_back("delete " + name); }
  void registerAccount(const std::string& name, const std::string& password, Done done) override {
    calls.push_back("register " + name + " " + password);
    pendingDone = done;
  }
  void passwordLogin(const std::string& name, const std::string& password, Done done) override {
    calls.push_back("login " + name + " " + password);
    pendingDone = done;
  }
  void sendVerificationCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                            DoneFlag done) override {
    calls.push_back("code " + codeType + " " + phone + " " + areaCode);
    pendingFlag = done;
  }
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode, Done done) override {
    calls.push_back("phone " + phone + " " + code + " " + areaCode);
    pendingDone = done;
  }
  // Logs only the chosen name; the choice object is dropped, so a test using this recorder can't
  // tell which phone number or account list came with it.
  void choosePhoneAccount(const PhoneAccountChoice&, const std::string& name) override { calls.push_back("choose " + name); }
  void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                     const std::string& newPassword, DoneName done) override {
    calls.push_back("reset " + phone + " " + code + " " + areaCode + " " + newPassword);
    // Wraps the name-taking completion so that it fits the argument-free slot; running pendingDone
    // then reports a reset for the account "player". `done` is captured by copy because the
    // parameter is gone by the time the test runs the wrapper.
    pendingDone = [done] { done(std::string("player")); };
  }
  void changePassword(const std::string& oldPassword, const std::string& newPassword, DoneFlag done) override {
    calls.push_back("change " + oldPassword + " " + newPassword);
    pendingFlag = done;
  }
  void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode, DoneFlag done) override {
    calls.push_back("bind " + phone + " " + code + " " + areaCode);
    pendingFlag = done;
  }
};

// Common base of the screen tests. open() shows a screen wired to `core`, type() and tap() act on
// views by id, and shows() looks a text up on screen, so a typical test reads as open, type, tap,
// then a check of shows() and core->calls.
class LoginScreensTest : public testing::UiFixture {
 protected:
  LoginScreensTest() { registerAccountScreens(env); }
  // Opens `screen` as the root of a login container on screen.
  template <class T>
  std::shared_ptr<T> open(std::shared_ptr<T> screen) {
    // The container receives `core` as its actions, which is how a tap on the screen ends up in
    // the recorder. The screen comes back with its own type so that tests can reach its accessors.
    presentInContainer(screen, core);
    return screen;
  }
  // Returns a reference, so a missing view can't be reported as null, and ASSERT macros don't
  // compile in a function that returns a value. The EXPECT records the id, then the throw ends the
  // test. Tapping by id therefore also proves that the view exists.
  platform::View& find(const std::string& id) {
    auto view = ui.findById(id);
    EXPECT_TRUE(view) << id;
    if (!view) throw std::runtime_error("no view " + id);
    return *view;
  }
  // A failed ASSERT leaves only this helper, not the calling test: the failure is recorded with
  // the view's id and the test carries on with the field not filled as intended.
  void type(const std::string& id, const std::string& text) {
    ASSERT_TRUE(ui.typeText(find(id), text)) << id;
  }
  // The result of ui.tap is dropped, so a tap that had no effect is not a failure in itself; the
  // checks after the call must notice it. settle() runs before returning so that they see the
  // outcome.
  void tap(const std::string& id) {
    ui.tap(find(id));
    settle();
  }
  bool shows(const std::string& text) const { return ui.findByText(text) != nullptr; }
  const ScreenUiTexts& texts() { return style().texts(); }

  // Initialised before the constructor body and shared with the opened screen, so the test can
  // still read the log after that screen has closed.
  std::shared_ptr<RecordingActions> core = std::make_shared<RecordingActions>();
};

// ---- rules

TEST_F(LoginScreensTest, LengthsAreCountedInCharactersAndBlankMeansWhiteSpaceOnly) {
  // The samples separate characters from bytes: the four Cyrillic letters take eight bytes in
  // UTF-8, and the emoji takes four bytes, or two UTF-16 units, yet counts as one. Malformed input
  // must still give a count instead of stopping the scan.
  EXPECT_EQ(characterCount("abc"), 3u);
  EXPECT_EQ(characterCount("Иван"), 4u);
  EXPECT_EQ(characterCount("a😀b"), 3u);
  EXPECT_EQ(characterCount("\xFF\xFE"), 2u) << "malformed bytes count one each";
  struct Case {
    std::string text;
    bool blank;
  };
  // An empty string counts as blank. The fourth sample is a no-break space followed by an
  // ideographic space, so a check for ASCII white space alone would fail here.
  for (const Case& c : std::vector<Case>{{"", true}, {"   ", true}, {" \t\r\n ", true}, {"\xC2\xA0\xE3\x80\x80", true},
                                         {" 1 ", false}, {"я", false}}) {
    EXPECT_EQ(isBlankText(c.text), c.blank) << c.text;
  }
  // Trimming touches only the ends, so the space inside "912 345" stays; withoutSpaces is the one
  // that removes inner spaces.
  EXPECT_EQ(trimmedText("  912 345\n"), "912 345");
  EXPECT_EQ(withoutSpaces("+1 684"), "+1684");
}

TEST_F(LoginScreensTest, FlagsAreRegionalIndicatorPairsExceptTaiwanAndOddCodes) {
  // Each letter maps to U+1F1E6 plus its distance from A. J is 9 letters on, giving U+1F1EF, and P
  // is 15 on, giving U+1F1F5. Lower case has to give the same pair.
  EXPECT_EQ(regionFlag("JP"), "\U0001F1EF\U0001F1F5");
  EXPECT_EQ(regionFlag("jp"), "\U0001F1EF\U0001F1F5");
  // "1A" and the single Cyrillic letter are both two bytes long, so a length check alone would let
  // them through; the characters must also be tested for being Latin letters.
  for (std::string code : {"TW", "tw", "", "J", "JPN", "1A", "Я"}) EXPECT_EQ(regionFlag(code), "") << code;
}

TEST_F(LoginScreensTest, RelativeLoginTimes) {
  const double now = 1772359200;  // 2026-03-01 10:00 UTC
  auto utc = platform::TimeZone::utc();
  struct Case {
    double time;
    std::string expected;
  };
  // Under an hour the age is given in whole minutes, rounded down: 61 s gives 1 and 3599 s gives
  // 59. After that the calendar day decides, not the number of hours: 23:00 on 28 February is only
  // 11 hours before `now` but already counts as yesterday.
  const std::vector<Case> cases = {
      {now - 59, texts().justNowText()},
      {now - 61, "1" + texts().minutesAgoText()},
      {now - 3599, "59" + texts().minutesAgoText()},
      {1772348400, texts().todayText() + " 07:00"},      // same day
      {1772319600, texts().yesterdayText() + " 23:00"},  // 28 February, across the month's end
      {1768903200, "01-20 10:00"},                      // under a year
      {1738404000, "2025-02-01 10:00"},                 // over a year
  };
  for (const Case& c : cases) EXPECT_EQ(relativeLoginTime(c.time, now, texts(), utc), c.expected) << c.time;
  // 2 March 01:00 to 3 March 00:30 in UTC: another day, not yesterday's number, under 48 hours.
  EXPECT_EQ(relativeLoginTime(1772413200, 1772497800, texts(), utc), texts().yesterdayText() + " 01:00");
  // 47 hours after 2 March 01:00 is 4 March 00:00. That is less than two full days but two dates
  // later, so the date is shown. Dividing the age by 24 hours would wrongly give yesterday.
  EXPECT_EQ(relativeLoginTime(1772413200, 1772413200 + 47 * 3600, texts(), utc), "03-02 01:00");
}

TEST_F(LoginScreensTest, CountryListSortsWithoutCaseRegionFirstAndFiltersByNameOrCode) {
  // The region "be" is lower case while the entry has "BE", so matching ignores case. Belgium
  // moves to the front and the others stay sorted.
  CountryList list({{"japan", "JP", "+81", ""}, {"Åland Islands", "AX", "+358", ""}, {"Belgium", "BE", "+32", ""},
                    {"ALBANIA", "AL", "+355", ""}, {"Ямайка", "JM", "+1 876", ""}, {"россия", "RU", "+7", ""}},
                   "be");
  std::vector<std::string> names;
  for (const auto& e : list.all()) names.push_back(e.name);
  // Accents and case are ignored in the order: Åland compares as "ala" and ALBANIA as "alb", so
  // Åland comes first. A plain byte comparison would put ALBANIA before the lower-case and
  // accented names, and Ямайка before россия.
  EXPECT_EQ(names, (std::vector<std::string>{"Belgium", "Åland Islands", "ALBANIA", "japan", "россия", "Ямайка"}));
  auto namesOf = [](const std::vector<CountryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(namesOf(list.filtered("JAP")), std::vector<std::string>{"japan"});
  // Case is folded for Cyrillic too, not just for ASCII letters.
  EXPECT_EQ(namesOf(list.filtered("РОСС")), std::vector<std::string>{"россия"});
  // The same search box matches dialling codes: "+3" finds +32, +358 and +355 but not +81, +1 876
  // or +7. The results keep the order of the full list, with the region's entry first.
  EXPECT_EQ(namesOf(list.filtered("+3")), (std::vector<std::string>{"Belgium", "Åland Islands", "ALBANIA"}));
  EXPECT_EQ(list.filtered("").size(), 6u);
  EXPECT_TRUE(list.filtered("zz").empty());
  // Index 3 is japan in the sorted order checked above. The title is the flag, one space and the
  // name.
  EXPECT_EQ(CountryList::rowTitle(list.all()[3]), "\U0001F1EF\U0001F1F5 japan");
}

TEST_F(LoginScreensTest, BundleListPutsTheDeviceRegionFirst) {
  auto list = CountryList::load("us");
  ASSERT_FALSE(list.all().empty());
  EXPECT_EQ(list.all().front().countryCode, "US");
  // Without a region the list has the same number of entries: the region moves an entry to the
  // front and neither adds nor drops one.
  EXPECT_TRUE(CountryList::load("").all().size() == list.all().size());
}

// The bundle's list shows and finds its names in the device's language where it has
// them (the list's own names stay for search), and in the list's names elsewhere.
TEST_F(LoginScreensTest, CountryNamesFollowTheDeviceLanguage) {
  // Looks the entry up by country code, which stays the same whatever language the list was loaded
  // in. A missing entry gives an empty string, so the comparison fails without dereferencing null.
  auto japanIn = [](const CountryList& list) -> std::string {
    const CountryEntry* e = list.find("JP");
    return e ? e->name : "";
  };
  auto ru = CountryList::load("RU", "ru");
  EXPECT_EQ(japanIn(ru), "Япония");
  ASSERT_EQ(ru.filtered("япон").size(), 1u);
  EXPECT_EQ(ru.filtered("япон")[0].countryCode, "JP");
  EXPECT_EQ(ru.filtered("Japan").size(), 1u) << "the list's own name is still found";
  EXPECT_EQ(ru.all().front().countryCode, "RU");
  auto en = CountryList::load("US", "en");
  EXPECT_EQ(japanIn(en), "Japan");
  // Search covers the shown name and the list's own name, not the names of other languages, so a
  // Russian query finds nothing in the English list.
  EXPECT_TRUE(en.filtered("япон").empty());
  EXPECT_EQ(japanIn(CountryList::load("US", "de")), "Japan") << "a language without names falls back";
  // Every entry has a name in every supported language.
  for (const auto& e : ru.all()) EXPECT_FALSE(e.name.empty()) << e.countryCode;
  // The picker reads the device's language.
  auto locale = env.locale();
  locale.preferredLanguages = {"ru-RU"};
  env.setLocale(locale);
  // Only the language part of the tag counts: "ru-RU" gives "ru", the form that CountryList::load
  // takes.
  EXPECT_EQ(shownLanguage(env), "ru");
}

// A device region the dialling-code list lacks still starts the phone field with a
// calling code: the language's region, else the list's first entry.
TEST_F(LoginScreensTest, PhoneFieldStartsWithACallingCodeForAnUnlistedRegion) {
  struct Case {
    std::vector<std::string> languages;
    const char* region;
    std::string expected;
  };
  // Loaded without a region, so its first entry is the plain start of the order and can serve as
  // the expected last resort.
  const auto list = CountryList::load("");
  ASSERT_FALSE(list.all().empty());
  // A listed region wins over the language: en-US with JP gives JP. Otherwise the languages are
  // tried in order. The region can come from the tag, even behind a script part as in zh-Hans-CN,
  // or from a bare "ru". "fr" yields none and falls to the first entry; QQ is not listed, so the
  // search goes on to the second language.
  for (const Case& c : {Case{{"en-US"}, "JP", "JP"}, Case{{"ru-RU"}, "ZZ", "RU"}, Case{{"ru"}, "", "RU"},
                        Case{{"zh-Hans-CN"}, "ZZ", "CN"}, Case{{"fr"}, "ZZ", list.all().front().countryCode},
                        Case{{"xx-QQ", "ru"}, "", "RU"}}) {
    SCOPED_TRACE(c.languages.front() + " / " + c.region);
    auto locale = env.locale();
    locale.preferredLanguages = c.languages;
    locale.region = c.region;
    // The locale has to be in place before the button is built, because the starting country is
    // read from a newly made button in each round.
    env.setLocale(locale);
    auto button = std::make_shared<CountryCodeButton>(style());
    ASSERT_TRUE(button->selected());
    EXPECT_EQ(button->selected()->countryCode, c.expected);
    EXPECT_NE(button->currentTitle(), style().strings().areaCodePrefix()) << "the title shows a code";
  }
}

// ---- code button

TEST_F(LoginScreensTest, CodeButtonCountsDownSixtySecondsAndCannotBeTappedMeanwhile) {
  auto button = std::make_shared<CodeButton>(style(), loop());
  button->setFrame({20, 100, 120, 40});
  game->addSubview(button);
  int taps = 0;
  button->setTapHandler([&](CodeButton&) { ++taps; });
  ui.tap(*button);
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(button->isEnabled());
  // The countdown shows 60 as soon as the button is tapped, before the timer has fired once.
  EXPECT_EQ(button->currentTitle(), texts().resendCodeTitle() + "(60)");
  loop().advance(1);
  EXPECT_EQ(button->currentTitle(), texts().resendCodeTitle() + "(59)");
  ui.tap(*button);
  // 1 + 58 seconds have passed, so the title stands at 1 and the button is still disabled. One
  // more second brings it to 0, which restores the first title and allows taps again.
  loop().advance(58);
  ui.tap(*button);
  EXPECT_EQ(taps, 1) << "a second tap within 60 seconds does nothing";
  EXPECT_EQ(button->currentTitle(), texts().resendCodeTitle() + "(1)");
  loop().advance(1);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), texts().sendCodeTitle());
  EXPECT_FALSE(loop().nextTimerDelay()) << "the timer stops at 0";
  ui.tap(*button);
  EXPECT_EQ(taps, 2);
}

TEST_F(LoginScreensTest, CodeButtonTimerDiesWithTheButton) {
  auto button = std::make_shared<CodeButton>(style(), loop());
  button->startCountdown();
  EXPECT_TRUE(loop().nextTimerDelay());
  // This is the only reference the test holds, and the button was never added to a view. If the
  // timer kept the button alive, the countdown would still be scheduled after this line.
  button.reset();
  EXPECT_FALSE(loop().nextTimerDelay());
  // Runs the loop past several ticks, so that a leftover callback would fire on the destroyed
  // button here.
  loop().advance(5);
}

// ---- screens

TEST_F(LoginScreensTest, PasswordLoginRefusesShortInputWithoutARequest) {
  auto screen = open(std::make_shared<PasswordLoginScreen>());
  const int minimum = static_cast<int>(style().strings().minimumInputLength());
  // Needed for the sample to mean something: with a minimum of 1 the short name would be empty.
  // From 2 up, minimum-1 Cyrillic letters take at least `minimum` bytes, so a check that counted
  // bytes would let the name pass.
  ASSERT_GT(minimum, 1);
  // One character short, counted in characters: a Cyrillic name of minimum-1 letters.
  std::string shortName;
  for (int i = 0; i < minimum - 1; ++i) shortName += "ж";
  type("nameField", shortName);
  type("passwordField", std::string(static_cast<size_t>(minimum), 'p'));
  tap("loginButton");
  EXPECT_TRUE(shows(texts().nameTooShortMessage()));
  EXPECT_TRUE(core->calls.empty());
}

TEST_F(LoginScreensTest, PasswordLoginCallsTheActionUnderTheLoadingIndicator) {
  open(std::make_shared<PasswordLoginScreen>());
  const auto minimum = static_cast<size_t>(style().strings().minimumInputLength());
  std::string name;
  for (size_t i = 0; i < minimum; ++i) name += "ж";
  type("nameField", name);
  // The name now has exactly the minimum length, so it passes and the alert must be about the
  // password.
  type("passwordField", std::string(minimum - 1, 'p'));
  tap("loginButton");
  EXPECT_TRUE(shows(texts().passwordTooShortMessage()));
  EXPECT_TRUE(core->calls.empty());
  auto field = std::dynamic_pointer_cast<platform::TextField>(ui.findById("passwordField"));
  ASSERT_TRUE(field);
  // Replaces the short password while the alert is still up. The alert is dismissed before the
  // next tap, so that the tap reaches the login button.
  field->setText(std::string(minimum, 'p'));
  manager().dismissTop();  // the alert
  settle();
  tap("loginButton");
  ASSERT_EQ(core->calls, std::vector<std::string>{"login " + name + " " + std::string(minimum, 'p')});
  // The indicator stays up for as long as the request is pending; running the completion is what
  // takes it down. A path that never runs its completion would leave it covering the screen.
  EXPECT_TRUE(LoadingIndicator::global());
  core->pendingDone();
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
}

TEST_F(LoginScreensTest, SecureFieldEyeTogglesSecureEntry) {
  open(std::make_shared<ChangePasswordScreen>());
  auto field = std::dynamic_pointer_cast<platform::TextField>(ui.findById("oldPasswordField"));
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isSecureTextEntry());
  // The eye is the field's right-hand accessory view and has no id of its own here, so it is
  // reached through the field.
  ui.tap(*field->rightView());
  EXPECT_FALSE(field->isSecureTextEntry());
  ui.tap(*field->rightView());
  EXPECT_TRUE(field->isSecureTextEntry());
}

TEST_F(LoginScreensTest, ScreenKindsTwoAndFiveOpenTheirScreens) {
  auto bind = ScreenRouter::makeScreen(ScreenKind::bindPhone, {}, core);
  ASSERT_TRUE(bind);
  // makeScreen returns a navigation controller that has not been presented, so the screen to check
  // is the one on top of it.
  EXPECT_TRUE(std::dynamic_pointer_cast<BindPhoneScreen>(bind->topViewController()));
  auto change = ScreenRouter::makeScreen(ScreenKind::changePassword, {}, core);
  ASSERT_TRUE(change);
  EXPECT_TRUE(std::dynamic_pointer_cast<ChangePasswordScreen>(change->topViewController()));
}

// Screens opened on their own must be leavable whatever the switch that hides close
// buttons says; the login screens keep the switch and a forced binding keeps no way out.
TEST_F(LoginScreensTest, ScreensThePlayerMayLeaveShowTheirCloseButton) {
  struct Case {
    ScreenKind kind;
    platform::Json params;
    bool switchHides;
    bool closeShown;
  };
  // The first element says whether binding is forced and the second carries the text for it; the
  // other two kinds in this test get null parameters.
  const platform::Json notForced = platform::Json::array({0, ""});
  const platform::Json forced = platform::Json::array({1, "bind now"});
  for (const Case& c : {Case{ScreenKind::bindPhone, notForced, true, true},
                        Case{ScreenKind::bindPhone, notForced, false, true},
                        Case{ScreenKind::bindPhone, forced, false, false},
                        Case{ScreenKind::bindPhone, forced, true, false},
                        Case{ScreenKind::changePassword, nullptr, true, true},
                        Case{ScreenKind::firstLogin, nullptr, true, false},
                        Case{ScreenKind::firstLogin, nullptr, false, true}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + c.params.dump() +
                 (c.switchHides ? " switch hides" : " switch shows"));
    // Set before the screen is made, so that the screen is built with this round's switch.
    state().setCloseButtonsHidden(c.switchHides);
    auto nav = ScreenRouter::makeScreen(c.kind, c.params, core);
    ASSERT_TRUE(nav);
    manager().present(nav);
    settle();
    auto screen = std::dynamic_pointer_cast<SdkScreenController>(nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(!screen->closeButton()->isHidden(), c.closeShown);
    if (c.closeShown) {
      ASSERT_TRUE(ui.tap(*screen->closeButton()));
      settle();
      EXPECT_TRUE(manager().presentationStack().empty()) << "the close button closes the screen";
    }
    // Rounds without a close button leave their screen up. Without this the stack would not be
    // empty for the next round, and its check after closing would fail.
    manager().dismissAll();
    settle();
  }
}

TEST_F(LoginScreensTest, ChangePasswordChecksBothPasswords) {
  open(std::make_shared<ChangePasswordScreen>());
  const auto minimum = static_cast<size_t>(style().strings().minimumInputLength());
  type("oldPasswordField", std::string(minimum - 1, 'o'));
  // The new password has exactly the minimum length, so the alert can only be about the old one.
  type("newPasswordField", std::string(minimum, 'n'));
  tap("confirmButton");
  EXPECT_TRUE(shows(texts().passwordTooShortMessage()));
  EXPECT_TRUE(core->calls.empty());
}

// A bind or change that failed keeps the screen and its input (the core showed alert B);
// one that succeeded closes the screen and says so.
TEST_F(LoginScreensTest, BindAndChangeCloseTheirScreenOnlyOnSuccess) {
  const auto minimum = static_cast<size_t>(style().strings().minimumInputLength());
  struct Case {
    bool bind;
    bool succeeded;
  };
  // The four rounds share one recorder and one window, so the end of the loop has to remove both
  // the screen and the toast.
  for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.bind ? "bind" : "change") + (c.succeeded ? " succeeded" : " failed"));
    std::shared_ptr<SdkScreenController> screen;
    if (c.bind) {
      screen = open(std::make_shared<BindPhoneScreen>());
      type("phoneField", "5550100");
      type("codeField", "1234");
    } else {
      screen = open(std::make_shared<ChangePasswordScreen>());
      type("oldPasswordField", std::string(minimum, 'o'));
      type("newPasswordField", std::string(minimum, 'n'));
    }
    tap("confirmButton");
    ASSERT_TRUE(core->pendingFlag);
    core->pendingFlag(c.succeeded);
    // Cleared so that the ASSERT above proves a new request in the next round, rather than finding
    // the completion left from this one.
    core->pendingFlag = nullptr;
    settle();
    EXPECT_FALSE(LoadingIndicator::global());
    const std::string& toast = c.bind ? texts().phoneBoundText() : texts().passwordChangedText();
    EXPECT_EQ(shows(toast), c.succeeded);
    // A view without a window is no longer on screen. After success the screen must have closed
    // itself; after a failure it must still be there with its input.
    EXPECT_EQ(screen->viewIfLoaded()->window() != nullptr, !c.succeeded);
    // The recorder shows no alert of its own, so after a failure the top item is the screen's
    // container. After success the screen has already gone and there is nothing to dismiss.
    if (!c.succeeded) manager().dismissTop();
    loop().advance(10);  // the toast goes
    settle();
  }
}

TEST_F(LoginScreensTest, PhoneOfSpacesIsEmptyForTheCodeButtonAndTheLogin) {
  auto screen = open(std::make_shared<PhoneLoginScreen>());
  type("phoneField", "   ");
  tap("codeButton");
  EXPECT_TRUE(shows(texts().phoneEmptyMessage()));
  EXPECT_TRUE(core->calls.empty());
  // The button starts counting on the tap itself, before the number is checked, so the screen has
  // to cancel the countdown when it refuses the number. Otherwise the player would wait 60 seconds
  // without a code being sent.
  EXPECT_TRUE(screen->codeButton()->isEnabled()) << "the countdown ends at once";
  EXPECT_FALSE(screen->codeButton()->isCountingDown());
  // The second check looks for the same message, so the first alert must go or it would satisfy
  // that check too.
  manager().dismissTop();
  settle();
  tap("confirmButton");
  EXPECT_TRUE(shows(texts().phoneEmptyMessage()));
  EXPECT_TRUE(core->calls.empty());
  EXPECT_EQ(screen->phoneField()->phoneNumber(), "");
}

TEST_F(LoginScreensTest, PhoneLoginSendsTheCodeAndLogsIn) {
  auto screen = open(std::make_shared<PhoneLoginScreen>());
  const std::string area = screen->phoneField()->areaCode();
  EXPECT_EQ(area, "+1") << "the device region is the US";
  // The typed spaces are trimmed and the area code is put in front, giving +15550100. The area
  // code is also passed as an argument of its own, which is why +1 appears twice in the logged
  // line.
  type("phoneField", " 5550100 ");
  tap("codeButton");
  ASSERT_EQ(core->calls, std::vector<std::string>{"code " + style().strings().loginCodeType() + " +15550100 +1"});
  EXPECT_TRUE(LoadingIndicator::global());
  core->pendingFlag(true);
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
  // A successful request leaves the countdown running, unlike the failed one tested below.
  EXPECT_TRUE(screen->codeButton()->isCountingDown());
  tap("confirmButton");
  EXPECT_TRUE(shows(texts().codeEmptyMessage()));
  // An empty code is refused by the screen itself: the log still holds only the code request.
  EXPECT_EQ(core->calls.size(), 1u);
  manager().dismissTop();
  settle();
  type("codeField", "1234");
  tap("confirmButton");
  ASSERT_EQ(core->calls.size(), 2u);
  EXPECT_EQ(core->calls[1], "phone +15550100 1234 +1");
  core->pendingDone();
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
}

TEST_F(LoginScreensTest, FailedCodeRequestEndsTheCountdown) {
  auto screen = open(std::make_shared<BindPhoneScreen>());
  type("phoneField", "5550100");
  tap("codeButton");
  ASSERT_EQ(core->calls.size(), 1u);
  // rfind with position 0 tests for a prefix. Only the verb and the code type matter here: binding
  // must ask for a different kind of code than login does.
  EXPECT_EQ(core->calls[0].rfind("code " + style().strings().bindPhoneCodeType() + " ", 0), 0u);
  core->pendingFlag(false);
  settle();
  EXPECT_TRUE(screen->codeButton()->isEnabled());
  EXPECT_EQ(screen->codeButton()->currentTitle(), texts().sendCodeTitle());
}

TEST_F(LoginScreensTest, ForgotPasswordChecksTheNewPassword) {
  open(std::make_shared<ForgotPasswordScreen>());
  const auto minimum = static_cast<size_t>(style().strings().minimumInputLength());
  // Phone and code are filled in so that the short new password is the only thing left to refuse.
  type("phoneField", "5550100");
  type("codeField", "1234");
  type("newPasswordField", std::string(minimum - 1, 'n'));
  tap("confirmButton");
  EXPECT_TRUE(shows(texts().passwordTooShortMessage()));
  EXPECT_TRUE(core->calls.empty());
}

TEST_F(LoginScreensTest, CountryPickerChoiceSetsTheAreaCode) {
  auto screen = open(std::make_shared<PhoneLoginScreen>());
  tap("countryCodeButton");
  // Gives the picker's transition a second of simulated time before its search field is used; the
  // same is done after the choice, before the phone field is read.
  loop().advance(1);
  settle();
  type("countrySearch", "japan");
  settle();
  auto table = std::dynamic_pointer_cast<platform::TableView>(ui.findById("countryTable"));
  ASSERT_TRUE(table);
  // Guards the tap below: unless the search leaves exactly one row, row 0 might be another
  // country.
  ASSERT_EQ(table->numberOfRows(0), 1);
  auto cell = table->cellForRow({0, 0});
  ASSERT_TRUE(cell);
  ui.tap(*cell);
  loop().advance(1);
  settle();
  EXPECT_EQ(screen->phoneField()->areaCode(), "+81");
  EXPECT_EQ(screen->phoneField()->codeButton()->currentTitle(), style().strings().areaCodePrefix() + "+81");
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

TEST_F(LoginScreensTest, PhoneAccountChooserMarksARowAndLogsInWithIt) {
  PhoneAccountChoice choice;
  // Four entries give two rows: the object without a name and the bare string are skipped. The
  // second name therefore sits in row 1 although its index in the array is 2, so row numbers must
  // not be used as array indexes.
  choice.accounts = platform::Json::array({{{"name", "alice"}}, {{"id", 3}}, {{"name", "борис"}}, "junk"});
  choice.phone = "+15550100";
  ASSERT_TRUE(ScreenRouter::openScreen(ScreenKind::phoneAccountChooser, choice, core));
  settle();
  auto table = std::dynamic_pointer_cast<platform::TableView>(ui.findById("accountTable"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->numberOfRows(0), 2) << "entries without a name are left out";
  // The first row is marked from the start, so confirming without a tap already has an account to
  // use.
  EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), platform::TableViewCellAccessory::checkmark);
  {
    // The rows' names start where the buttons below start.
    auto cell = table->cellForRow({0, 0});
    // Brings the label's frame up to date before it is measured. Both left edges are then
    // converted to window coordinates, as the label and the button have different parents, and may
    // differ by half a point.
    cell->layoutIfNeeded();
    auto& label = *cell->textLabel();
    auto& cancel = find("cancelButton");
    EXPECT_NEAR(label.convert(label.bounds(), nullptr).minX(), cancel.convert(cancel.bounds(), nullptr).minX(), 0.5);
  }
  ui.tap(*table->cellForRow({0, 1}));
  settle();
  // Marking a row has to clear the earlier mark, as only one account can be chosen.
  EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), platform::TableViewCellAccessory::none);
  EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), platform::TableViewCellAccessory::checkmark);
  tap("confirmButton");
  EXPECT_EQ(core->calls, std::vector<std::string>{"choose борис"});
  EXPECT_FALSE(ui.findById("accountTable")) << "the chooser closed";
}

TEST_F(LoginScreensTest, PhoneAccountChooserCancelOnlyCloses) {
  PhoneAccountChoice choice;
  choice.accounts = platform::Json::array({{{"name", "alice"}}});
  ASSERT_TRUE(ScreenRouter::openScreen(ScreenKind::phoneAccountChooser, choice, core));
  settle();
  tap("cancelButton");
  EXPECT_TRUE(core->calls.empty());
  EXPECT_FALSE(ui.findById("accountTable"));
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

// Adds a server configuration to the shared fixture, because the first screen builds its login
// buttons from the login way table. The base constructor has already run, so the environment is
// ready when the configuration is installed.
class FirstLoginScreenTest : public LoginScreensTest {
 protected:
  FirstLoginScreenTest() {
    auto config = std::make_shared<ServerConfig>();
    // The keys are also the ids of the buttons, as in tap("guest"). "vk" is switched off by its
    // status, while "mystery" is switched on but has no operation behind it, so it gets a button
    // that does nothing.
    config->loginWayTable = platform::Json::parse(R"({
      "guest": {"status": 1, "title": "Play as guest", "color": "#33AA55"},
      "vk": {"status": 0, "title": "VK"},
      "account": {"status": 1, "title": "Account"},
      "phone": {"status": 1, "title": "Phone"},
      "mystery": {"status": 1, "title": "Mystery"}
    })");
    state().setServerConfig(config);
  }
};

TEST_F(FirstLoginScreenTest, LoginWaysNeedTheAgreementFirst) {
  auto screen = open(std::make_shared<FirstLoginScreen>());
  EXPECT_TRUE(shows("Play as guest"));
  EXPECT_FALSE(shows("VK")) << "a disabled way has no button";
  EXPECT_FALSE(screen->agreementLabel()->isTicked());
  tap("guest");
  EXPECT_TRUE(core->calls.empty());
  ASSERT_TRUE(shows(texts().agreementAcceptTitle()));
  // The alert needs simulated time to appear before its button can be tapped, and time again to
  // leave before the login way is tapped a second time.
  loop().advance(1);  // the alert fades in
  ui.tap(*ui.findByText(texts().agreementAcceptTitle()));
  loop().advance(1);
  settle();
  EXPECT_TRUE(screen->agreementLabel()->isTicked()) << "the alert's first button ticks the box";
  EXPECT_TRUE(core->calls.empty()) << "the player taps the way again";
  tap("guest");
  EXPECT_EQ(core->calls, std::vector<std::string>{"guest"});
  EXPECT_TRUE(LoadingIndicator::global());
  core->pendingDone();
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
  // Still one call after this tap, the earlier guest login. The tap also shows that the button
  // exists, since looking up a missing id throws.
  tap("mystery");
  EXPECT_EQ(core->calls.size(), 1u) << "a way outside the operations table does nothing";
  tap("account");
  loop().advance(1);
  settle();
  // The account way sends no request of its own; it opens the password screen on the same
  // navigation controller.
  EXPECT_TRUE(std::dynamic_pointer_cast<PasswordLoginScreen>(screen->navigationController()->topViewController()));
}

TEST_F(FirstLoginScreenTest, HelpButtonShowsTheSupportSymbol) {
  open(std::make_shared<FirstLoginScreen>());
  auto help = std::dynamic_pointer_cast<platform::Button>(ui.findById("helpButton"));
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->currentImage()) << "the icon comes from the bundle's icon folder";
}

TEST_F(FirstLoginScreenTest, AgreementBoxTogglesOnlyOnTheBoxAndTheLinkOpensTheAgreement) {
  auto screen = open(std::make_shared<FirstLoginScreen>());
  auto label = screen->agreementLabel();
  // Find the box and the link by hit testing across the label's middle line.
  std::optional<platform::Point> boxPoint, linkPoint, textPoint;
  auto b = label->bounds();
  // Steps one point at a time and keeps the first hit for each run: 0 is the box, 1 the plain text
  // and 2 the link. Hit testing finds the places whatever the font or the translation, where fixed
  // coordinates would not. Points outside a run are skipped.
  for (double x = 0; x < b.size.width; x += 1) {
    platform::Point p{x, b.size.height / 2};
    auto run = label->runIndexAt(p);
    if (!run) continue;
    if (*run == 0 && !boxPoint) boxPoint = p;
    if (*run == 1 && !textPoint) textPoint = p;
    if (*run == 2 && !linkPoint) linkPoint = p;
  }
  ASSERT_TRUE(boxPoint && linkPoint && textPoint);
  // The box is the bundle's image in light grey, then another image in the theme colour.
  auto boxImage = [&] { return label->attributedText().runs().at(0).attachment; };
  ASSERT_TRUE(boxImage());
  // Kept from before the first toggle, so that the ticked image can be compared with it byte by
  // byte.
  const auto unticked = boxImage();
  ui.tapAt(*label, *textPoint);
  EXPECT_FALSE(label->isTicked());
  ui.tapAt(*label, *boxPoint);
  EXPECT_TRUE(label->isTicked());
  ASSERT_TRUE(boxImage());
  EXPECT_NE(boxImage()->pngData(), unticked->pngData());
  ui.tapAt(*label, *boxPoint);
  EXPECT_FALSE(label->isTicked());
  ui.tapAt(*label, *linkPoint);
  loop().advance(1);
  settle();
  EXPECT_TRUE(core->calls.empty()) << "the link opens the agreement pages, not an outside link";
  EXPECT_TRUE(std::dynamic_pointer_cast<AgreementPagesController>(screen->navigationController()->topViewController()));
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

TEST_F(LoginScreensTest, SavedRowsAreNewestFirstWithTheLoginTypesIcons) {
  // The arguments are an id, a name, a login time as text and a login type. The second record
  // lacks name and time, and the fifth has a time that is not a number.
  auto rows = savedAccountRows({savedAccountRecord("1", "old", "100", 1), savedAccountRecord("2", std::nullopt, std::nullopt, 3),
                                savedAccountRecord("3", "new", "900", 9), savedAccountRecord("4", "mid", "500", 8),
                                savedAccountRecord("5", "odd", "soon", 42), savedAccountRecord("6", "pw", "300", 2)});
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  // Times compare as numbers, newest first: 900, 500, 300, 100. The two records without a usable
  // time come last, in the order given. A record without a name keeps its row with an empty name,
  // whereas the phone account chooser leaves such entries out.
  EXPECT_EQ(names, (std::vector<std::string>{"new", "mid", "pw", "old", "", "odd"}));
  const auto& s = style().strings();
  // By login type: 9 gives the VK icon, 8 Facebook, 3 phone, and 1 and 2 share the password icon.
  // The unknown type 42 falls back to the default icon.
  EXPECT_EQ(rows[0].iconName, s.savedVkIconName());
  EXPECT_EQ(rows[1].iconName, s.savedFacebookIconName());
  EXPECT_EQ(rows[2].iconName, s.savedPasswordIconName());
  EXPECT_EQ(rows[3].iconName, s.savedPasswordIconName());
  EXPECT_EQ(rows[4].iconName, s.savedPhoneIconName());
  EXPECT_EQ(rows[5].iconName, s.savedDefaultIconName());
}

TEST_F(LoginScreensTest, SavedAccountSelectorExpandsSelectsAndLogsIn) {
  // The store is used through static calls, so it has to be attached to this test's environment
  // before accounts are saved to it.
  AccountStore::attach(env);
  env.virtualClock()->setWallTime(1772359200);  // login times are dates: the wall clock
  const double now = env.clock().wallTime();
  // 30 seconds old, so anna is the newest account, starts as the selected one and reads as just
  // now. boris is 600 seconds old, which gives 600 / 60 = 10 minutes.
  AccountStore::saveToList(savedAccountRecord("a", "anna", std::to_string(static_cast<long>(now) - 30), 1));
  AccountStore::saveToList(savedAccountRecord("b", "boris", std::to_string(static_cast<long>(now) - 600), 3));
  auto screen = open(std::make_shared<SavedAccountsScreen>());
  auto table = screen->tableView();
  ASSERT_EQ(table->numberOfRows(0), 1) << "collapsed: the selected row only";
  EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "anna");
  EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), platform::TableViewCellAccessory::disclosureIndicator);
  EXPECT_FALSE(table->isScrollEnabled());
  EXPECT_EQ(screen->lastLoginText(), texts().lastLoginLabel() + " " + texts().justNowText());
  ui.tap(*table->cellForRow({0, 0}));
  settle();
  ASSERT_TRUE(screen->isExpanded());
  ASSERT_EQ(table->numberOfRows(0), 2);
  EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), platform::TableViewCellAccessory::none);
  // Choosing a row selects it and collapses the list in one step, so the same table then has boris
  // in row 0.
  ui.tap(*table->cellForRow({0, 1}));
  settle();
  EXPECT_FALSE(screen->isExpanded());
  EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "boris");
  EXPECT_EQ(screen->lastLoginText(), texts().lastLoginLabel() + " 10" + texts().minutesAgoText());
  tap("loginButton");
  EXPECT_EQ(core->calls, std::vector<std::string>{"saved boris"});
  core->pendingDone();
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
  ui.tap(*table->cellForRow({0, 0}));  // expand, then swipe boris's row away
  settle();
  // boris is in row 1 again once the list is expanded: selecting him changed the collapsed row,
  // not the newest-first order.
  ASSERT_TRUE(ui.swipeToDelete(*table, 0, 1));
  settle();
  EXPECT_EQ(core->calls.back(), "delete boris");
  // The recorder only logs the deletion, so the row has gone because the screen removed it from
  // its own list. The deleted account was the selected one, and the selection falls back to anna.
  ASSERT_EQ(screen->rows().size(), 1u);
  EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "anna");
}

}  // namespace
}  // namespace sdk
