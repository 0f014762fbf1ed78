// The app as a process against the publisher emulator on loopback: a copy of the built
// bundle whose string table names the emulator's port, the sample game's script driving
// the SDK through the game's bridge, and the emulator's record of what it received.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

#if defined(__SANITIZE_ADDRESS__)
#define GS_E2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GS_E2E_SANITIZED 1
#endif
#endif

namespace e2e {
namespace {

using platform::Json;

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::string> textsOf(const Json& line) {
  std::vector<std::string> out;
  if (line.is_object() && line.contains("texts") && line["texts"].is_array())
    for (const auto& t : line["texts"])
      if (t.is_string()) out.push_back(t.get<std::string>());
  return out;
}

class EmulatorRun : public ::testing::Test {
 protected:
  // Starts the emulator with the default scenario (guest login without a screen), changed
  // by `change`, and writes the app copy that talks to it.
  void startEmulator(const std::function<void(Json&)>& change = {}) {
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(strings) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    ASSERT_TRUE(texts);
    Json scenario = server::Scenario::defaultSource();
    scenario["switches"]["autoGuestLogin"] = true;
    if (change) change(scenario);
    server::EmulatorOptions options;
    options.databasePath = dir_.path / "emulator.sqlite";
    options.scenario = scenario;
    std::string error;
    emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    appDir = copyAppBundle(dir_.path / "GameShell.app");
    ASSERT_TRUE(testing_support::writeBundleForHost(appDir, emulator->baseUrl()));
  }

  AppResult run(const std::string& script) {
    AppRunOptions options;
    options.script = script;
    options.appDir = appDir;
    return runApp(options);
  }

  static std::string uiText(const std::string& key) { return builtUiText(key); }

  std::string operations() const {
    std::string out;
    for (const auto& e : emulator->exchanges()) out += (e.operation.empty() ? e.path : e.operation) + " ";
    return out;
  }

  testing_support::ScopedTempDir dir_{"gs-e2e-emulator-"};
  std::unique_ptr<server::PublisherEmulator> emulator;
  std::filesystem::path appDir;
};

const char* kLoginScript =
    "timeout 20\n"
    "initialize\n"
    "wait-for initialized\n"
    "login\n"
    "wait-for login\n";

TEST_F(EmulatorRun, TheGamesLoginAnswerCarriesTheAccount) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  AppResult result = run(std::string(kLoginScript) + "quit 0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json* login = result.find("login");
  ASSERT_NE(login, nullptr) << result.err;
  std::optional<Json> data = platform::parseJson((*login)["data"].get<std::string>());
  ASSERT_TRUE(data && data->is_object()) << login->dump();
  for (const char* key : {"uid", "name", "token"}) {
    ASSERT_TRUE(data->contains(key)) << key << " in " << data->dump();
    EXPECT_FALSE((*data)[key].is_null()) << key;
    EXPECT_NE(platform::toJsonText((*data)[key]), "\"\"") << key;
  }
}

// After the guest login the floating ball is up above the game (the tap waits until it
// can be hit), and its tap opens the user-centre panel in a window of its own, which
// takes the keyboard focus (the panel shows a web page, no texts of the SDK's).
TEST_F(EmulatorRun, AfterAGuestLoginTheBallIsUpAndItsTapOpensTheUserCentre) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  AppResult result = run(std::string(kLoginScript) +
                         "watch-windows\n"
                         "tap floatingBall\n"
                         "wait 2\n"
                         "quit 0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.find("error"), nullptr);
  int windows = 0;
  for (const auto& line : result.lines)
    if (line.is_object() && line.value("event", "") == "window") ++windows;
  EXPECT_EQ(windows, 1) << "the panel's window came up after the tap";
}

// Which of the named libraries the running process has mapped.
std::vector<std::string> mappedOf(pid_t pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (const auto& name : names)
    if (all.find("/" + name) != std::string::npos) out.push_back(name);
  return out;
}

// Through the start-up and the login the app has not loaded the web engine (WebKit, GTK
// and their hundred-odd libraries would cost every start in the dynamic loader); the
// first page it shows, the user centre behind the ball, loads it.
TEST_F(EmulatorRun, TheWebEngineIsLoadedOnlyForTheFirstPage) {
#ifdef GS_E2E_SANITIZED
  GTEST_SKIP() << "sanitizer builds load the web engine at start (platform/webkit/CMakeLists.txt)";
#endif
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  const std::vector<std::string> engine{"libplatform_webkit_gtk.so", "libwebkit2gtk-4.1.so.0", "libgtk-3.so.0"};
  AppRunOptions options;
  options.script = std::string(kLoginScript) + "wait 1\nwatch-windows\ntap floatingBall\nwait 1\nquit 0\n";
  options.appDir = appDir;
  auto app = AppProcess::start(std::move(options));
  ASSERT_TRUE(app->started()) << app->startError();
  ASSERT_TRUE(app->waitForEvent("login"));
  EXPECT_EQ(mappedOf(app->pid(), engine), std::vector<std::string>{}) << "after the login";
  ASSERT_TRUE(app->waitForEvent("window"));
  EXPECT_EQ(mappedOf(app->pid(), engine), engine) << "once the user centre is up";
  AppResult result = app->finish();
  EXPECT_EQ(result.status, 0) << result.err;
}

// The app run in another language and time zone: the SDK speaks the language, and the
// day file is named after the device's day, here one that is not UTC's.
TEST_F(EmulatorRun, TheAppRunsInTheLanguageAndTimeZoneItIsGiven) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // A zone 14 hours ahead in the afternoon (UTC), 11 behind in the morning: another day.
  const bool afternoon = utc.tm_hour >= 12;
  const std::string zone = afternoon ? "Pacific/Kiritimati" : "Pacific/Pago_Pago";
  std::time_t shifted = now + (afternoon ? 14 : -11) * 3600;
  std::tm local{};
  gmtime_r(&shifted, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d.log", &local);

  std::optional<testing_support::TestBundleFiles> files = testing_support::builtBundleFiles();
  ASSERT_TRUE(files && files->uiTexts);
  const std::string signedIn = (*files->uiTexts)["loginSucceededText"].value("ru", "");
  ASSERT_FALSE(signedIn.empty());

  AppRunOptions options;
  options.script = std::string(kLoginScript) + "wait-for-text " + signedIn + "\nquit 0\n";
  options.appDir = appDir;
  options.args = {"--language=ru-RU", "--region=RU", "--time-zone=" + zone};
  auto app = AppProcess::start(options);
  ASSERT_TRUE(app && app->started()) << (app ? app->startError() : "");
  AppResult result = app->finish();
  ASSERT_EQ(result.status, 0) << result.err;
  bool found = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app->containerDir() / "Library" / "Caches"))
    found = found || entry.path().filename() == day;
  EXPECT_TRUE(found) << "no day file " << day << " for " << zone;
}

TEST_F(EmulatorRun, LogoutThenLoginGivesTheSameAccountBackWithoutARequest) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  AppResult result = run(std::string(kLoginScript) +
                         "logout\nwait-for logout\nlogin\nwait-for login\nquit 0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.events(), (std::vector<std::string>{"initialized", "login", "logout", "login"})) << result.err;
  EXPECT_EQ(result.lines[2]["data"], "");
  EXPECT_EQ(result.lines[3], result.lines[1]) << "the same account, as the game got it the first time";
  std::size_t logins = 0;
  for (const auto& e : emulator->exchanges()) {
    std::string name = e.operation;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name.find("login") != std::string::npos) ++logins;
  }
  EXPECT_EQ(logins, 1u) << "only the first login reached the server: " << operations();
}

TEST_F(EmulatorRun, ARoleReportWithoutItsNameShowsTheAlertAndIsNotAnswered) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  std::size_t roleReports = 0;
  const std::string incomplete = uiText("roleIncompleteText");
  AppResult result = run(std::string(kLoginScript) +
                         R"(create-role {"ZoneID": 1, "ZoneName": "Zone", "RoleID": 1001, "RoleLevel": 1})" "\n"
                         "wait-for-text " + incomplete + "\n"
                         "texts\nquit 0\n");
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  const Json* texts = result.find("texts");
  ASSERT_NE(texts, nullptr);
  EXPECT_TRUE(contains(textsOf(*texts), incomplete)) << texts->dump();
  EXPECT_EQ(result.err.find("支付回调"), std::string::npos) << "the game got a role answer: " << result.err;
  for (const auto& e : emulator->exchanges()) {
    std::string name = e.operation;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name.find("role") != std::string::npos) ++roleReports;
  }
  EXPECT_EQ(roleReports, 0u) << "no role report went out: " << operations();
}

TEST_F(EmulatorRun, AForcedUpdateBeforeAPopupOpensThePopupAndPromptsOnlyAfterTheDelay) {
  const std::string message = "Version 2 is out";
  ASSERT_NO_FATAL_FAILURE(startEmulator([&](Json& scenario) {
    scenario["actions"] = Json::array({{{"typeName", "update"},
                                        {"message", message},
                                        {"url", "https://example.invalid/download"},
                                        {"forced", true}},
                                       {{"typeName", "popup"}, {"url", "https://example.invalid/news"}}});
  }));
  const std::string prompt = uiText("updatePromptTitle");
  AppResult result = run("timeout 20\nwatch-windows\ninitialize\nwait-for initialized\ntexts\n"
                         "wait-for-text " + prompt + "\ntexts\nquit 0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::vector<std::string>> shown;
  // When each SDK window came up (the game's clock, taken as the window became key).
  std::optional<double> popupAt, promptAt;
  for (const auto& line : result.lines) {
    if (!line.is_object()) continue;
    std::string event = line.value("event", "");
    if (event == "texts") shown.push_back(textsOf(line));
    if (event != "window") continue;
    std::vector<std::string> texts = textsOf(line);
    // The popup (a web page, no texts of the SDK's) is the first SDK window to come up.
    if (!popupAt && !contains(texts, prompt)) popupAt = line["t"].get<double>();
    if (!promptAt && contains(texts, prompt)) promptAt = line["t"].get<double>();
  }
  ASSERT_EQ(shown.size(), 2u) << result.err;
  EXPECT_FALSE(contains(shown[0], prompt)) << "the prompt waits out its delay after the popup";
  ASSERT_TRUE(popupAt && promptAt) << platform::toJsonText(Json(result.lines));
  // The prompt's timer starts just before the popup opens, in the same pass over the list;
  // the margin is for a busy machine that is slow to bring the popup up (the first web
  // view loads the web engine's libraries too).
  EXPECT_GE(*promptAt - *popupAt, 0.25) << "popup at " << *popupAt << " s, prompt at " << *promptAt << " s";
  EXPECT_LT(*promptAt - *popupAt, 3.0);
  EXPECT_TRUE(contains(shown[1], prompt));
  EXPECT_TRUE(contains(shown[1], message));
  EXPECT_TRUE(contains(shown[1], uiText("updateButtonTitle")));
  EXPECT_FALSE(contains(shown[1], uiText("laterButtonTitle"))) << "a forced update has no later button";
}

TEST_F(EmulatorRun, ClosingTheNoticeOfANoticeAndQuitActionEndsTheAppWithStatusZero) {
  const std::string message = "The servers are closed for maintenance";
  ASSERT_NO_FATAL_FAILURE(startEmulator([&](Json& scenario) {
    scenario["actions"] = Json::array({{{"typeName", "notice_quit"}, {"message", message}}});
  }));
  const std::string ok = uiText("okButtonTitle");
  // Had the tap missed or the alert not ended the app, the script would go on to quit
  // with 3: only the SDK's exit path ends it with 0.
  AppResult result = run("timeout 10\ninitialize\nwait-for initialized\nwait-for-text " + message +
                         "\ntexts\ntap " + ok + "\nwait 5\nquit 3\n");
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  ASSERT_EQ(result.events(), (std::vector<std::string>{"initialized", "texts"})) << result.err;
  std::vector<std::string> shown = textsOf(result.lines[1]);
  EXPECT_TRUE(contains(shown, uiText("tipAlertTitle"))) << result.lines[1].dump();
  EXPECT_TRUE(contains(shown, message));
  EXPECT_TRUE(contains(shown, ok));
  EXPECT_NE(result.err.find("UnityFramework: the application ends with status 0"), std::string::npos)
      << "the app ended through the application's exit path: " << result.err;
}

}  // namespace
}  // namespace e2e
