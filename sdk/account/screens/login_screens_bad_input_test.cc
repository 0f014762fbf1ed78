// The login screens with input a player (or the publisher's server) can hand them that is
// easy to get wrong: empty, overlong, Cyrillic, emoji made of several code points, and
// right-to-left texts in every field; icons named by the string table that the bundle
// lacks; saved accounts without a name or a login time; an empty dialling-code list.
// Every case lays the screen out and renders it (text measurement is where long and
// mixed-direction texts break), checks that the length rules count characters, that
// the text reaches the core exactly as typed, and that the screen still takes a valid
// input afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "sdk/account/screens/account_screens.h"
#include "sdk/net/account_store.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/saved_account_test_record.h"
#include "sdk/account/screens/country_code_button.h"
#include "sdk/account/screens/country_code_picker.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/phone_number_field.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/net/net_strings.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"
#include "tests/support/test_bundle.h"

namespace sdk {
namespace {

using Call = std::vector<std::string>;

// Records each action with its arguments; `done` runs at once, as a quick server would.
class RecordingActions final : public LoginScreenActions {
 public:
  // One entry per action: its name first, then the arguments in the order listed by the override.
  // The tests compare whole entries, so a changed order or a trimmed text shows up.
  std::vector<Call> calls;

  void openLink(const std::string& text) override { calls.push_back({"link", text}); }
  void guestLogin(Done done) override { record({"guest"}, done); }
  void facebookLogin(Done done) override { record({"facebook"}, done); }
  void vkLogin(Done done) override { record({"vk"}, done); }
  void partnerLogin() override { calls.push_back({"partner"}); }
  void savedAccountLogin(const std::string& name, Done done) override { record({"saved", name}, done); }
  void deleteSavedAccount(const std::string& name) override { calls.push_back({"delete", name}); }
  void registerAccount(const std::string& name, const std::string& password, Done done) override {
    record({"register", name, password}, done);
  }
  void passwordLogin(const std::string& name, const std::string& password, Done done) override {
    record({"login", name, password}, done);
  }
  void sendVerificationCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                            DoneFlag done) override {
    // Both the code type and the area code are recorded, which lets a test tell what kind of code
    // a screen asked for. The answer is true at once, as if the code had been sent.
    calls.push_back({"code", codeType, phone, areaCode});
    if (done) done(true);
  }
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode, Done done) override {
    record({"phone", phone, code, areaCode}, done);
  }
  void choosePhoneAccount(const PhoneAccountChoice&, const std::string& name) override {
    calls.push_back({"choose", name});
  }
  void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                     const std::string& newPassword, DoneName done) override {
    // The new password is recorded last, after the area code, which is the order of the
    // parameters. The callback gets no name.
    calls.push_back({"reset", phone, code, areaCode, newPassword});
    if (done) done(std::nullopt);
  }
  void changePassword(const std::string& oldPassword, const std::string& newPassword, DoneFlag done) override {
    // Answers false, and the form test still reads this screen's fields after the call has
    // returned.
    calls.push_back({"change", oldPassword, newPassword});
    if (done) done(false);
  }
  void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                 DoneFlag done) override {
    calls.push_back({"bind", phone, code, areaCode});
    if (done) done(false);
  }

 private:
  // The call is stored before done runs, so it is on record whatever the callback does to the
  // screen. done runs inside the action itself, which means the loading indicator is shown and
  // hidden within one tap.
  void record(Call call, const Done& done) {
    calls.push_back(std::move(call));
    if (done) done();
  }
};

// A text and the short name it goes by in traces and generated test names. The name must be made
// of letters, digits or underscores, as GoogleTest accepts nothing else there.
struct BadText {
  const char* label;
  std::string text;
};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::vector<BadText>& badTexts() {
  // Built once and handed out by reference, so entries can be held across a test. The order
  // matters: several tests take the overlong text as entry 2, and a new entry placed before it
  // would quietly change what they check.
  static const std::vector<BadText> texts = {
      {"empty", ""},
      {"spaces", "   "},
      {"overlong", repeated("жq\U0001F600 ", 1500)},  // 6000 characters, about 13 KB
      {"cyrillic", "Жанна Иванова"},
      {"cyrillicShort", "Юля"},  // 3 characters, 6 bytes
      {"flags", "\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1E6"},
      {"skinTones", "\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF"},
      {"zwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
      {"arabic", "مرحبا بالعالم"},
      {"hebrew", "שלום עולם"},
      {"mixedDirections", "abc שלום 123 مرحبا!"},
  };
  return texts;
}

// Shared by the form, picker, server text, saved account and bundle tests. It finds views by
// identifier and acts through the simulated user, so a test touches a screen the way a player
// does.
class BadInputFixture : public testing::UiFixture {
 protected:
  // The router tests open their screens by kind and not by class, so the account screens are
  // registered before the test body runs.
  BadInputFixture() { registerAccountScreens(env); }
  // Opens `screen` as the root of a login container on screen.
  template <class T>
  std::shared_ptr<T> open(std::shared_ptr<T> screen) {
    // The container is not kept. Tests take it down through manager() or reach it through the
    // screen's own navigation controller.
    presentInContainer(screen, core);
    return screen;
  }
  std::shared_ptr<platform::TextField> field(const std::string& id) {
    // A missing view and a view of another type both give null. The failure is noted here, but the
    // caller still has to stop before using the pointer.
    auto f = std::dynamic_pointer_cast<platform::TextField>(ui.findById(id));
    EXPECT_TRUE(f) << id;
    return f;
  }
  void tap(const std::string& id) {
    auto view = ui.findById(id);
    // A failed ASSERT leaves this helper and not the test, so the caller's next lines still run
    // after it.
    ASSERT_TRUE(view) << id;
    ASSERT_TRUE(ui.tap(*view)) << id << " is not hittable";
    settle();
  }
  // Lays the screen out and draws it; the picture covers the whole device screen.
  void renderScreen() {
    // Scale 1 draws one pixel for a point, which keeps the picture small; the aim is to run layout
    // and text drawing, not to compare images.
    platform::ImagePtr image = platform::Renderer::renderScreen(app, {.scale = 1});
    ASSERT_TRUE(image);
    EXPECT_GT(image->pixelWidth(), 0);
    EXPECT_GT(image->pixelHeight(), 0);
  }
  // Types a short text key by key; pastes a long one in one go, as a player would.
  bool enter(platform::TextField& f, const std::string& text) {
    // Of the table's texts just the overlong one, 6000 characters, is above the limit and gets
    // pasted. The text goes in at the cursor without clearing the field, so a caller that reuses a
    // field must empty it first.
    if (characterCount(text) <= 64) return ui.typeText(f, text);
    // insertText needs a focused field, so it is tapped first when needed, and a field that
    // refuses the focus makes the whole step fail.
    if (!f.isFirstResponder()) ui.tap(f);
    if (!f.isFirstResponder() || !f.insertText(text)) return false;
    settle();
    return true;
  }
  bool shows(const std::string& text) const { return ui.findByText(text) != nullptr; }
  void dismissAlert() {
    // Dismisses whatever is on top, so it may be called only while the alert is up. Without an
    // alert it would take down the login screen itself.
    manager().dismissTop();
    loop().advance(1);
    settle();
  }
  // The cast drops a fraction while the screens compare with the number as it stands, so the two
  // agree as long as the table holds a whole number.
  std::size_t minimum() { return static_cast<std::size_t>(style().strings().minimumInputLength()); }
  const ScreenUiTexts& texts() { return style().texts(); }
  std::filesystem::path bundleDir() { return *ResourceBundleLoader::bundlePath(&env); }

  std::shared_ptr<RecordingActions> core = std::make_shared<RecordingActions>();
};

// ---- every field of every form, with every text

struct FormCase {
  // One row of the table: a name for the test, a maker that gives each test a fresh screen, the
  // identifiers of the fields to fill and the button to press. The same text goes into every
  // listed field, so the expected result depends on that one text.
  const char* label;
  std::function<std::shared_ptr<LoginFormScreen>()> make;
  std::vector<std::string> fields;
  std::string button;
  // The call the button makes when `text` is in every field (the US region gives "+1"),
  // or the refusal's message.
  std::function<Call(const std::string& text, const ScreenUiTexts& texts, std::size_t minimum)> expected;
};

// Puts a refusal in the same shape as a call, with the message second. No recorded action is named
// "refused", so the two cannot be mixed up.
Call refusal(const std::string& message) { return {"refused", message}; }

const std::vector<FormCase>& formCases() {
  static const std::vector<FormCase> cases = {
      {"passwordLogin", [] { return std::make_shared<PasswordLoginScreen>(); }, {"nameField", "passwordField"},
       "loginButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t min) {
         // Both fields hold the same text, so a short one is already refused for the name and the
         // password's message never appears. There is no trimming: a long enough text goes out
         // with its spaces.
         return characterCount(t) < min ? refusal(x.nameTooShortMessage()) : Call{"login", t, t};
       }},
      {"register", [] { return std::make_shared<RegisterScreen>(); }, {"nameField", "passwordField"},
       "registerButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t min) {
         // The agreement box is left alone in this test, so the expected call is one made with it
         // unticked.
         return characterCount(t) < min ? refusal(x.nameTooShortMessage()) : Call{"register", t, t};
       }},
      {"changePassword", [] { return std::make_shared<ChangePasswordScreen>(); },
       {"oldPasswordField", "newPasswordField"}, "confirmButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t min) {
         // Old and new password are the same text here, and the call is still expected to go out;
         // the rule covers length and not difference.
         return characterCount(t) < min ? refusal(x.passwordTooShortMessage()) : Call{"change", t, t};
       }},
      {"phoneLogin", [] { return std::make_shared<PhoneLoginScreen>(); }, {"phoneField", "codeField"},
       "confirmButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t) {
         // The number travels with the area code in front and the code is also passed separately.
         // A text of " 555 " would give "+1555", "555" and "+1".
         return isBlankText(t) ? refusal(x.phoneEmptyMessage())
                               : Call{"phone", "+1" + trimmedText(t), trimmedText(t), "+1"};
       }},
      {"phoneCode", [] { return std::make_shared<PhoneLoginScreen>(); }, {"phoneField"}, "codeButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t) {
         // Only the phone field is filled, because asking for a code must not depend on the code
         // field. The code type is read from the string table, as it is a value for the server.
         return isBlankText(t) ? refusal(x.phoneEmptyMessage())
                               : Call{"code", UiStyle::shared().strings().loginCodeType(), "+1" + trimmedText(t), "+1"};
       }},
      {"forgotPassword", [] { return std::make_shared<ForgotPasswordScreen>(); },
       {"phoneField", "codeField", "newPasswordField"}, "confirmButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t min) {
         // The phone is judged before the password, so three spaces bring the phone message even
         // where they are too short as a password too. A short name such as the Cyrillic one
         // passes this line and is weighed by the next.
         if (isBlankText(t)) return refusal(x.phoneEmptyMessage());
         if (characterCount(t) < min) return refusal(x.passwordTooShortMessage());
         // The phone and the code are trimmed, but the new password goes out untouched, as spaces
         // in it belong to it.
         return Call{"reset", "+1" + trimmedText(t), trimmedText(t), "+1", t};
       }},
      {"bindPhone", [] { return std::make_shared<BindPhoneScreen>(); }, {"phoneField", "codeField"},
       "confirmButton",
       [](const std::string& t, const ScreenUiTexts& x, std::size_t) {
         // Follows the phone login's rules, with the bind action as the result.
         return isBlankText(t) ? refusal(x.phoneEmptyMessage())
                               : Call{"bind", "+1" + trimmedText(t), trimmedText(t), "+1"};
       }},
  };
  return cases;
}

class FormBadInputTest : public BadInputFixture,
                         public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {
 protected:
  // The parameters are two indexes into the tables, the form first and the text second, so
  // GoogleTest handles plain numbers and the tables stay the single source.
  const FormCase& form() { return formCases()[std::get<0>(GetParam())]; }
  const BadText& bad() { return badTexts()[std::get<1>(GetParam())]; }
};

TEST_P(FormBadInputTest, TheRulesCountCharactersTheCoreGetsTheTextAsTypedAndTheFormStaysUsable) {
  const FormCase& c = form();
  const std::string& text = bad().text;
  open(c.make());
  for (const auto& id : c.fields) {
    auto f = field(id);
    ASSERT_TRUE(f);
    ASSERT_TRUE(enter(*f, text)) << id;
    // Checked field by field before anything is sent, so a loss while typing is told apart from a
    // loss on the way to the core.
    EXPECT_EQ(f->text(), text) << id << ": the field keeps every character";
  }
  // Drawn once with the text in the fields and again after the tap, when an alert may lie over the
  // form.
  renderScreen();
  tap(c.button);
  renderScreen();

  // Worked out from the string table's minimum and texts, so the table can change without the
  // test.
  const Call expected = c.expected(text, texts(), minimum());
  if (expected[0] == "refused") {
    EXPECT_TRUE(core->calls.empty()) << "a refused input sends nothing";
    EXPECT_TRUE(shows(expected[1])) << expected[1];
    // The alert has to go before the form can be tapped again further down.
    dismissAlert();
  } else {
    ASSERT_EQ(core->calls.size(), 1u);
    EXPECT_EQ(core->calls[0], expected);
  }
  EXPECT_FALSE(LoadingIndicator::global()) << "the indicator ends with the action";
  // The fields are looked up anew, and must hold the text after a refusal as well as after a call.
  for (const auto& id : c.fields) EXPECT_EQ(field(id)->text(), text) << id << ": nothing typed is lost";

  // Still usable: a valid input replaces the bad one and goes through.
  if (expected[0] == "refused") {
    // Eleven characters, not blank, and used in every field. The phone field takes it too, as the
    // rule for phones asks just for a text that is not blank.
    const std::string valid = "Игрок-12345";
    // setText replaces the whole value, where typing would add to the bad text.
    for (const auto& id : c.fields) field(id)->setText(valid);
    core->calls.clear();
    tap(c.button);
    EXPECT_EQ(core->calls.size(), 1u) << "the form takes a valid input after the bad one";
  }
}

// Gives names such as "register_overlong". They must be unique, so no label may appear twice in
// its table.
std::string formCaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
  return std::string(formCases()[std::get<0>(info.param)].label) + "_" + badTexts()[std::get<1>(info.param)].label;
}

// Seven forms by eleven texts make 77 tests. The ranges end before the table sizes, which are read
// at registration, so a new form or text is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(EveryFieldEveryText, FormBadInputTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, formCases().size()),
                                            ::testing::Range<std::size_t>(0, badTexts().size())),
                         formCaseName);

// ---- the country picker's search

TEST_F(BadInputFixture, CountryPickerSearchTakesAnyTextAndAnEmptySearchBringsEveryRowBack) {
  open(std::make_shared<PhoneLoginScreen>());
  tap("countryCodeButton");
  // Lets the picker's opening animation end before its table is looked for.
  loop().advance(1);
  settle();
  auto table = std::dynamic_pointer_cast<platform::TableView>(ui.findById("countryTable"));
  ASSERT_TRUE(table);
  // The row count with no search is the yardstick for the rest of the test. Asking for more than
  // 100 makes sure a full list was loaded, as an empty one would pass the later comparisons.
  const int all = table->numberOfRows(0);
  ASSERT_GT(all, 100);
  for (const BadText& bad : badTexts()) {
    SCOPED_TRACE(bad.label);
    auto search = field("countrySearch");
    ASSERT_TRUE(search);
    // Clears the text of the turn before, because enter adds to what is there.
    search->setText("");
    ASSERT_TRUE(enter(*search, bad.text));
    EXPECT_EQ(search->text(), bad.text);
    const int rows = table->numberOfRows(0);
    // A search may narrow the list but never add to it.
    EXPECT_LE(rows, all);
    // Meant for the three spaces; the second condition keeps out the empty text, which filters
    // nothing.
    if (isBlankText(bad.text) && !bad.text.empty()) {
      EXPECT_EQ(rows, 0) << "no name holds three spaces";
    }
    renderScreen();
    // Row 0 exists only when something matched.
    if (rows > 0) {
      auto cell = table->cellForRow({0, 0});
      ASSERT_TRUE(cell);
    }
  }
  // Every row comes back once the search is cleared again (the delegate hears each change).
  auto search = field("countrySearch");
  while (!search->text().empty()) ASSERT_TRUE(search->deleteBackward());
  // Deleting one character at a time goes through the field's editing, as a player's key presses
  // would, and the table is counted after the last change has settled.
  settle();
  EXPECT_EQ(table->numberOfRows(0), all);
}

// ---- texts the server hands the screens

TEST_F(BadInputFixture, FirstLoginScreenShowsServerTitlesOfAnyLengthAndDirection) {
  platform::Json table = platform::Json::object();
  const std::vector<std::string> ways = {"guest", "account", "phone", "facebook", "vk", "partner"};
  for (std::size_t i = 0; i < ways.size(); ++i) {
    // Takes every second text, so the six ways use entries 0, 2, 4, 6, 8 and 10 of the eleven. The
    // remainder keeps the index in range if the table of ways grows.
    const BadText& bad = badTexts()[(i * 2) % badTexts().size()];
    // Odd positions get a colour that cannot be read, so the account, facebook and partner buttons
    // must appear in spite of it.
    table[ways[i]] = {{"status", 1}, {"title", bad.text}, {"color", i % 2 ? "not a colour" : "#123456"}};
  }
  // Replaces the empty title the loop gave this way, so the overlong text now sits on both the
  // guest and the account button.
  table["guest"]["title"] = badTexts()[2].text;  // the overlong one on the first button
  auto config = std::make_shared<ServerConfig>();
  config->loginWayTable = table;
  // Set before the screen is made, so the screen is built from this table.
  state().setServerConfig(config);
  auto screen = open(std::make_shared<FirstLoginScreen>());
  renderScreen();
  for (const auto& way : ways) {
    // Each login button carries its way's name as identifier, which finds it whatever its title
    // says.
    auto button = std::dynamic_pointer_cast<platform::Button>(ui.findById(way));
    ASSERT_TRUE(button) << way;
    EXPECT_TRUE(ui.isHittable(*button)) << way << ": a long title pushes no button off the screen";
  }
  // The box starts unticked, and it is ticked first so that the tap ends in the guest action.
  screen->agreementLabel()->setTicked(true);
  tap("guest");
  EXPECT_EQ(core->calls, std::vector<Call>{{"guest"}});
}

TEST_F(BadInputFixture, GuestCredentialsAndTheAccountChooserShowAnyNames) {
  for (const BadText& bad : badTexts()) {
    SCOPED_TRACE(bad.label);
    const NetStrings& t = state().strings().view<NetStrings>();
    // The name and password are passed under keys read from the string table, the same ones the
    // screen looks them up by.
    ASSERT_TRUE(ScreenRouter::openScreen(ScreenKind::guestCredentials,
                                         platform::Json{{t.nameKey(), bad.text}, {t.passwordKey(), bad.text}}, core));
    settle();
    auto name = field("nameField");
    auto password = field("passwordField");
    ASSERT_TRUE(name && password);
    EXPECT_EQ(name->text(), bad.text);
    EXPECT_EQ(password->text(), bad.text);
    renderScreen();
    // Closes the first screen fully before the chooser opens, since both have a view named
    // "confirmButton" or fields that could otherwise be found twice.
    ScreenRouter::closeAllScreens();
    loop().advance(1);
    settle();

    PhoneAccountChoice choice;
    // The second entry is a plain one, so there is always something to choose even when the first
    // has no name.
    choice.accounts = platform::Json::array({{{"name", bad.text}}, {{"name", "second"}}});
    ASSERT_TRUE(ScreenRouter::openScreen(ScreenKind::phoneAccountChooser, choice, core));
    settle();
    renderScreen();
    auto accounts = std::dynamic_pointer_cast<platform::TableView>(ui.findById("accountTable"));
    ASSERT_TRUE(accounts);
    // The core lives through all turns of the loop, so the calls of the turn before are cleared to
    // let the count of one hold.
    core->calls.clear();
    // No row is tapped first, so the button must act on the entry chosen from the start, the first
    // one listed.
    tap("confirmButton");
    ASSERT_EQ(core->calls.size(), 1u);
    // An entry whose name is empty is no account to choose: the chooser leaves it out.
    EXPECT_EQ(core->calls[0], (Call{"choose", bad.text.empty() ? "second" : bad.text}));
    ScreenRouter::closeAllScreens();
    loop().advance(1);
    settle();
  }
}

// ---- saved accounts with pieces missing

TEST_F(BadInputFixture, SavedAccountsWithoutANameOrALoginTimeKeepTheScreenUsable) {
  AccountStore::attach(env);
  // Fixes the present, so the wording of the last-login line can be worked out. The two records
  // with a time below lie 200 and 100 seconds before it.
  env.virtualClock()->setWallTime(1772359200);
  // This record has its name and time missing, the next one has them empty. The screen must treat
  // both as an account without them.
  ASSERT_TRUE(AccountStore::saveToList(savedAccountRecord("1", std::nullopt, std::nullopt, std::nullopt)));
  ASSERT_TRUE(AccountStore::saveToList(savedAccountRecord("2", "", "", 1)));
  ASSERT_TRUE(AccountStore::saveToList(savedAccountRecord("3", badTexts()[2].text, "1772359000", 3)));
  ASSERT_TRUE(AccountStore::saveToList(savedAccountRecord("4", "مرحبا \U0001F468\u200D\U0001F469\u200D\U0001F467", "1772359100", 9)));
  auto screen = open(std::make_shared<SavedAccountsScreen>());
  renderScreen();
  ASSERT_EQ(screen->rows().size(), 4u);
  EXPECT_EQ(screen->rows()[0].name, "مرحبا \U0001F468\u200D\U0001F469\u200D\U0001F467") << "the one with a time first";
  // 100 seconds make one whole minute, the rest being dropped.
  EXPECT_EQ(screen->lastLoginText(), texts().lastLoginLabel() + " 1" + texts().minutesAgoText());

  auto table = screen->tableView();
  // The list starts folded, and a tap on its first row unfolds it.
  ui.tap(*table->cellForRow({0, 0}));  // expand
  settle();
  ASSERT_EQ(table->numberOfRows(0), 4);
  renderScreen();
  // The two records with a time take rows 0 and 1, newest first, so row 2 is one of the two
  // without.
  ASSERT_TRUE(ui.tap(*table->cellForRow({0, 2})));  // a row without a name or a time
  settle();
  EXPECT_EQ(screen->lastLoginText(), "") << "no time, no last-login line";
  renderScreen();
  // Picking a row folds the list again, so it must be unfolded once more before the swipe below.
  EXPECT_FALSE(screen->isExpanded());
  tap("loginButton");
  ASSERT_EQ(core->calls.size(), 1u);
  // An account without a name is passed on with an empty one, whichever of the two ways its name
  // was lacking.
  EXPECT_EQ(core->calls[0], (Call{"saved", ""}));
  EXPECT_FALSE(LoadingIndicator::global());

  // The overlong name's row can be swiped away like any other.
  ui.tap(*table->cellForRow({0, 0}));
  settle();
  ASSERT_TRUE(screen->isExpanded());
  // Looked up by name and not by a fixed place, because the selection made above may have changed
  // the order. It stays -1 when nothing matches, and the check after the loop stops the test
  // before that is used as a row.
  int longRow = -1;
  for (int row = 0; row < table->numberOfRows(0); ++row)
    if (screen->rows()[static_cast<std::size_t>(row)].name == badTexts()[2].text) longRow = row;
  ASSERT_GE(longRow, 0);
  ASSERT_TRUE(ui.swipeToDelete(*table, 0, longRow));
  settle();
  EXPECT_EQ(core->calls.back(), (Call{"delete", badTexts()[2].text}));
  // The recording core deletes nothing in the store, so the fall from four rows to three is the
  // screen's own doing.
  EXPECT_EQ(screen->rows().size(), 3u);
  renderScreen();
}

// ---- resources the bundle lacks

TEST_F(BadInputFixture, ScreensWorkWithoutTheIconsTheStringTableNames) {
  // Removed before any screen is made, so each one looks for its pictures in vain from the start.
  std::filesystem::remove_all(bundleDir() / "icons");
  AccountStore::attach(env);
  // Gives the saved accounts screen an account to log in with; otherwise its button would have
  // nothing to send.
  ASSERT_TRUE(AccountStore::saveToList(savedAccountRecord("1", "anna", "1772359100", 9)));
  auto config = std::make_shared<ServerConfig>();
  config->loginWayTable = platform::Json::parse(R"({"guest": {"status": 1, "title": "Guest"}})");
  state().setServerConfig(config);

  struct Screen {
    const char* label;
    std::function<std::shared_ptr<LoginFormScreen>()> make;
    const char* button;
  };
  const std::vector<Screen> screens = {
      {"first login", [] { return std::make_shared<FirstLoginScreen>(); }, "guest"},
      {"saved accounts", [] { return std::make_shared<SavedAccountsScreen>(); }, "loginButton"},
      {"password login", [] { return std::make_shared<PasswordLoginScreen>(); }, "loginButton"},
      {"register", [] { return std::make_shared<RegisterScreen>(); }, "registerButton"},
      {"change password", [] { return std::make_shared<ChangePasswordScreen>(); }, "confirmButton"},
      {"phone login", [] { return std::make_shared<PhoneLoginScreen>(); }, "confirmButton"},
      {"forgot password", [] { return std::make_shared<ForgotPasswordScreen>(); }, "confirmButton"},
      {"bind phone", [] { return std::make_shared<BindPhoneScreen>(); }, "confirmButton"},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.label);
    auto screen = open(s.make());
    // The first login screen needs its box ticked before the guest button leads to a call. For the
    // others the cast gives null and this is skipped.
    if (auto first = std::dynamic_pointer_cast<FirstLoginScreen>(screen)) first->agreementLabel()->setTicked(true);
    // Every text field still works, the eye button of a secure one included.
    for (const auto& view : ui.findAll([](const platform::View& v) { return dynamic_cast<const platform::TextField*>(&v); })) {
      // The search above already kept text fields only, so the cast needs no check of its own.
      auto f = std::static_pointer_cast<platform::TextField>(view);
      ASSERT_TRUE(ui.typeText(*f, "Игрок-12345"));
      if (f->rightView()) {
        // Read before the tap, since the check is that the tap turns it over, from either state.
        const bool secure = f->isSecureTextEntry();
        ui.tap(*f->rightView());
        EXPECT_NE(f->isSecureTextEntry(), secure) << "the eye button works without its picture";
      }
    }
    renderScreen();
    core->calls.clear();
    tap(s.button);
    // The text typed above is long enough for the name and password rules and not blank for the
    // phone rule, so one press must give one call.
    EXPECT_EQ(core->calls.size(), 1u);
    manager().dismissTop();
    loop().advance(1);
    settle();
  }
}

TEST_F(BadInputFixture, AnEmptyDiallingCodeListLeavesThePhoneScreensUsable) {
  const std::string fileName = state().strings().areaCodesFileName();
  // Overwrites the list with an empty JSON array before the screen is made, so the file is there
  // and readable but holds no country.
  testing_support::writeTestFile(bundleDir() / fileName, "[]");
  auto screen = open(std::make_shared<PhoneLoginScreen>());
  // With no country to take a code from, what remains is the bare prefix, where the other tests
  // see "+1".
  EXPECT_EQ(screen->phoneField()->areaCode(), style().strings().areaCodePrefix()) << "no code to pick";
  renderScreen();

  tap("countryCodeButton");
  loop().advance(1);
  settle();
  auto table = std::dynamic_pointer_cast<platform::TableView>(ui.findById("countryTable"));
  ASSERT_TRUE(table) << "the picker opens with nothing to pick";
  EXPECT_EQ(table->numberOfRows(0), 0);
  auto search = field("countrySearch");
  ASSERT_TRUE(search);
  // Filtering a list that is already empty must also work, and the search starts with a plus sign
  // as a player looking for a code might type it.
  ASSERT_TRUE(ui.typeText(*search, "+7"));
  EXPECT_EQ(table->numberOfRows(0), 0);
  renderScreen();
  ASSERT_TRUE(ui.tapScreen({1, 1}));  // a tap outside any row selects nothing
  // Nothing can be picked, so the test leaves the picker itself. Popping without animation needs
  // no wait for the clock.
  screen->navigationController()->popViewController(false);
  settle();

  ASSERT_TRUE(ui.typeText(*field("phoneField"), "5550100"));
  tap("codeButton");
  ASSERT_EQ(core->calls.size(), 1u) << "the code can still be asked for";
  // Only the action's name is checked, as the point is that the request goes out at all.
  EXPECT_EQ(core->calls[0][0], "code");
  ASSERT_TRUE(ui.typeText(*field("codeField"), "1234"));
  tap("confirmButton");
  // The list was not cleared, so the login is the second entry after the code request.
  ASSERT_EQ(core->calls.size(), 2u);
  EXPECT_EQ(core->calls[1][0], "phone");
  // The button still shows the bare prefix after the whole round, so neither the picker nor the
  // two calls put a code in its place.
  EXPECT_EQ(screen->phoneField()->codeButton()->currentTitle(), style().strings().areaCodePrefix());
}

}  // namespace
}  // namespace sdk
