/*
 * Tests the guest credentials screen from the outside: each test starts a World, opens the screen
 * through the router and acts on its buttons. The cases cover what the fields show, a save that
 * works, the ways a save can fail, closing under other windows, and the look of the screen in two
 * languages. start() must come before the other helpers, except usageKey(), because they reach
 * into the world. The failure tests share expectSaveFailedAlert(), so each cause has to end in the
 * same visible state.
 */
#include "sdk/account/screens/account_screens.h"
#include "sdk/account/screens/guest_credentials_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/photo_library.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/uikit/text_field.h"
#include "sdk/net/net_strings.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Distinctive enough that finding it in the captured log means the screen has logged the password.
constexpr const char* kPassword = "Srv-Pass-9";

// What the UI fixture gives (the built resource bundle, the application, a key game
// window, a log capture), with the main bundle's Info dictionary in place before the
// environment first reads it: the dictionary is read once.
struct World {
  explicit World(const std::optional<platform::Json>& info, const std::string& language = "en-US")
      : testEnv(testing::uiEnvironmentOptions(language)) {
    // With no dictionary given, no file is written at all, which is a case of its own in the usage
    // key test.
    if (info) testing_support::writeTestFile(env.bundleDir() / "Info.json", info->dump());
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      // ASSERT macros return from the function and cannot be used in a constructor, so the failure
      // is recorded and set-up goes on.
      ADD_FAILURE() << "the build has no resource bundle";
    } else {
      testing_support::writeTestBundle(env.bundleDir(), *files);
      env.shared<SdkRuntimeState>().setBundleName(files->bundleName);
    }
    log = std::make_shared<testing::UiLogCapture>(env);
    Logger::addDestination(log);
    game = std::make_shared<platform::Window>(app.firstWindowScene());
    game->setClassName(UiStyle::shared().strings().engineWindowClassName());
    game->setBackgroundColor(platform::Color{0.13, 0.35, 0.22, 1});
    game->makeKeyAndVisible();
    registerAccountScreens(env);
  }
  // The destinations belong to Logger, not to this object, so they would outlive the world and go
  // on capturing in the next one.
  ~World() { Logger::removeAllDestinations(); }

  // Declared first because env, app and ui are initialised from it in this order. Members are
  // destroyed in reverse, so the window and the log go before the environment does.
  testing_support::TestEnvironment testEnv;
  platform::Environment& env = testEnv.env();
  platform::Application& app = env.shared<platform::Application>();
  platform::UiDriver ui{app};
  std::shared_ptr<testing::UiLogCapture> log;
  std::shared_ptr<platform::Window> game;
};

class GuestCredentialsTest : public ::testing::Test {
 protected:
  // The world with this Info dictionary (none: no Info.json at all).
  void start(const std::optional<platform::Json>& info, const std::string& language = "en-US") {
    // The old world must be gone before the new one is built. With a plain assignment the old
    // destructor would run last and remove the log capture that the new world has just added.
    world.reset();
    world = std::make_unique<World>(info, language);
  }
  // The dictionary a successful save needs: save() accepts any text that is not blank under the
  // usage key.
  void startWithUsageKey() {
    start(platform::Json{{"CFBundleIdentifier", "com.example.game"},
                         {usageKey(), "Pictures of your account go to Photos."}});
  }
  // The key's name as the built string table gives it.
  static std::string usageKey() {
    // Read from the built files and not from the runtime state, because the key is needed to build
    // the Info dictionary before a world exists.
    auto files = testing_support::builtBundleFiles();
    return files && files->strings ? files->strings->value("photoLibraryUsageKey", "") : "";
  }
  platform::Environment& env() { return world->env; }
  platform::UiDriver& ui() { return world->ui; }
  platform::RunLoop& loop() { return env().mainLoop(); }
  SdkRuntimeState& state() { return env().shared<SdkRuntimeState>(); }
  WindowManager& manager() { return env().shared<WindowManager>(); }
  UiStyle& style() { return env().shared<UiStyle>(); }
  std::string logged() { return world->log->all(); }
  void settle() { ui().settle(); }

  // Gives null when nothing is presented or when the top of the last container is another kind of
  // screen, so callers assert the result before using it.
  std::shared_ptr<GuestCredentialsScreen> open(platform::Json params) {
    EXPECT_TRUE(ScreenRouter::openScreen(ScreenKind::guestCredentials, std::move(params)));
    settle();
    if (manager().presentationStack().empty()) return nullptr;
    auto root = manager().presentationStack().back()->rootViewController();
    auto* nav = dynamic_cast<platform::NavigationController*>(root.get());
    return nav ? std::dynamic_pointer_cast<GuestCredentialsScreen>(nav->topViewController()) : nullptr;
  }
  std::shared_ptr<GuestCredentialsScreen> openWithCredentials() {
    // Takes the keys from the same table view that readParams() uses, so the test does not depend
    // on their spelling.
    const NetStrings& t = state().strings().view<NetStrings>();
    return open(platform::Json{{t.nameKey(), "guest-0"}, {t.passwordKey(), kPassword}});
  }
  // The ASSERT leaves only this helper: a failed tap is reported, but the calling test runs on.
  void tapSave(GuestCredentialsScreen& screen) {
    ASSERT_TRUE(ui().tap(*screen.saveButton()));
    settle();
  }
  // Waits (bounded, real time) for the library's answer and what it sets off.
  void waitForSave(const std::function<bool()>& done) {
    // The library answers through a callback, so the loop runs until the condition holds; after 10
    // seconds the wait gives up and fails.
    ASSERT_TRUE(loop().runUntil(done, 10));
    settle();
    loop().advance(0.5);
    settle();
  }
  std::vector<std::shared_ptr<platform::View>> shown(std::string_view className) {
    return ui().findAll([&](const platform::View& v) { return v.className() == className; });
  }
  const ScreenUiTexts& texts() { return style().texts(); }
  platform::PhotoLibrary& library() { return env().shared<platform::PhotoLibrary>(); }
  // A directory that was never created counts as empty. The error_code overloads report trouble
  // without throwing.
  bool albumIsEmpty() {
    std::error_code ec;
    return !std::filesystem::exists(library().albumDirectory(), ec) ||
           std::filesystem::is_empty(library().albumDirectory(), ec);
  }
  // The save failed the way the player sees it: the button is back, the alert (no title,
  // the save-failed text) is up, nothing was written and the screen stays.
  void expectSaveFailedAlert(const std::shared_ptr<GuestCredentialsScreen>& screen) {
    EXPECT_FALSE(screen->saveButton()->isHidden());
    auto alerts = shown("AlertView");
    ASSERT_EQ(alerts.size(), 1u);
    auto* alert = static_cast<AlertView*>(alerts[0].get());
    // saveFailed() passes an empty title, for which the alert must not make a label.
    EXPECT_FALSE(alert->titleLabel());
    ASSERT_TRUE(alert->messageLabel());
    EXPECT_EQ(alert->messageLabel()->text(), texts().guestCredentialsSaveFailedText());
    EXPECT_TRUE(albumIsEmpty());
    EXPECT_TRUE(library().savedPhotos().empty());
    EXPECT_TRUE(ui().findById("passwordField")) << "the screen stays open";
    // The password must stay out of the log on the failure path too, where an error may be written
    // to it.
    EXPECT_EQ(logged().find(kPassword), std::string::npos) << logged();
  }

  std::unique_ptr<World> world;
};

// Checks that the password is readable and that neither a tap nor inserted text gets into its
// field.
TEST_F(GuestCredentialsTest, ShowsTheNameAndIssuedPasswordInFieldsThatTakeNoInput) {
  start(std::nullopt);
  auto screen = openWithCredentials();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->accountName(), "guest-0");
  EXPECT_EQ(screen->nameField()->text(), "guest-0");
  EXPECT_EQ(screen->passwordField()->text(), kPassword);
  EXPECT_FALSE(screen->passwordField()->isSecureTextEntry()) << "shown so the player can note it down";
  EXPECT_TRUE(ui().findByText(kPassword));
  EXPECT_TRUE(ui().findByText(texts().guestCredentialsTitle()));
  // The tap's own result is not checked, because what counts is that the field does not become
  // first responder.
  ui().tap(*screen->passwordField());
  EXPECT_FALSE(screen->passwordField()->isFirstResponder());
  EXPECT_FALSE(screen->passwordField()->insertText("x"));
  EXPECT_EQ(screen->passwordField()->text(), kPassword);
}

// The screen must open whatever the params look like, with an empty field for what it cannot read.
TEST_F(GuestCredentialsTest, ParamsOfOtherShapesShowWhatTheyCan) {
  start(std::nullopt);
  const NetStrings& t = state().strings().view<NetStrings>();
  struct Case {
    platform::Json params;
    std::string name, password;
  };
  // The number 123456 turns into its digits and nulls into empty texts. The array and the bare
  // text are no objects, so paramText() returns before it looks for a key.
  for (const auto& c : std::vector<Case>{
           {{{t.nameKey(), "g-1"}, {t.passwordKey(), 123456}}, "g-1", "123456"},
           {{{t.nameKey(), nullptr}, {t.passwordKey(), nullptr}}, "", ""},
           {platform::Json::array({"g", "p"}), "", ""},
           {platform::Json("text"), "", ""},
       }) {
    SCOPED_TRACE(c.params.dump());
    auto screen = open(c.params);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->nameField()->text(), c.name);
    EXPECT_EQ(screen->passwordField()->text(), c.password);
    // Closed before the next pass, so that each case leaves no screen behind for the following
    // one.
    screen->closeTapped();
    settle();
  }
}

// Follows a successful save to its end: the button hides, one picture of the right size is
// written, the container closes and the toast appears.
TEST_F(GuestCredentialsTest, ASavedPictureIsTheCardWithoutItsButtonStripThenTheScreenClosesWithAToast) {
  startWithUsageKey();
  auto screen = openWithCredentials();
  ASSERT_TRUE(screen);
  // Set only so that the end of the test can show that closing leaves the login status as it was.
  state().setLoginStatus(3);
  auto card = screen->view()->bounds();
  double margin = style().strings().guestCredentialsPictureMargin();
  ASSERT_GT(margin, 0);
  // Without this the size check below would prove little: a button above the cut would show up in
  // the picture.
  ASSERT_GT(screen->saveButton()->frame().minY(), card.height() - margin) << "the buttons lie in the strip left out";

  tapSave(*screen);
  // save() hides the button before it asks the library, so this can be seen right after the tap,
  // ahead of the answer.
  EXPECT_TRUE(screen->saveButton()->isHidden()) << "hidden while the picture is taken";
  // Waits for both effects, because the photo is written before the callback closes the screen.
  waitForSave([&] { return !library().savedPhotos().empty() && manager().presentationStack().empty(); });

  auto saved = library().savedPhotos();
  ASSERT_EQ(saved.size(), 1u);
  double scale = world->app.screenScale();
  auto bytes = platform::readFile(saved[0].path);
  ASSERT_TRUE(bytes);
  auto png = platform::Image::fromPng(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(png);
  // A part of a pixel counts as a whole one: a card 333.5 wide at scale 3 gives 1000.5, so 1001
  // pixels.
  EXPECT_EQ(png->pixelWidth(), static_cast<int>(std::ceil(card.width() * scale)));
  EXPECT_EQ(png->pixelHeight(), static_cast<int>(std::ceil((card.height() - margin) * scale)));
  // Taken in the middle near the top edge, where only the card's background is expected.
  EXPECT_EQ(png->pixel(png->pixelWidth() / 2, 2), style().backgroundColor()) << "the card itself, not the backdrop";

  EXPECT_TRUE(manager().presentationStack().empty()) << "the screen closed";
  EXPECT_EQ(state().loginStatus(), 3u);
  auto toasts = shown("Toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(ui().findByText(texts().guestCredentialsSavedText()));
  EXPECT_EQ(logged().find(kPassword), std::string::npos);
}

// Covers the usage check in save(), which ends the attempt before the photo library is asked.
TEST_F(GuestCredentialsTest, WithoutTheUsageKeyNothingIsWrittenAndTheAlertShows) {
  // With an empty key the last two cases would not set the entry they mean to test.
  ASSERT_FALSE(usageKey().empty());
  struct Case {
    const char* name;
    std::optional<platform::Json> info;
  };
  // The first two cases leave the lookup without a value, the third gives a text that is blank,
  // and the fourth a value that is not a string.
  for (const auto& c : std::vector<Case>{
           {"no Info dictionary", std::nullopt},
           {"no usage key", platform::Json{{"CFBundleIdentifier", "com.example.game"}}},
           {"a blank usage text", platform::Json{{usageKey(), "  "}}},
           {"a usage value that is no text", platform::Json{{usageKey(), true}}},
       }) {
    SCOPED_TRACE(c.name);
    // A new world for each case, because the Info dictionary is read only once per environment.
    start(c.info);
    auto screen = openWithCredentials();
    ASSERT_TRUE(screen);
    tapSave(*screen);
    loop().advance(0.5);
    settle();
    expectSaveFailedAlert(screen);
  }
}

// Here the usage text is in place, so the attempt reaches the library and it is the library that
// reports the error.
TEST_F(GuestCredentialsTest, AnAlbumThatRefusesTheWriteBringsTheButtonBackWithTheAlert) {
  startWithUsageKey();
  struct Case {
    const char* name;
    std::function<void(platform::PhotoLibrary&)> arrange;
  };
  // The cases share one world, so each pass ends by undoing its own changes.
  for (const auto& c : std::vector<Case>{
           {"access denied",
            [](platform::PhotoLibrary& l) { l.setAuthorizationStatus(platform::PhotoAuthorizationStatus::denied); }},
           {"album not writable",
            [](platform::PhotoLibrary& l) {
              l.setWriteFailure(platform::Error::make(platform::kFileErrorDomain, EROFS, "Read-only file system"));
            }},
       }) {
    SCOPED_TRACE(c.name);
    c.arrange(library());
    auto screen = openWithCredentials();
    ASSERT_TRUE(screen);
    tapSave(*screen);
    waitForSave([&] { return !shown("AlertView").empty(); });
    expectSaveFailedAlert(screen);
    // The library passes an error along, so saveFailed() logs it; with the usage key missing there
    // would be none to log.
    EXPECT_NE(logged().find("PhotoLibrary"), std::string::npos) << "the failure is logged: " << logged();
    // Close the alert and the screen for the next case.
    static_cast<AlertView*>(shown("AlertView")[0].get())->buttonPressed(0);
    loop().advance(0.5);
    settle();
    screen->closeTapped();
    settle();
    ASSERT_TRUE(manager().presentationStack().empty());
    // Both settings go back to normal, so that the next case fails for its own reason and not for
    // this one's.
    library().setAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized);
    library().setWriteFailure(std::nullopt);
  }
}

// Puts the credentials screen between two other windows, so that closing the wrong one, above or
// below, would show.
TEST_F(GuestCredentialsTest, CloseDismissesOnlyThisScreensContainerEvenWhenCloseButtonsAreHidden) {
  start(std::nullopt);
  // Set before the screen opens: its own dismiss button has to stay visible even then.
  state().setCloseButtonsHidden(true);
  state().setLoginStatus(3);
  ASSERT_TRUE(ScreenRouter::openScreen(ScreenKind::changePassword));
  settle();
  auto screen = openWithCredentials();
  ASSERT_TRUE(screen);
  ASSERT_EQ(manager().presentationStack().size(), 2u);
  ASSERT_FALSE(screen->dismissButton()->isHidden());
  EXPECT_TRUE(screen->closeButton()->isHidden());
  // The credentials screen under a later window: close takes its own window only.
  AlertView::showMessage("", "on top", nullptr);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 3u);
  // Sent straight to the button instead of tapped on screen, because the alert lies on top of it.
  screen->dismissButton()->sendActions(platform::controlEventTouchUpInside);
  settle();
  // Two are left, the change password screen and the alert. The checks below confirm that the
  // credentials fields are gone and the alert is still there.
  ASSERT_EQ(manager().presentationStack().size(), 2u);
  EXPECT_FALSE(ui().findById("passwordField"));
  EXPECT_TRUE(ui().findByText("on top"));
  EXPECT_EQ(state().loginStatus(), 3u);
}

// The screen as the player sees it, in each language, against its reviewed reference
// (login_guest_credentials_<language>.png; GS_UPDATE_GOLDEN=1 rewrites it).
class GuestCredentialsSnapshotTest : public GuestCredentialsTest, public ::testing::WithParamInterface<const char*> {};

// Renders the whole screen and compares it with the stored picture for the language under test.
TEST_P(GuestCredentialsSnapshotTest, ScreenMatchesItsReference) {
  std::string language = GetParam();
  start(std::nullopt, language == "ru" ? "ru-RU" : "en-US");
  ASSERT_TRUE(openWithCredentials());
  // Moves the loop on by a second before drawing, so that the picture is taken once opening the
  // screen has come to rest.
  loop().advance(1);
  settle();
#ifdef GS_GOLDEN_DIR
  std::filesystem::path golden = GS_GOLDEN_DIR;
#else
  // Without the build's own setting, the references are found relative to this source file.
  std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path() / "../../../tests/golden";
#endif
  // The scale is fixed at 2, so the picture's size does not hang on the application's screen
  // scale.
  auto png = platform::Renderer::renderScreenPng(world->app, {.scale = 2});
  auto result = platform::matchGolden(png, golden / ("login_guest_credentials_" + language + ".png"));
  EXPECT_TRUE(result.matches) << result.message;
}

// The language becomes the end of each test's name, so a failure shows at once which one differs.
INSTANTIATE_TEST_SUITE_P(Languages, GuestCredentialsSnapshotTest, ::testing::Values("en", "ru"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace sdk
