// Snapshot tests of the login screens: each screen is opened the way the SDK opens it (the
// screen router puts it in a login container in the SDK's window over the game window) or
// reached from there by the player's taps, in English and Russian, and the whole device
// screen is rendered to PNG and compared with a reviewed reference in tests/golden
// (login_<screen>_<language>.png). GS_UPDATE_GOLDEN=1 rewrites the references. The
// guest-credentials screen is pictured beside its own tests.
//
// Everything that could move between runs is fixed: the server configuration (the login
// ways' titles and colours), the wall clock and time zone behind the last-login line, the
// device's region behind the dialling code, and every animation is run to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/label.h"
#include "sdk/base/color_utils.h"
#include "platform/uikit/button.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/text_measurement.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/testing/golden_image.h"
#include "sdk/account/screens/account_screens.h"
#include "sdk/net/account_store.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/ui_test_fixture.h"
#include "platform/net/url_session_fake.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/testing/quiet_login_actions.h"
#include "sdk/base/extra_settings.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/support_screen_controller.h"

namespace sdk {
namespace {

// 2026-03-01 10:00 UTC: a Sunday, the first of a month.
constexpr double kWallTime = 1772359200;

// The login ways as the publisher's server sends them, with its titles in the device's
// language (the server answers in the language the device reports).
const char* loginWayTable(const std::string& language) {
  if (language == "ru") {
    return R"({
      "guest": {"status": 1, "title": "Играть как гость", "color": "#6C7A89"},
      "account": {"status": 1, "title": "Вход по логину", "color": "#2E86DE"},
      "phone": {"status": 1, "title": "Вход по телефону", "color": "#10AC84"},
      "facebook": {"status": 1, "title": "Войти через Facebook", "color": "#1877F2"},
      "vk": {"status": 1, "title": "Войти через VK", "color": "#0077FF"},
      "partner": {"status": 1, "title": "Партнёрский аккаунт", "color": "#8E44AD"},
      "mystery": {"status": 0, "title": "Скрытый способ"}
    })";
  }
  return R"({
    "guest": {"status": 1, "title": "Play as guest", "color": "#6C7A89"},
    "account": {"status": 1, "title": "Account login", "color": "#2E86DE"},
    "phone": {"status": 1, "title": "Phone login", "color": "#10AC84"},
    "facebook": {"status": 1, "title": "Continue with Facebook", "color": "#1877F2"},
    "vk": {"status": 1, "title": "Continue with VK", "color": "#0077FF"},
    "partner": {"status": 1, "title": "Partner account", "color": "#8E44AD"},
    "mystery": {"status": 0, "title": "Hidden way"}
  })";
}

enum class Device { phone, landscape, tablet };

platform::DeviceProfile profileOf(Device device) {
  switch (device) {
    case Device::landscape:
      return platform::DeviceProfile::notchedPhoneLandscape();
    case Device::tablet:
      return platform::DeviceProfile::tablet();
    case Device::phone:
      break;
  }
  return platform::DeviceProfile::notchedPhonePortrait();
}

class LoginScreensSnapshotTest;

struct SnapshotCase {
  const char* name;  // the reference is login_<name>_<language>.png
  void (LoginScreensSnapshotTest::*open)();
  Device device = Device::phone;
  // false: only the checks run on it, there is no reference picture.
  bool hasReference = true;
};
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class LoginScreensSnapshotTest : public testing::UiFixture,
                                 public ::testing::WithParamInterface<std::tuple<SnapshotCase, const char*>> {
 protected:
  LoginScreensSnapshotTest() : testing::UiFixture(language() == "ru" ? "ru-RU" : "en-US") {
    auto locale = env.locale();
    locale.region = language() == "ru" ? "RU" : "US";
    locale.timeZone = "UTC";
    env.setLocale(locale);
    registerAccountScreens(env);
    env.virtualClock()->setWallTime(kWallTime);
    auto config = std::make_shared<ServerConfig>();
    config->loginWayTable = platform::parseJson(loginWayTable(language())).value();
    state().setServerConfig(config);
    AccountStore::attach(env);
  }

  static std::string language() { return std::get<1>(GetParam()); }
  static const SnapshotCase& snapshot() { return std::get<0>(GetParam()); }
  const ScreenUiTexts& texts() { return style().texts(); }

  // Runs every animation (pushes, fades, the cross-dissolve of the tick box) to its end.
  void finishAnimations() {
    settle();
    loop().advance(1);
    settle();
  }
  void tapId(const std::string& id) {
    auto view = ui.findById(id);
    ASSERT_TRUE(view) << "no view " << id << " on screen";
    ui.tap(*view);
    finishAnimations();
  }
  void tapText(const std::string& text) {
    auto view = ui.findByText(text);
    ASSERT_TRUE(view) << "no \"" << text << "\" on screen";
    ui.tap(*view);
    finishAnimations();
  }
  void open(ScreenKind kind, std::any params = {}) {
    ASSERT_TRUE(ScreenRouter::openScreen(kind, std::move(params), core));
    finishAnimations();
  }

  static std::string since(double seconds) { return std::to_string(static_cast<long long>(kWallTime - seconds)); }
  void saveAccount(std::optional<std::string> name, double secondsAgo, std::int64_t type, const std::string& id) {
    auto record = std::make_shared<AccountRecord>();
    record->userId = id;
    record->userName = std::move(name);
    record->lastLoginTime = since(secondsAgo);
    record->loginType = type;
    ASSERT_TRUE(AccountStore::saveToList(record));
  }

  std::shared_ptr<testing::QuietLoginActions> core = std::make_shared<testing::QuietLoginActions>();

 public:
  // ---- the screens, as a player reaches them (the table below names them)

  void firstLogin() { open(ScreenKind::firstLogin); }
  // A login way on the first screen: the first tap shows the agreement alert, whose first
  // button ticks the box; the second tap goes on.
  void throughLoginWay(const std::string& way) {
    firstLogin();
    tapId(way);
    tapText(texts().agreementAcceptTitle());
    tapId(way);
  }
  void passwordLogin() { throughLoginWay("account"); }
  void registerAccount() {
    passwordLogin();
    tapId("registerButton");
  }
  void forgotPassword() {
    passwordLogin();
    tapId("forgotPasswordButton");
  }
  void phoneLogin() { throughLoginWay("phone"); }
  // Typing the code, the keyboard up.
  void phoneLoginTyping() {
    phoneLogin();
    tapId("codeField");
    loop().advance(1);
    finishAnimations();
  }
  void countryCodePicker() {
    phoneLogin();
    tapId("countryCodeButton");
  }
  void bindPhone() { open(ScreenKind::bindPhone, platform::Json::array({0, ""})); }
  void changePassword() { open(ScreenKind::changePassword); }
  void phoneAccountChooser() {
    PhoneAccountChoice choice;
    choice.accounts = platform::Json::array({{{"name", "anna_k"}}, {{"name", "Борис"}}, {{"name", "player_3017"}}});
    choice.phone = "+15550100";
    choice.code = "1234";
    choice.areaCode = "+1";
    open(ScreenKind::phoneAccountChooser, choice);
  }
  // Three saved accounts: the newest used this morning, one without a name, one weeks ago.
  void savedAccounts() {
    saveAccount("anna_k", 3 * 3600, 1, "u1");
    saveAccount(std::nullopt, 2 * 86400, 3, "u2");
    saveAccount("Борис", 40 * 86400, 9, "u3");
    open(ScreenKind::savedAccounts);
  }
  // The support screen, from the first screen's help button, with the contacts the
  // shipped scenarios give.
  void support() {
    auto extra = std::make_shared<ExtraSettings>();
    extra->firstContact = "support@example.invalid";
    extra->secondContact = "";
    state().setExtraSettings(extra);
    firstLogin();
    tapId("helpButton");
  }
  std::shared_ptr<SupportScreenController> supportScreen() {
    auto& stack = manager().presentationStack();
    if (stack.empty()) return nullptr;
    auto* nav = dynamic_cast<platform::NavigationController*>(stack.back()->rootViewController().get());
    return nav ? std::dynamic_pointer_cast<SupportScreenController>(nav->topViewController()) : nullptr;
  }
  void tapCorner(const std::shared_ptr<platform::View>& (SupportScreenController::*corner)() const) {
    auto screen = supportScreen();
    ASSERT_TRUE(screen) << "the support screen is not on top";
    auto taps = static_cast<int>(state().strings().view<UiStrings>().supportCornerTapCount());
    ASSERT_TRUE(ui.tap(*((*screen).*corner)(), taps));
    finishAnimations();
  }
  // The diagnostics browser and the log viewer, from the support screen's corners.
  void diagnostics() {
    support();
    tapCorner(&SupportScreenController::infoCorner);
  }
  void logViewer() {
    support();
    tapCorner(&SupportScreenController::logCorner);
  }
  // The agreement pages, from the first screen's agreement link, with the first document
  // (a plain text, as the shipped scenarios serve it) loaded.
  void agreementPages() {
    auto fake = std::make_unique<platform::FakeUrlSession>();
    auto* session = fake.get();
    ASSERT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    auto config = std::make_shared<ServerConfig>(*state().serverConfig());
    config->links = std::make_shared<LinkSet>();
    config->links->firstDocumentUrl = "http://docs.test/static/agreement.txt";
    config->links->secondDocumentUrl = "http://docs.test/static/privacy.txt";
    state().setServerConfig(config);
    firstLogin();
    auto& stack = manager().presentationStack();
    ASSERT_FALSE(stack.empty());
    auto* nav = dynamic_cast<platform::NavigationController*>(stack.back()->rootViewController().get());
    ASSERT_TRUE(nav);
    auto screen = std::dynamic_pointer_cast<FirstLoginScreen>(nav->topViewController());
    ASSERT_TRUE(screen);
    screen->openAgreementPages(screen->agreementLabel());
    finishAnimations();
    const char* document =
        language() == "ru"
            ? "Пользовательское соглашение\n\n1. Общие положения\nНастоящее соглашение регулирует использование "
              "игры и связанных с ней сервисов. Начиная игру, вы подтверждаете, что прочитали его.\n\n"
              "2. Учётная запись\nВы отвечаете за сохранность данных для входа в свою учётную запись."
            : "User Agreement\n\n1. General\nThis agreement governs your use of the game and the services that "
              "come with it. By playing you confirm that you have read it.\n\n2. Your account\nYou are "
              "responsible for keeping the sign-in details of your account safe.";
    auto pending = session->pendingTasks();
    ASSERT_FALSE(pending.empty()) << "the first document is asked for";
    ASSERT_TRUE(session->complete(pending.front(), platform::FakeAnswer::text(200, document)));
    session->flush();
    finishAnimations();
  }
  void savedAccountsExpanded() {
    savedAccounts();
    auto table = std::dynamic_pointer_cast<platform::TableView>(ui.findById("savedAccountTable"));
    ASSERT_TRUE(table);
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    ui.tap(*cell);
    finishAnimations();
  }
};

TEST_P(LoginScreensSnapshotTest, ScreenMatchesItsReference) {
  if (!snapshot().hasReference) GTEST_SKIP() << "checked on this device without a picture";
  ASSERT_FALSE(texts().loginEntryTitle().empty()) << "the bundle's texts are needed";
  if (snapshot().device != Device::phone) app.setDeviceProfile(profileOf(snapshot().device));
  (this->*snapshot().open)();
  if (HasFatalFailure()) return;
  finishAnimations();
  auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
  auto reference = std::filesystem::path(GS_GOLDEN_DIR) /
                   ("login_" + std::string(snapshot().name) + "_" + language() + ".png");
  auto result = platform::matchGolden(png, reference);
  EXPECT_TRUE(result.matches) << result.message;
  // GS_SCREEN_PICTURES=<folder>: the same screen with the phone's overlays (status bar,
  // notch, home indicator, keyboard), as the README shows it.
  if (const char* folder = std::getenv("GS_SCREEN_PICTURES"); folder && *folder) {
    auto dressed = platform::Renderer::renderScreenPng(app, {.scale = 2, .deviceOverlays = true});
    std::filesystem::create_directories(folder);
    std::ofstream out(std::filesystem::path(folder) / reference.filename(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(dressed.data()), static_cast<std::streamsize>(dressed.size()));
    EXPECT_TRUE(out.good()) << "could not write the picture into " << folder;
  }
}

// What a picture shows only to a reviewer, checked on every case: the card stays inside
// the screen's safe area, every view on it stays inside it, no two of its parts overlap,
// and no label is cut short (a one-line text wider than its label, a wrapped text taller).
TEST_P(LoginScreensSnapshotTest, EverythingFitsTheCard) {
  if (snapshot().device != Device::phone) app.setDeviceProfile(profileOf(snapshot().device));
  (this->*snapshot().open)();
  if (HasFatalFailure()) return;
  finishAnimations();
  ASSERT_FALSE(manager().presentationStack().empty());
  auto root = manager().presentationStack().back()->rootViewController();
  auto* nav = dynamic_cast<platform::NavigationController*>(root.get());
  ASSERT_TRUE(nav && nav->topViewController());
  auto card = nav->topViewController()->view();
  ASSERT_TRUE(card);
  constexpr double kSlack = 0.5;
  auto within = [&](const platform::Rect& inner, const platform::Rect& outer) {
    return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
           inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
  };
  const auto& device = app.device();
  platform::Rect safe{device.safeAreaInsets.left, device.safeAreaInsets.top,
                      device.screenSize.width - device.safeAreaInsets.left - device.safeAreaInsets.right,
                      device.screenSize.height - device.safeAreaInsets.top - device.safeAreaInsets.bottom};
  EXPECT_TRUE(within(card->convert(card->bounds(), nullptr), safe)) << "the card leaves the safe area";

  auto describe = [](const platform::View& v) {
    std::string id = v.accessibilityIdentifier();
    return std::string(v.className()) + (id.empty() ? "" : " " + id) + " \"" + platform::UiDriver::shownText(v) + "\"";
  };
  // The card's back and close items read on the card.
  if (auto* screen = dynamic_cast<SdkScreenController*>(nav->topViewController().get())) {
    for (auto* item : {screen->backButton().get(), screen->closeButton().get()}) {
      if (item->isHidden()) continue;
      EXPECT_GE(contrastRatio(item->titleColor(platform::controlStateNormal), card->backgroundColor()),
                kReadableContrast)
          << describe(*item) << " is hard to read on the card";
    }
  }
  std::vector<const platform::View*> stack{card.get()};
  while (!stack.empty()) {
    const platform::View* v = stack.back();
    stack.pop_back();
    for (const auto& sub : v->subviews()) {
      if (sub->isHidden() || sub->alpha() <= 0) continue;
      EXPECT_TRUE(within(sub->convert(sub->bounds(), card.get()), card->bounds())) << describe(*sub) << " leaves the card";
      // A placeholder shows on one line inside the field's text area.
      if (auto* field = dynamic_cast<const platform::TextField*>(sub.get()); field && !field->placeholder().empty()) {
        EXPECT_LE(platform::measureText(field->placeholder(), field->font()).width, field->textRect().width() + 1)
            << describe(*field) << " placeholder \"" << field->placeholder() << "\" is cut short";
      }
      // Each tab title fits its segment, in the selected (heavier) weight too.
      if (auto* tabs = dynamic_cast<const platform::SegmentedControl*>(sub.get())) {
        const double segment = tabs->bounds().width() / std::max(1, tabs->numberOfSegments()) - 8;
        for (int i = 0; i < tabs->numberOfSegments(); ++i)
          EXPECT_LE(platform::measureText(tabs->title(i), {tabs->font().size, platform::FontWeight::semibold}).width,
                    segment + 1)
              << describe(*tabs) << " tab \"" << tabs->title(i) << "\" is cut short";
      }
      // A title drawn on a fill (a filled button, a login way) reads on it.
      if (auto* button = dynamic_cast<const platform::Button*>(sub.get());
          button && !button->currentTitle().empty() && button->backgroundImage(platform::controlStateNormal)) {
        platform::Color fill = button->backgroundImage(platform::controlStateNormal)->pixel(0, 0);
        EXPECT_GE(contrastRatio(button->titleColor(platform::controlStateNormal), fill), kReadableContrast)
            << describe(*button) << " title is hard to read on its fill";
      }
      if (auto* label = dynamic_cast<const platform::Label*>(sub.get()); label && !label->text().empty()) {
        const auto b = label->bounds();
        if (label->numberOfLines() == 1)
          EXPECT_LE(label->sizeThatFits({0, 0}).width, b.size.width + 1) << describe(*label) << " is cut short";
        else
          EXPECT_LE(label->sizeThatFits({b.size.width, 0}).height, b.size.height + 1) << describe(*label) << " is cut short";
      }
      // A scrolling list's rows are meant to run past its edges.
      if (!dynamic_cast<const platform::ScrollView*>(sub.get())) stack.push_back(sub.get());
    }
  }
  // The card's parts side by side: a plain invisible view (a hidden tap corner) draws nothing.
  std::vector<std::shared_ptr<platform::View>> parts;
  for (const auto& sub : card->subviews())
    if (!sub->isHidden() && sub->alpha() > 0 &&
        !(sub->className() == "UIView" && sub->subviews().empty() && sub->backgroundColor().alpha <= 0))
      parts.push_back(sub);
  for (std::size_t i = 0; i < parts.size(); ++i)
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      platform::Rect a = parts[i]->frame(), b = parts[j]->frame();
      double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
      double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
      EXPECT_FALSE(w > kSlack && h > kSlack) << describe(*parts[i]) << " overlaps " << describe(*parts[j]);
    }
}

using T = LoginScreensSnapshotTest;
const SnapshotCase kCases[] = {
    {"first_login", &T::firstLogin},
    {"first_login_landscape", &T::firstLogin, Device::landscape},
    {"first_login_tablet", &T::firstLogin, Device::tablet},
    {"saved_accounts", &T::savedAccounts},
    {"saved_accounts_expanded", &T::savedAccountsExpanded},
    {"saved_accounts_landscape", &T::savedAccounts, Device::landscape},
    {"saved_accounts_tablet", &T::savedAccounts, Device::tablet},
    {"password_login", &T::passwordLogin},
    {"register", &T::registerAccount},
    {"phone_login", &T::phoneLogin},
    {"phone_login_typing_landscape", &T::phoneLoginTyping, Device::landscape},
    {"forgot_password", &T::forgotPassword},
    {"bind_phone", &T::bindPhone},
    {"change_password", &T::changePassword},
    {"phone_account_chooser", &T::phoneAccountChooser},
    {"country_code_picker", &T::countryCodePicker},
    {"support", &T::support},
    {"diagnostics", &T::diagnostics},
    {"log_viewer", &T::logViewer},
    {"agreement_pages", &T::agreementPages},
};

// Every screen on the devices its reference pictures do not show, for the checks alone.
std::vector<SnapshotCase> onEveryOtherDevice() {
  // The cases point at their names: a deque keeps them in place however often this runs.
  static std::deque<std::string> names;
  std::vector<SnapshotCase> out;
  for (const SnapshotCase& c : kCases) {
    if (c.device != Device::phone) continue;
    for (const auto& other : {std::pair{Device::landscape, "_landscape"}, std::pair{Device::tablet, "_tablet"}}) {
      const Device device = other.first;
      const char* suffix = other.second;
      bool pictured = std::any_of(std::begin(kCases), std::end(kCases),
                                  [&](const SnapshotCase& o) { return o.open == c.open && o.device == device; });
      if (pictured) continue;
      names.push_back(std::string(c.name) + suffix);
      out.push_back({names.back().c_str(), c.open, device, false});
    }
  }
  return out;
}

std::string caseName(const ::testing::TestParamInfo<LoginScreensSnapshotTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Screens, LoginScreensSnapshotTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values("en", "ru")), caseName);
INSTANTIATE_TEST_SUITE_P(OtherDevices, LoginScreensSnapshotTest,
                         ::testing::Combine(::testing::ValuesIn(onEveryOtherDevice()), ::testing::Values("en", "ru")),
                         caseName);

}  // namespace
}  // namespace sdk
