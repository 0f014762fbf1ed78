// The app as a process against an emulator that misbehaves: a fault queued before the
// game starts, the sample game's script, and what the game wrote, how the process ended
// and how many requests the emulator's admin interface counted.

#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <string>

#include "sdk/base/sdk_info.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

using platform::Json;

// The game's wait for the end of the start-up: the init status broadcast with status 2.
const std::string kStartUpFinished = std::string(sdk::SdkInfo::kInitStatusDidChangeNotification) + " 2";

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(strings) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    ASSERT_TRUE(texts);
    Json scenario = server::Scenario::defaultSource();
    scenario["switches"]["autoGuestLogin"] = true;
    server::EmulatorOptions options;
    options.databasePath = dir_.path / "emulator.sqlite";
    options.scenario = scenario;
    std::string error;
    emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    appDir = copyAppBundle(dir_.path / "GameShell.app");
    ASSERT_TRUE(testing_support::writeBundleForHost(appDir, emulator->baseUrl()));
  }

  // Queues a fault through the admin interface, as a developer would.
  void queueFault(const std::string& path, const Json& fault, int count) {
    httplib::Client http("127.0.0.1", emulator->port());
    Json body{{"path", path}, {"fault", fault}, {"count", count}};
    auto result = http.Post("/admin/faults", platform::toJsonText(body), "application/json");
    ASSERT_TRUE(result) << "no answer from the admin interface";
    ASSERT_EQ(result->status, 200) << result->body;
  }
  // The requests the emulator received on `path`, counted by its admin interface.
  std::size_t requestsOn(const std::string& path) {
    httplib::Client http("127.0.0.1", emulator->port());
    auto result = http.Get(("/admin/requests?path=" + path).c_str());
    if (!result || result->status != 200) return SIZE_MAX;
    std::optional<Json> list = platform::parseJson(result->body);
    return list && (*list)["requests"].is_array() ? (*list)["requests"].size() : SIZE_MAX;
  }

  AppResult run(const std::string& script, double bound = 40, const std::filesystem::path& container = {}) {
    AppRunOptions options;
    options.script = script;
    options.appDir = appDir;
    options.containerDir = container;
    options.timeoutSeconds = bound;
    return runApp(options);
  }

  static std::string uiText(const std::string& key) { return builtUiText(key); }

  static std::string tail(const std::string& text) { return text.size() <= 600 ? text : text.substr(text.size() - 600); }
  // A JSON text of `depth` nested lists.
  static std::string nestedLists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

  testing_support::ScopedTempDir dir_{"gs-e2e-faults-"};
  std::unique_ptr<server::PublisherEmulator> emulator;
  std::filesystem::path appDir;
};

// A start-up answered, every time, with a redirect to itself: the game waits, the app
// keeps a modest pace and ends when the game says so.
TEST_F(FaultRun, AStartUpRedirectedToItselfForeverStaysBoundedAndTheAppEnds) {
  ASSERT_NO_FATAL_FAILURE(queueFault("init", Json{{"kind", "redirect_status"}}, 0));
  AppResult result = run("timeout 10\ninitialize\nwait 4\nquit 0\n", 30);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << tail(result.err);
  // Four seconds hold two spaced-out attempts of at most six requests (the first and five
  // redirects).
  EXPECT_LE(requestsOn("init"), 30u);
}

// A start-up answer nesting 50,000 lists is unreadable, not a crash: the next attempt
// gets the real answer.
TEST_F(FaultRun, ADeeplyNestedStartUpAnswerIsRefusedAndTheNextAttemptStartsTheGame) {
  ASSERT_NO_FATAL_FAILURE(queueFault("init", Json{{"kind", "non_json"}, {"body", R"({"status": "success", "data": )" + nestedLists(50000) + "}"}}, 1));
  AppResult result = run("timeout 20\ninitialize\nwait-for-broadcast " + kStartUpFinished + "\nquit 0\n");
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << "the app crashed or the start-up never ended: " << tail(result.err);
  EXPECT_NE(result.find("broadcast"), nullptr);
  EXPECT_GE(requestsOn("init"), 2u);
}

// A refused automatic guest login shows alert A; after it the game's next login runs.
TEST_F(FaultRun, ARefusedGuestLoginShowsItsAlertAndTheNextLoginRuns) {
  ASSERT_NO_FATAL_FAILURE(
      queueFault("quickLoginUrl", Json{{"kind", "error_status"}, {"message", "No guests right now"}}, 1));
  AppResult result = run("timeout 8\ninitialize\nwait-for initialized\nlogin\nwait-for-text No guests right now\n"
                         "tap " + uiText("okButtonTitle") + "\nwait-gone No guests right now\n"
                         "login\nwait-for login\nquit 0\n");
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
  EXPECT_EQ(result.events(), (std::vector<std::string>{"initialized", "login"}));
  EXPECT_EQ(requestsOn("quickLoginUrl"), 2u);
}

// A role text nesting 60,000 lists reaches the bridge from the game: the app refuses it
// and goes on.
TEST_F(FaultRun, ADeeplyNestedRoleTextFromTheGameDoesNotCrashTheApp) {
  AppResult result = run("timeout 15\ninitialize\nwait-for initialized\nlogin\nwait-for login\n"
                         "create-role {\"ZoneID\": 1, \"ZoneName\": " + nestedLists(60000) + "}\nwait 1\nquit 0\n");
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << "the app crashed: " << tail(result.err);
  EXPECT_EQ(requestsOn("roleReportUrl"), 0u);
}

// Every start-up request dropped: nothing shows, the attempts are spaced out, and the
// app still ends when the game says so.
TEST_F(FaultRun, AServerThatDropsEveryConnectionIsNotHammeredAndTheAppEnds) {
  ASSERT_NO_FATAL_FAILURE(queueFault("init", Json{{"kind", "drop_connection"}}, 0));
  AppResult result = run("timeout 10\ninitialize\nwait 5\ntexts\nquit 0\n", 30);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << tail(result.err);
  ASSERT_EQ(result.events(), (std::vector<std::string>{"initialized", "texts"}));
  // The transport's own retries are 2 s apart: five seconds hold at most three requests.
  EXPECT_LE(requestsOn("init"), 4u);
}

// A refused start-up shows its alert; closing it tries again, and the game starts.
TEST_F(FaultRun, ARefusedStartUpShowsItsAlertAndClosingItStartsTheGame) {
  ASSERT_NO_FATAL_FAILURE(queueFault("init", Json{{"kind", "error_status"}, {"message", "Back in a minute"}}, 1));
  AppResult result = run("timeout 10\ninitialize\nwait-for-text Back in a minute\ntap " + uiText("okButtonTitle") +
                         "\nwait-for-broadcast " + kStartUpFinished + "\nquit 0\n");
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
  EXPECT_EQ(requestsOn("init"), 2u);
}

// At the next launch the server refuses the stored session token: the player comes back
// to the same account (renewed by password), not to a new guest.
TEST_F(FaultRun, ARefusedSessionTokenAtTheNextLaunchKeepsThePlayersAccount) {
  const std::filesystem::path container = dir_.path / "container";
  std::filesystem::create_directories(container);
  const std::string login = "timeout 10\ninitialize\nwait-for initialized\nlogin\nwait-for login\nquit 0\n";
  AppResult first = run(login, 30, container);
  ASSERT_EQ(first.status, 0) << tail(first.err);
  const Json* firstLogin = first.find("login");
  ASSERT_NE(firstLogin, nullptr);
  std::optional<Json> account = platform::parseJson((*firstLogin)["data"].get<std::string>());
  ASSERT_TRUE(account && account->is_object());

  httplib::Client http("127.0.0.1", emulator->port());
  auto expired = http.Post("/admin/accounts/expire-token", platform::toJsonText(Json{{"name", (*account)["name"]}}),
                           "application/json");
  ASSERT_TRUE(expired && expired->status == 200);

  AppResult second = run(login, 30, container);
  EXPECT_FALSE(second.timedOut);
  ASSERT_EQ(second.status, 0) << tail(second.err) << platform::toJsonText(Json(second.lines));
  const Json* secondLogin = second.find("login");
  ASSERT_NE(secondLogin, nullptr);
  std::optional<Json> again = platform::parseJson((*secondLogin)["data"].get<std::string>());
  ASSERT_TRUE(again && again->is_object());
  EXPECT_EQ((*again)["uid"], (*account)["uid"]) << "the player was moved to another account";
  EXPECT_EQ(requestsOn("quickLoginUrl"), 1u) << "no second guest account";
}

}  // namespace
}  // namespace e2e
