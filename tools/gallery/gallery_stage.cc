/*
 * Builds a simulated device around the SDK, brings one named screen up on it and returns that
 * screen as PNG bytes with layout warnings. takeShot looks the name up in the catalogue, makes a
 * fresh container folder, constructs a Stage over it, runs the entry's opener and renders what is
 * then on screen. Openers share one signature and chain longer routes from shorter ones with &&,
 * so the first failed step ends the route and leaves its reason in the error string. The clock is
 * virtual and the network and web engine are scripted, so an opener queues answers before the
 * request and advances the loop before it looks for the next view.
 */
#include "tools/gallery/gallery_stage.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session_fake.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/uikit/window.h"
#include "platform/webkit/scripted_web_engine.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/account_screens.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/testing/quiet_login_actions.h"
#include "sdk/base/account_record.h"
#include "sdk/base/extra_settings.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/ui_texts.h"
#include "sdk/message/channel_models.h"
#include "sdk/message/marquee_strip.h"
#include "sdk/net/account_store.h"
#include "sdk/net/current_account_source.h"
#include "sdk/net/net_strings.h"
#include "sdk/payment/created_order.h"
#include "sdk/payment/pay_channel_actions.h"
#include "sdk/payment/pay_channel_screen.h"
#include "sdk/payment/payment_screens.h"
#include "sdk/payment/testing/sample_pay_channel.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/support_screen_controller.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace gallery {

using platform::Json;

namespace {

// 2026-03-01 10:00 UTC: the wall clock behind the saved accounts' "last login" lines.
constexpr double kWallTime = 1772359200;

// Ignores both callbacks, so nothing follows when the channel screen reports a choice or a close.
// The Stage keeps the instance alive, because screens are given it as a weak pointer.
class QuietPayActions final : public sdk::PayChannelActions {
 public:
  void payChannelChosen(const sdk::PayChannel&) override {}
  void payChannelsClosed() override {}
};

// Sample content in the shot's language: what the publisher's server and the game would
// send. English for a language without its own samples.
struct Samples {
  // JSON text, parsed in the Stage constructor. Its keys "account" and "phone" are also the view
  // ids that the login openers tap, so a renamed key has to change in both language tables and in
  // those openers.
  const char* loginWays;  // the server's login-way table
  const char* sessionEnded;
  const char* updateMessage;
  const char* connectionMessage;
  const char* retry;
  const char* settings;
  const char* marquee;
  const char* agreement;
  const char* bankCard;
  const char* wallet;
  const char* storeDescription;
  const char* cardDescription;
  const char* gems;
  const char* discount;
};

// Filled by position. The fields are all const char*, so the compiler accepts two swapped strings,
// and an entry left off the end becomes a null pointer. A new field needs its text at the same
// place here and in kRussian.
const Samples kEnglish{
    R"({
      "guest": {"status": 1, "title": "Play as guest", "color": "#6C7A89"},
      "account": {"status": 1, "title": "Account login", "color": "#2E86DE"},
      "phone": {"status": 1, "title": "Phone login", "color": "#10AC84"},
      "facebook": {"status": 1, "title": "Continue with Facebook", "color": "#1877F2"},
      "vk": {"status": 1, "title": "Continue with VK", "color": "#0077FF"},
      "partner": {"status": 1, "title": "Partner account", "color": "#8E44AD"}
    })",
    "Your session has ended. Please sign in again.",
    "Update now to keep playing with your friends.",
    "Check your connection and try again.",
    "Try again",
    "Settings",
    "Double gold this weekend!",
    "User Agreement\n\n1. General\nThis agreement governs your use of the game and the services that come with "
    "it. By playing you confirm that you have read it.\n\n2. Your account\nYou are responsible for keeping the "
    "sign-in details of your account safe.",
    "Bank card",
    "Partner wallet",
    "Pay with your Apple account",
    "Instant, [[+10% coins]] on top",
    "+100 gems",
    "12% off",
};

const Samples kRussian{
    R"({
      "guest": {"status": 1, "title": "Играть как гость", "color": "#6C7A89"},
      "account": {"status": 1, "title": "Вход по логину", "color": "#2E86DE"},
      "phone": {"status": 1, "title": "Вход по телефону", "color": "#10AC84"},
      "facebook": {"status": 1, "title": "Войти через Facebook", "color": "#1877F2"},
      "vk": {"status": 1, "title": "Войти через VK", "color": "#0077FF"},
      "partner": {"status": 1, "title": "Партнёрский аккаунт", "color": "#8E44AD"}
    })",
    "Сеанс завершён. Пожалуйста, войдите снова.",
    "Обновите игру, чтобы продолжить играть с друзьями.",
    "Проверьте подключение к сети и попробуйте ещё раз.",
    "Повторить",
    "Настройки",
    "Двойное золото в эти выходные!",
    "Пользовательское соглашение\n\n1. Общие положения\nНастоящее соглашение регулирует использование игры и "
    "связанных с ней сервисов. Начиная игру, вы подтверждаете, что прочитали его.\n\n2. Учётная запись\nВы "
    "отвечаете за сохранность данных для входа в свою учётную запись.",
    "Банковская карта",
    "Кошелёк партнёра",
    "Оплата через App Store",
    "Сразу [[+10% монет]] к покупке",
    "+100 кристаллов",
    "скидка 12%",
};

// Both tables have static storage, which is why a Stage can keep the returned reference for its
// whole life. The match is exact: "ru" gets Russian, while "de" or "RU" gets English.
const Samples& samplesFor(const std::string& language) { return language == "ru" ? kRussian : kEnglish; }

// The .invalid names are reserved and do not resolve. Icon and agreement addresses serve as keys:
// the fake session answers a request with what was queued under the same string.
constexpr const char* kStoreIcon = "http://icons.gallery.invalid/store.png";
constexpr const char* kCardIcon = "http://icons.gallery.invalid/card.png";
constexpr const char* kWalletIcon = "http://icons.gallery.invalid/wallet.png";
constexpr const char* kFirstDocument = "http://docs.gallery.invalid/agreement.txt";
constexpr const char* kCentrePage = "https://centre.gallery.invalid/home";
constexpr const char* kPopupPage = "https://pages.gallery.invalid/news";

// "en" gives "US"; other codes are upper-cased, so "ru" gives "RU" and the preferred language
// becomes "ru-RU". The cast to unsigned char is needed because toupper is undefined for negative
// char values.
std::string regionOf(const std::string& language) {
  if (language == "en") return "US";
  std::string region = language;
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return region;
}

// The bundle folder's name inside the app bundle (<name>.bundle).
std::string bundleNameIn(const std::filesystem::path& appDir) {
  // With the error code passed in, a folder that cannot be opened yields an end iterator instead
  // of an exception, and the function returns an empty name. With several .bundle folders the
  // first one listed is taken, and that order is unspecified.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(appDir, ec))
    if (entry.is_directory(ec) && entry.path().extension() == ".bundle") return entry.path().stem().string();
  return {};
}

}  // namespace

// The world of one shot: an environment with its own container folder, the fake session, the
// scripted web engine, a window that plays the game, and the helpers openers use to move about.
// The environment owns most of it, and the raw pointers below point into it. A stage cannot be
// copied, since two of them would remove the same folder.
class Stage {
 public:
  // `root`: a fresh folder for the world's container, removed with the stage.
  Stage(const Shot& shot, const StageOptions& options, std::filesystem::path root)
      : shot_(shot), samples_(samplesFor(shot.language)), root_(std::move(root)) {
    // Locale, time zone and clock are fixed here rather than taken from the host, so the same shot
    // comes out alike on different machines.
    platform::EnvironmentOptions env;
    env.containerDir = root_ / "container";
    env.bundleDir = options.appDir;
    env.virtualTime = true;
    env.locale.preferredLanguages = {shot.language + "-" + regionOf(shot.language)};
    env.locale.region = regionOf(shot.language);
    env.locale.timeZone = "UTC";
    env_ = std::make_unique<platform::Environment>(std::move(env));
    // state() looks the runtime state up in env_, so this can come only after the environment has
    // been created.
    state().setBundleName(bundleNameIn(options.appDir));
    // Must be the same moment that saveAccount counts back from, or the "last login" lines would
    // be off by the difference.
    env_->virtualClock()->setWallTime(kWallTime);

    auto fake = std::make_unique<platform::FakeUrlSession>();
    // The plain pointer is taken before the move on the next line empties `fake`. The environment
    // owns the session from then on, and openers queue answers through this pointer.
    session_ = fake.get();
    env_->install<platform::UrlSession>(std::move(fake));
    web_ = &platform::ScriptedWebEngineFactory::install(*env_);
    web_->setSnapshotColor(platform::Color{0.93, 0.94, 0.96, 1});

    app_ = &env_->shared<platform::Application>();
    ui_ = std::make_unique<platform::UiDriver>(*app_);
    // A plain green window in the game's place, under whatever the SDK puts up. The marquee opener
    // adds its strip to this window directly.
    game_ = std::make_shared<platform::Window>(app_->firstWindowScene());
    game_->setClassName(sdk::UiStyle::shared().strings().engineWindowClassName());
    game_->setBackgroundColor(platform::Color{0.13, 0.35, 0.22, 1});
    game_->makeKeyAndVisible();

    sdk::registerAccountScreens(*env_);
    sdk::registerPaymentScreens(*env_);
    sdk::AccountStore::attach(*env_);
    auto config = std::make_shared<sdk::ServerConfig>();
    // Text that does not parse leaves the login-way table as ServerConfig creates it, without an
    // error at this point.
    if (auto table = platform::parseJson(samples_.loginWays)) config->loginWayTable = *table;
    config->themeColors = std::make_shared<sdk::ThemeColors>();
    config->themeColors->backgroundColor = shot.theme.backgroundColor;
    config->themeColors->accentColor = shot.theme.accentColor;
    config->themeColors->navButtonColor = shot.theme.navButtonColor;
    state().setServerConfig(config);
    // The device is switched once the window and the configuration exist. The settle after it lets
    // the layout take up the new size and orientation before an opener measures or taps anything.
    app_->setDeviceProfile(simulator::deviceProfile(shot.device, shot.landscape));
    settle();
  }

  // The order matters: the window and the driver hang on the application, which lives in the
  // environment, so they go first. The environment is reset by hand because members are otherwise
  // destroyed after this body, when the container folder would already have been deleted beneath
  // it. A failed removal is ignored, as a destructor has nobody to report it to.
  ~Stage() {
    game_.reset();
    ui_.reset();
    env_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  platform::Environment& env() { return *env_; }
  platform::Application& app() { return *app_; }
  platform::UiDriver& ui() { return *ui_; }
  platform::RunLoop& loop() { return env_->mainLoop(); }
  platform::FakeUrlSession& session() { return *session_; }
  platform::Window& game() { return *game_; }
  sdk::SdkRuntimeState& state() { return env_->shared<sdk::SdkRuntimeState>(); }
  sdk::WindowManager& manager() { return env_->shared<sdk::WindowManager>(); }
  const sdk::ScreenUiTexts& screenTexts() { return sdk::UiStyle::shared().texts(); }
  const sdk::UiTexts& texts() { return state().uiTexts(); }
  const Samples& samples() const { return samples_; }
  const Shot& shot() const { return shot_; }
  // Held by the stage because open() hands screens a weak pointer. An object created in the call
  // itself would be gone as soon as the call ended.
  std::shared_ptr<sdk::testing::QuietLoginActions> loginActions = std::make_shared<sdk::testing::QuietLoginActions>();
  std::shared_ptr<QuietPayActions> payActions = std::make_shared<QuietPayActions>();

  void settle() { ui_->settle(); }
  // Runs every animation (pushes, fades, the tick box's cross-dissolve) to its end.
  void finishAnimations() {
    // The first settle lets work that is already queued start its animations, the virtual second
    // carries them to their end, and the last settle handles what their completion set off.
    // Something that must still be moving or visible in the picture has to allow for this second.
    settle();
    loop().advance(1);
    settle();
  }
  // `params` travels as std::any, so the caller must pass the exact type the screen expects; a
  // type that merely converts to it will not be found. An empty `delegate` opens the screen
  // without one. On success the opening animation has ended, so the next step can search the new
  // screen at once.
  bool open(sdk::ScreenKind kind, std::any params, std::weak_ptr<sdk::ScreenDelegate> delegate, std::string* error) {
    if (!sdk::ScreenRouter::openScreen(kind, std::move(params), std::move(delegate))) {
      *error = "the router refused screen kind " + std::to_string(static_cast<int>(kind));
      return false;
    }
    finishAnimations();
    return true;
  }
  // Looks the view up at the moment of the call, so the screen that holds it must already be open.
  // `taps` above 1 makes it a multiple tap at one place.
  bool tapId(const std::string& id, std::string* error, int taps = 1) {
    auto view = ui_->findById(id);
    if (!view) {
      *error = "no view " + id + " on screen";
      return false;
    }
    ui_->tap(*view, taps);
    finishAnimations();
    return true;
  }
  // The text must be the one shown in the shot's language, so callers pass a title from the SDK's
  // own texts rather than a literal.
  bool tapText(const std::string& text, std::string* error) {
    auto view = ui_->findByText(text);
    if (!view) {
      *error = "no \"" + text + "\" on screen";
      return false;
    }
    ui_->tap(*view);
    finishAnimations();
    return true;
  }
  // The screen on top of the SDK's topmost window, when it is a T.
  template <class T>
  std::shared_ptr<T> top() {
    // Gives null in three cases: no SDK window is up, the topmost window's root is not a
    // navigation controller, or the controller on top is of another class. Callers turn null into
    // an error message.
    auto& stack = manager().presentationStack();
    if (stack.empty()) return nullptr;
    auto* nav = dynamic_cast<platform::NavigationController*>(stack.back()->rootViewController().get());
    return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
  }
  // The login time is stored as whole seconds in a string, counted back from kWallTime. An age of
  // 3 * 3600 gives 1772359200 - 10800 = "1772348400", which is 07:00 UTC on the stage's day.
  bool saveAccount(std::optional<std::string> name, double secondsAgo, std::int64_t type, const std::string& id) {
    auto record = std::make_shared<sdk::AccountRecord>();
    record->userId = id;
    record->userName = std::move(name);
    record->lastLoginTime = std::to_string(static_cast<long long>(kWallTime - secondsAgo));
    record->loginType = type;
    return sdk::AccountStore::saveToList(record);
  }

 private:
  Shot shot_;
  const Samples& samples_;
  std::filesystem::path root_;
  std::unique_ptr<platform::Environment> env_;
  // These three point to objects owned by env_ and are dangling once it is reset.
  platform::FakeUrlSession* session_ = nullptr;
  platform::ScriptedWebEngineFactory* web_ = nullptr;
  platform::Application* app_ = nullptr;
  std::unique_ptr<platform::UiDriver> ui_;
  std::shared_ptr<platform::Window> game_;
};

namespace {

// ---- the screens, as the SDK or the player reaches them

bool firstLogin(Stage& s, std::string* e) { return s.open(sdk::ScreenKind::firstLogin, {}, s.loginActions, e); }

// A login way on the first screen: the first tap shows the agreement alert, whose first
// button ticks the box; the second tap goes on.
bool throughLoginWay(Stage& s, const std::string& way, std::string* e) {
  // The order is fixed: the accept button exists only while the alert from the first tap is up,
  // and the second tap gets through only because that button ticked the box. A missing view at one
  // step stops the rest.
  return firstLogin(s, e) && s.tapId(way, e) && s.tapText(s.screenTexts().agreementAcceptTitle(), e) &&
         s.tapId(way, e);
}
// Stops after the first tap. The box is still unticked on a fresh stage, so the alert appears
// instead of the login form.
bool agreementAlert(Stage& s, std::string* e) { return firstLogin(s, e) && s.tapId("account", e); }
bool passwordLogin(Stage& s, std::string* e) { return throughLoginWay(s, "account", e); }
bool registerAccount(Stage& s, std::string* e) { return passwordLogin(s, e) && s.tapId("registerButton", e); }
bool forgotPassword(Stage& s, std::string* e) { return passwordLogin(s, e) && s.tapId("forgotPasswordButton", e); }
bool phoneLogin(Stage& s, std::string* e) { return throughLoginWay(s, "phone", e); }
bool phoneLoginTyping(Stage& s, std::string* e) {
  if (!phoneLogin(s, e) || !s.tapId("codeField", e)) return false;
  s.loop().advance(1);
  s.finishAnimations();
  return true;
}
bool countryCodePicker(Stage& s, std::string* e) { return phoneLogin(s, e) && s.tapId("countryCodeButton", e); }
bool bindPhone(Stage& s, std::string* e) {
  return s.open(sdk::ScreenKind::bindPhone, Json::array({0, ""}), s.loginActions, e);
}
bool changePassword(Stage& s, std::string* e) {
  return s.open(sdk::ScreenKind::changePassword, {}, s.loginActions, e);
}
bool phoneAccountChooser(Stage& s, std::string* e) {
  sdk::PhoneAccountChoice choice;
  // Sample names in two scripts, so the list shows Latin and Cyrillic rows whichever language the
  // shot uses.
  choice.accounts = Json::array({{{"name", "anna_k"}}, {{"name", "Борис"}}, {{"name", "player_3017"}}});
  choice.phone = "+15550100";
  choice.code = "1234";
  choice.areaCode = "+1";
  return s.open(sdk::ScreenKind::phoneAccountChooser, choice, s.loginActions, e);
}
// Three saved accounts: one used this morning, one without a name, one weeks ago.
bool savedAccounts(Stage& s, std::string* e) {
  // Stored before the screen opens, so the list has its rows from the start. Counted back from 1
  // March 10:00, the ages fall on 1 March 07:00, 27 February and 20 January. The || chain stops at
  // the first record that cannot be saved.
  if (!s.saveAccount("anna_k", 3 * 3600, 1, "u1") || !s.saveAccount(std::nullopt, 2 * 86400, 3, "u2") ||
      !s.saveAccount("Борис", 40 * 86400, 9, "u3")) {
    *e = "the saved accounts could not be stored";
    return false;
  }
  return s.open(sdk::ScreenKind::savedAccounts, {}, s.loginActions, e);
}
bool savedAccountsExpanded(Stage& s, std::string* e) {
  if (!savedAccounts(s, e)) return false;
  // A cast from a null pointer gives null again, so a missing view, a view that is not a table and
  // a table without a first row all end in the one error below.
  auto table = std::dynamic_pointer_cast<platform::TableView>(s.ui().findById("savedAccountTable"));
  auto cell = table ? table->cellForRow({0, 0}) : nullptr;
  if (!cell) {
    *e = "the saved-account list has no first row";
    return false;
  }
  s.ui().tap(*cell);
  s.finishAnimations();
  return true;
}
bool guestCredentials(Stage& s, std::string* e) {
  // The parameter names are taken from the SDK's string table, so they stay in step with the keys
  // the SDK itself uses.
  const auto& t = s.state().strings().view<sdk::NetStrings>();
  return s.open(sdk::ScreenKind::guestCredentials, Json{{t.nameKey(), "guest-0"}, {t.passwordKey(), "Srv-Pass-9"}},
                {}, e);
}
// The support screen from the first screen's help button, with the contacts the shipped
// scenarios give.
bool support(Stage& s, std::string* e) {
  // The contacts are put in place before the first screen opens, so they are there by the time its
  // help button leads to the support screen.
  auto extra = std::make_shared<sdk::ExtraSettings>();
  extra->firstContact = "support@example.invalid";
  extra->secondContact = "";
  s.state().setExtraSettings(extra);
  return firstLogin(s, e) && s.tapId("helpButton", e);
}
bool supportCorner(Stage& s, bool info, std::string* e) {
  if (!support(s, e)) return false;
  auto screen = s.top<sdk::SupportScreenController>();
  if (!screen) {
    *e = "the support screen is not on top";
    return false;
  }
  // The number of taps is read from the SDK's strings, so the gesture follows a change there.
  // `info` picks the corner that opens diagnostics; the other one opens the log viewer.
  const auto taps = static_cast<int>(s.state().strings().view<sdk::UiStrings>().supportCornerTapCount());
  s.ui().tap(info ? *screen->infoCorner() : *screen->logCorner(), taps);
  s.finishAnimations();
  return true;
}
bool diagnostics(Stage& s, std::string* e) { return supportCorner(s, true, e); }
bool logViewer(Stage& s, std::string* e) { return supportCorner(s, false, e); }
// The agreement pages from the first screen's agreement link, the first document loaded.
bool agreementPages(Stage& s, std::string* e) {
  // Works on a copy of the stage's configuration, which keeps the login ways and theme colours set
  // by the constructor and replaces just the links. It must be set before the first screen opens.
  auto config = std::make_shared<sdk::ServerConfig>(*s.state().serverConfig());
  config->links = std::make_shared<sdk::LinkSet>();
  config->links->firstDocumentUrl = kFirstDocument;
  config->links->secondDocumentUrl = "http://docs.gallery.invalid/privacy.txt";
  s.state().setServerConfig(config);
  if (!firstLogin(s, e)) return false;
  auto screen = s.top<sdk::FirstLoginScreen>();
  if (!screen) {
    *e = "the first-login screen is not on top";
    return false;
  }
  // Queued before the pages open, so the answer is ready when the request comes. Only the first
  // document gets one.
  s.session().enqueueAnswer(kFirstDocument, platform::FakeAnswer::text(200, s.samples().agreement));
  // Calls the screen's own handler with its label instead of tapping, which avoids having to know
  // where the link lies inside the text.
  screen->openAgreementPages(screen->agreementLabel());
  s.finishAnimations();
  // The request may go out now or some turns later. The first flush serves it in the first case;
  // otherwise the loop runs for up to 5 seconds until a request is counted, and the second flush
  // delivers the answer.
  s.session().flush();
  s.loop().runUntil([&] { return s.session().requestCount() > 0; }, 5);
  s.session().flush();
  s.finishAnimations();
  return true;
}

// ---- payment

bool openChannels(Stage& s, sdk::CreatedOrder order, std::string* e) {
  // Makes a plain 72 by 72 square of its own colour for each icon address and queues all three
  // before the screen can ask for them. An order with fewer channels simply leaves some answers
  // unused.
  for (auto [url, colour] : {std::pair{kStoreIcon, platform::Color{0.0, 0.48, 1, 1}},
                             std::pair{kCardIcon, platform::Color{0.2, 0.7, 0.35, 1}},
                             std::pair{kWalletIcon, platform::Color{0.56, 0.27, 0.68, 1}}})
    s.session().enqueueAnswer(url, platform::FakeAnswer::http(200, platform::Image::filled(colour, {72, 72})->pngData()));
  if (!s.open(sdk::ScreenKind::payChannel, std::move(order), s.payActions, e)) return false;
  auto screen = s.top<sdk::PayChannelScreen>();
  if (!screen) {
    *e = "the channel screen is not on top";
    return false;
  }
  // The icons come over the fake session after a look into the disk cache on the image
  // loader's own queue.
  const bool icons = s.loop().runUntil(
      [&] {
        // Flushed on every pass, because a request goes out only after the disk cache lookup has
        // finished on its own queue; a single flush before the wait could come too early.
        s.session().flush();
        // A row without a cell, or with a cell of another class, is skipped, so the wait covers
        // the icons of the cells the table hands out. A table with no rows is done at once.
        for (int row = 0; row < screen->table()->numberOfRows(0); ++row) {
          auto cell = std::dynamic_pointer_cast<sdk::PayChannelCell>(screen->table()->cellForRow({0, row}));
          if (cell && !cell->icon()->image()) return false;
        }
        return true;
      },
      5);
  if (!icons) {
    *e = "the channel icons did not arrive";
    return false;
  }
  s.finishAnimations();
  return true;
}
bool threeChannels(Stage& s, std::string* e) {
  const Samples& t = s.samples();
  sdk::CreatedOrder order;
  order.orderId = "ORD-1001";
  order.price = "7.99";
  order.amount = "6.99";
  // Three variants in one picture: a channel with gem and discount labels, one with a description
  // alone, and one without a description. An icon address outside the three that openChannels
  // queues would have no answer, and the wait there would run out.
  order.channels = std::vector<std::shared_ptr<sdk::PayChannel>>{
      sdk::testing::samplePayChannel("App Store", kStoreIcon, t.storeDescription, "6.99", true, t.gems, t.discount),
      sdk::testing::samplePayChannel(t.bankCard, kCardIcon, t.cardDescription, "6.49"),
      sdk::testing::samplePayChannel(t.wallet, kWalletIcon, "", "6.99"),
  };
  return openChannels(s, std::move(order), e);
}
bool cashierChannel(Stage& s, std::string* e) {
  const Samples& t = s.samples();
  sdk::CreatedOrder order;
  order.orderId = "ORD-1002";
  order.price = "4.99";
  // Together with the single channel below, this sets the order apart from the one in
  // threeChannels.
  order.showCashier = true;
  order.firstPromoText = "+50";
  order.channels = std::vector<std::shared_ptr<sdk::PayChannel>>{
      sdk::testing::samplePayChannel(t.bankCard, kCardIcon, t.cardDescription, "4.99", true, t.gems, t.discount),
  };
  return openChannels(s, std::move(order), e);
}

// ---- feedback

bool alertOneButton(Stage& s, std::string*) {
  // The error parameter is unnamed because this opener has no step that reports failure; it is
  // there to fit the signature the catalogue stores.
  sdk::AlertView::showMessage(s.texts().tipAlertTitle(), s.samples().sessionEnded, {});
  s.finishAnimations();
  return true;
}
bool alertTwoButtons(Stage& s, std::string*) {
  sdk::AlertView::showAlert(s.texts().updatePromptTitle(), s.samples().updateMessage,
                            {s.texts().laterButtonTitle(), s.texts().updateButtonTitle()}, {});
  s.finishAnimations();
  return true;
}
bool alertThreeButtons(Stage& s, std::string*) {
  sdk::AlertView::showAlert(s.texts().initFailedTitle(), s.samples().connectionMessage,
                            {s.samples().retry, s.samples().settings, s.texts().cancelButtonTitle()}, {});
  s.finishAnimations();
  return true;
}
bool toast(Stage& s, sdk::ToastPosition position, const std::string& text) {
  // The toast must outlast two virtual seconds: one passes in the finishAnimations below and
  // another in takeShot before it renders.
  sdk::Toast::showToast(text, position, 0);
  s.finishAnimations();
  return true;
}
bool toastTop(Stage& s, std::string*) { return toast(s, sdk::ToastPosition::top, s.texts().loginSucceededText()); }
bool toastCentre(Stage& s, std::string*) { return toast(s, sdk::ToastPosition::center, s.texts().paySucceededText()); }
bool toastBottom(Stage& s, std::string*) {
  return toast(s, sdk::ToastPosition::bottom, s.texts().signInCancelledText());
}
bool loading(Stage& s, std::string*) {
  sdk::LoadingIndicator::showGlobal();
  s.finishAnimations();
  return true;
}

// ---- messaging: an announcement strip half way across the game

bool marquee(Stage& s, std::string*) {
  auto m = std::make_shared<sdk::ChannelMessage>();
  m->content = s.samples().marquee;
  m->fontSize = 14;
  m->textColor = "#FFFFFF";
  m->backgroundColor = "#1E1E2A";
  m->backgroundAlpha = 0.8;
  m->crossingTime = 4.0;
  m->repeatCount = 1;
  m->linkUrl = "https://example.invalid/news";
  const auto& device = s.app().device();
  // As wide as the screen, 24 points high and 13 points below the top safe area: with an inset of
  // 47 it starts at y = 60.
  auto strip = std::make_shared<sdk::MarqueeMessageStrip>(
      platform::Rect{0, device.safeAreaInsets.top + 13, device.screenSize.width, 24});
  s.game().addSubview(strip);
  strip->start();
  strip->show(m, 1);
  // Stops the strip part of the way through its run. takeShot lets one more second pass before
  // rendering, so the picture shows it one step interval plus 2.6 seconds after show(). Hence
  // settle rather than finishAnimations here, which would move it on by another second.
  s.loop().advance(sdk::MarqueeStrip::kStepInterval + 1.6);
  s.settle();
  return true;
}

// ---- the floating ball

sdk::FloatingBall& ball(Stage& s) { return static_cast<sdk::FloatingBall&>(s.env().shared<sdk::FloatingBallInterface>()); }
// Waits for exactly the ball's own animation time, taken from its constant, so that a longer
// animation there is still waited out.
void showBall(Stage& s) {
  ball(s).showDefault();
  s.settle();
  s.loop().advance(sdk::FloatingBall::kAnimationDuration);
  s.settle();
}
bool ballDocked(Stage& s, std::string*) {
  showBall(s);
  return true;
}
bool ballBadge(Stage& s, std::string*) {
  const auto& t = s.state().strings().view<sdk::UiStrings>();
  // Set before the ball is shown, so the badge is part of its first appearance.
  ball(s).setBadgeMessage(Json{{t.ballBadgeTypeKey(), t.ballBadgeShowValue()},
                               {t.ballBadgePayloadKey(), "https://centre.example/news"}});
  showBall(s);
  return true;
}
// The finger holds the ball on the hide zone at the bottom of the screen; `release`: and
// lets go there, which asks whether to hide the ball.
bool ballOnHideZone(Stage& s, bool release, std::string* e) {
  // Drags the ball there with real touch events. The path leads from its resting place towards the
  // lower right, then to the middle of the bottom edge: on a 400 by 800 screen through (340, 650)
  // to (200, 750). The ball has to be shown first, since the path begins at its centre.
  showBall(s);
  auto view = ball(s).ballView();
  const auto& size = s.app().device().screenSize;
  const platform::Point start = view->center();
  const platform::Point path[] = {start, {size.width * 0.85, size.height - 150}, {size.width / 2, size.height - 50}};
  // This id ties the moves and the release to one finger, so the calls below must all pass it on.
  std::uint64_t touch = s.app().touchDown(start);
  for (std::size_t i = 1; i < std::size(path); ++i)
    for (int k = 1; k <= 4; ++k) {
      // Four moves a leg, 0.02 seconds apart, make a continuous drag instead of a jump. On the
      // second leg of a 400 by 800 screen, k = 1 gives (305, 675) and k = 4 the end point (200,
      // 750).
      s.loop().advance(0.02);
      const platform::Point a = path[i - 1], b = path[i];
      s.app().touchMove(touch, {a.x + (b.x - a.x) * k / 4, a.y + (b.y - a.y) * k / 4});
    }
  s.settle();
  // Runs only when the fixed path ended outside the zone. It reads the zone's centre in screen
  // coordinates, which touches use, and adds a third leg from the last path point to it. If no
  // zone view is found, the check further down reports the failure.
  if (auto zone = s.ui().findById(sdk::FloatingBall::kHideZoneIdentifier); zone && !ball(s).inZone()) {
    // Onto the zone itself, wherever this device puts it.
    const platform::Point onZone = zone->convertToScreen(zone->bounds().center());
    const platform::Point from = path[std::size(path) - 1];
    for (int k = 1; k <= 4; ++k) {
      s.loop().advance(0.02);
      s.app().touchMove(touch, {from.x + (onZone.x - from.x) * k / 4, from.y + (onZone.y - from.y) * k / 4});
    }
    s.settle();
  }
  // Gives the ball and the zone time to finish reacting to the last move before inZone() is asked.
  s.loop().advance(sdk::FloatingBall::kAnimationDuration);
  s.settle();
  if (!ball(s).inZone()) {
    *e = "the ball did not reach the hide zone";
    return false;
  }
  // Without a release the finger is still down when takeShot renders, which is what the hide-zone
  // picture needs. The touch then ends with the stage.
  if (release) {
    s.app().touchUp(touch);
    s.finishAnimations();
  }
  return true;
}
bool ballHideZone(Stage& s, std::string* e) { return ballOnHideZone(s, false, e); }
bool ballHideQuestion(Stage& s, std::string* e) { return ballOnHideZone(s, true, e); }

// ---- web screens: the page itself is drawn as the scripted engine's plain placeholder

void signedIn(Stage& s) {
  // Replaces the environment's account source with one that holds a fixed sample account. The web
  // openers call this before they open their screen, so an account is present from the start.
  auto source = std::make_unique<sdk::FixedCurrentAccountSource>();
  auto account = std::make_shared<sdk::AccountRecord>();
  account->userId = "u1";
  account->userName = "anna_k";
  account->token = "gallery-token";
  source->setAccount(account);
  s.env().install<sdk::CurrentAccountSource>(std::move(source));
}
bool userCentre(Stage& s, std::string* e) {
  signedIn(s);
  // The explicit std::string matters: passed as it stands, the constant would be stored in the
  // std::any as a const char*, which a cast to std::string does not match.
  return s.open(sdk::ScreenKind::userCentre, std::string(kCentrePage), {}, e);
}
// A popup of its own size with its close button, as a server action asks for one.
bool webPopup(Stage& s, std::string* e) {
  signedIn(s);
  const auto& t = s.state().strings().view<sdk::UiStrings>();
  Json popup{{t.popupUrlKey(), kPopupPage},
             {t.popupSizeKey(), {{t.popupWidthKey(), 300}, {t.popupHeightKey(), 240}}},
             {t.popupShowCloseKey(), true}};
  return s.open(sdk::ScreenKind::webPopup, popup, {}, e);
}

}  // namespace

// Each row holds the name, the group, the title and the opener. The list is built on the first
// call and stays in place until the program ends, so references and pointers into it remain valid.
// Names must be unique, because findScreen returns the first match.
const std::vector<ScreenEntry>& screenCatalogue() {
  static const std::vector<ScreenEntry> screens = {
      {"first_login", "Login", "First login", firstLogin},
      {"agreement_alert", "Login", "Agreement alert", agreementAlert},
      {"agreement_pages", "Login", "Agreement pages", agreementPages},
      {"password_login", "Login", "Account and password", passwordLogin},
      {"register", "Login", "Registration", registerAccount},
      {"forgot_password", "Login", "Forgotten password", forgotPassword},
      {"phone_login", "Login", "Phone login", phoneLogin},
      {"phone_login_typing", "Login", "Phone login, keyboard up", phoneLoginTyping},
      {"country_code_picker", "Login", "Dialling code picker", countryCodePicker},
      {"phone_account_chooser", "Login", "Accounts of one phone number", phoneAccountChooser},
      {"saved_accounts", "Login", "Saved accounts", savedAccounts},
      {"saved_accounts_expanded", "Login", "Saved accounts, list open", savedAccountsExpanded},
      {"guest_credentials", "Login", "Guest account's name and password", guestCredentials},
      {"bind_phone", "Account", "Phone binding", bindPhone},
      {"change_password", "Account", "Password change", changePassword},
      {"support", "Support", "Support", support},
      {"diagnostics", "Support", "Diagnostics", diagnostics},
      {"log_viewer", "Support", "Log viewer", logViewer},
      {"pay_three_channels", "Payment", "Payment channels", threeChannels},
      {"pay_cashier_channel", "Payment", "Cashier with one channel", cashierChannel},
      {"alert_one_button", "Feedback", "Alert, one button", alertOneButton},
      {"alert_two_buttons", "Feedback", "Alert, two buttons", alertTwoButtons},
      {"alert_three_buttons", "Feedback", "Alert, three buttons", alertThreeButtons},
      {"toast_top", "Feedback", "Toast at the top", toastTop},
      {"toast_center", "Feedback", "Toast in the centre", toastCentre},
      {"toast_bottom", "Feedback", "Toast at the bottom", toastBottom},
      {"loading", "Feedback", "Loading indicator", loading},
      {"marquee", "Messaging", "Announcement strip", marquee},
      {"floating_ball", "Floating ball", "Docked", ballDocked},
      {"floating_ball_badge", "Floating ball", "With a badge", ballBadge},
      {"floating_ball_hide_zone", "Floating ball", "Over the hide zone", ballHideZone},
      {"floating_ball_hide_question", "Floating ball", "Released on the hide zone", ballHideQuestion},
      {"user_centre", "Web", "User centre (page as a placeholder)", userCentre},
      {"web_popup", "Web", "Web popup (page as a placeholder)", webPopup},
  };
  return screens;
}

// Compares the whole name, case included, and gives null when nothing matches; takeShot reports
// that as an unknown screen.
const ScreenEntry* findScreen(const std::string& name) {
  for (const auto& s : screenCatalogue())
    if (name == s.name) return &s;
  return nullptr;
}

// Prefers /dev/shm, which Linux keeps in memory, because each shot writes and deletes a container
// folder of its own. If that is missing or not writable, the system's temporary folder is used.
std::filesystem::path makeWorldsDir() {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path(ec);
  std::string dir = (base / "gs-gallery-XXXXXX").string();
  // If there is no temporary folder, `base` is empty and the template would be relative to the
  // working directory, so the error code is tested before mkdtemp runs. mkdtemp replaces the X's
  // in place and therefore needs a writable string. An empty path tells the caller that it failed.
  if (ec || !mkdtemp(dir.data())) return {};
  return dir;
}

// Each early return leaves its reason in `error`. The name is checked before a folder is made, so
// an unknown screen leaves nothing on disk.
ShotResult takeShot(const Shot& shot, const StageOptions& options) {
  ShotResult result;
  const ScreenEntry* screen = findScreen(shot.screen);
  if (!screen) {
    result.error = "no screen named " + shot.screen;
    return result;
  }
  std::string root = (options.worldsDir / "world-XXXXXX").string();
  // The empty check has to come first: with no worlds folder the template would be the relative
  // "world-XXXXXX", and mkdtemp would create it in the working directory.
  if (options.worldsDir.empty() || !mkdtemp(root.data())) {
    result.error = "no temporary folder for the screen's world";
    return result;
  }
  // From here on the stage is responsible for the folder, and its destructor removes it on
  // whichever return is taken.
  Stage stage(shot, options, root);
  // One button title serves as a probe for the whole bundle. Without this check the shot would
  // succeed with blank labels.
  if (stage.texts().okButtonTitle().empty()) {
    result.error = "the app bundle's texts could not be read from " + options.appDir.string();
    return result;
  }
  if (!screen->open(stage, &result.error)) return result;
  // Run for every screen, even when its opener has already finished its animations, so one more
  // virtual second passes before the warnings and the picture are taken.
  stage.finishAnimations();
  // Collected from the same settled view tree that is rendered next, so the warnings describe what
  // the picture shows.
  result.warnings = findViewWarnings(stage.app());
  platform::RenderOptions render;
  render.scale = options.scale;
  render.deviceOverlays = true;
  platform::ImagePtr image = platform::Renderer::renderScreen(stage.app(), render);
  if (!image) {
    result.error = "the renderer gave no picture";
    return result;
  }
  result.pixelWidth = image->pixelWidth();
  result.pixelHeight = image->pixelHeight();
  result.png = image->pngData();
  // Success depends on the encoded bytes alone. The pixel size is already filled in at this point,
  // so it does not show that a picture exists.
  result.ok = !result.png.empty();
  if (!result.ok) result.error = "the picture could not be encoded";
  return result;
}

}  // namespace gallery
