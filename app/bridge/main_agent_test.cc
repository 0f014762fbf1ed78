/*
 * Checks the bridge on its own, with a recording port in place of the SDK. The tests call the
 * agent and then look at one or more of three records: port->calls for what went to the SDK, game
 * for the events the game's receiver got, and logs for the lines written. SDK results are played
 * by calling the agent's delegate methods directly, since the port reports nothing back. Where a
 * record is compared whole, an extra call fails as well as a missing one.
 */
#include "app/bridge/main_agent.h"

#include <fstream>

#include <gtest/gtest.h>

#include "host/game_framework/channel_agent_event.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "tests/support/test_environment.h"

namespace app {
namespace {

using platform::Json;

// Records every SDK call as [operation, arguments...].
class RecordingPort : public SdkPort {
 public:
  std::vector<Json> calls;
  std::weak_ptr<sdk::SdkDelegate> delegate;

  void setDelegate(std::weak_ptr<sdk::SdkDelegate> d) override {
    delegate = d;
    calls.push_back({"setDelegate"});
  }
  void handleLaunch(const Json& options) override { calls.push_back({"handleLaunch", options}); }
  bool handleOpenUrl(const std::string& url, const Json& options) override {
    calls.push_back({"handleOpenUrl", url, options});
    // The launch test expects openUrl() to return true, so this false shows that the port's answer
    // is not passed on.
    return false;
  }
  void login() override { calls.push_back({"login"}); }
  void pay(const Json& a, const Json& b, const Json& c, const Json& d, const Json& e, const Json& f, const Json& g,
           const Json& h, const Json& i) override {
    calls.push_back({"pay", a, b, c, d, e, f, g, h, i});
  }
  void reportRole(const Json& a, const Json& b, const Json& c, const Json& d, const Json& e, const Json& f) override {
    calls.push_back({"reportRole", a, b, c, d, e, f});
  }
};

testing_support::TestEnvironmentOptions bundleOptions(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the environment is built on the folder.
  std::ofstream(dir / "Info.json") << R"({"Halcyon_InitUrl":"http://127.0.0.1:9/game/init"})";
  testing_support::TestEnvironmentOptions options;
  options.bundleDir = dir;
  return options;
}

class MainAgentTest : public ::testing::Test {
 protected:
  MainAgentTest() {
    // The receiver must be set before the agent sends anything, or the event would be absent from
    // game.
    env->shared<host::ChannelAgentEvent>().setReceiver(
        [this](const host::ChannelEvent& e) { game.push_back(platform::toJsonText(e.toJson())); });
  }
  ~MainAgentTest() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir = testing_support::makeTempDir("gs-main-agent-");
  // Members are built in the order declared: dir must exist before env, which is given a folder
  // inside it, and env before app, which refers into it.
  testing_support::TestEnvironment env{bundleOptions(dir / "GameShell.app")};
  platform::Application& app = env->shared<platform::Application>();
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
  std::vector<std::string> logs;
  std::shared_ptr<MainAgent> agent =
      std::make_shared<MainAgent>(port, [this](const std::string& line) { logs.push_back(line); });
  std::vector<std::string> game;  // what the game received
};

TEST_F(MainAgentTest, LaunchMakesItTheDelegateAndUrlsAndOrientationsFollowTheRules) {
  Json options = {{"UIApplicationLaunchOptionsURLKey", "myapp://start"}};
  EXPECT_TRUE(agent->didFinishLaunchingWithOptions(app, options));
  // The cast gives the address of the agent's SdkDelegate part, which is what the port was handed
  // and may differ from the address of the agent, as it has several bases.
  EXPECT_EQ(port->delegate.lock().get(), static_cast<sdk::SdkDelegate*>(agent.get()));
  EXPECT_TRUE(agent->openUrl(app, "fb123://authorize", Json::object()));  // whatever the SDK answered
  EXPECT_EQ(port->calls, (std::vector<Json>{{"setDelegate"},
                                            {"handleLaunch", options},
                                            {"handleOpenUrl", "fb123://authorize", Json::object()}}));
  platform::Window window;
  EXPECT_EQ(agent->supportedInterfaceOrientationsForWindow(app, &window), 2u);
  EXPECT_EQ(agent->supportedInterfaceOrientationsForWindow(app, nullptr), 2u);
}

TEST_F(MainAgentTest, BridgeCallsAnswerTheGameOrReachTheSdk) {
  EXPECT_EQ(agent->KQ_InitUrl(), "http://127.0.0.1:9/game/init");
  agent->KQ_initialize();
  agent->KQ_logout("ignored");
  agent->KQ_login("ignored");
  agent->KQ_Reserve("note 1");
  // KQ_login adds no event here: the game hears of a login only when the SDK reports it through
  // didLogin.
  EXPECT_EQ(game, (std::vector<std::string>{R"({"event":"initialized","success":true})",
                                            R"({"event":"logout","data":""})"}));
  EXPECT_EQ(port->calls, std::vector<Json>{{"login"}});  // logout stays on the game's side
  EXPECT_EQ(logs, std::vector<std::string>{"KQ_Reserve : note 1"});
}

TEST_F(MainAgentTest, PayFormatsTheMembersItForwardsAndPassesTheOthersAsTheyCame) {
  struct Case {
    std::string json;
    double amount;
    Json expected;  // the nine values
  };
  // The nine values are order id, product id, amount, ProductDesc, ZoneID, order id again, RoleID,
  // RoleName and RoleLevel. ZoneID, RoleID and RoleLevel are formatted, so 3 becomes "3" and a
  // missing one "(null)"; ProductDesc and RoleName keep their JSON type. The amount rounds from
  // the stored double: 1.005 is held slightly below that value and gives "1.00", 12.345 slightly
  // above and gives "12.35".
  const Case cases[] = {
      {R"({"ZoneID":3,"RoleID":"r9","RoleName":"Ann","ProductDesc":"60 gems","RoleLevel":12,"VIP":1,"Diamond":5})", 6.0,
       {"o1", "p1", "6.00", "60 gems", "3", "o1", "r9", "Ann", "12"}},
      {R"({"RoleID":77,"ProductDesc":5,"RoleLevel":2.5})", 9.999, {"o1", "p1", "10.00", 5, "(null)", "o1", "77", nullptr, "2.5"}},
      {R"({"ZoneID":null,"RoleName":{"first":"Ann"}})", 1.005,
       {"o1", "p1", "1.00", nullptr, "<null>", "o1", "(null)", {{"first", "Ann"}}, "(null)"}},
      {"{not json", 0, {"o1", "p1", "0.00", nullptr, "(null)", "o1", "(null)", nullptr, "(null)"}},
      {"[1,2]", 12.345, {"o1", "p1", "12.35", nullptr, "(null)", "o1", "(null)", nullptr, "(null)"}},
  };
  for (const auto& c : cases) {
    port->calls.clear();
    logs.clear();
    agent->KQ_pay(c.json, "o1", "p1", c.amount);
    ASSERT_EQ(port->calls.size(), 1u) << c.json;
    Json expected = Json::array({"pay"});
    for (const auto& v : c.expected) expected.push_back(v);
    EXPECT_EQ(port->calls[0], expected) << c.json;
    EXPECT_EQ(logs, std::vector<std::string>{"pay:" + c.json});
  }
  EXPECT_TRUE(game.empty());
}

TEST_F(MainAgentTest, RoleReportsSendTheSameReportWhateverTheirKindAndLoginRoleSendsNothing) {
  const std::string role = R"({"ZoneID":1,"ZoneName":"North","RoleID":42,"RoleName":"Ann","RoleLevel":7,"GuildName":"G"})";
  agent->KQ_ReportCreateRole(role);
  agent->KQ_ReportEnterZone(role);
  agent->KQ_ReportLevelUp(role);
  agent->KQ_ReportLoginRole(role);
  agent->KQ_ReportCreateRole("nonsense");
  Json sent = {"reportRole", "1", "North", "42", "Ann", "7", Json::object()};
  Json unparsed = {"reportRole", "(null)", nullptr, "(null)", nullptr, "(null)", Json::object()};
  // Five calls give four reports: KQ_ReportLoginRole does nothing, and the unreadable text still
  // goes out with its members missing. GuildName is dropped, and the last argument is an empty
  // object each time.
  EXPECT_EQ(port->calls, (std::vector<Json>{sent, sent, sent, unparsed}));
  EXPECT_EQ(logs, (std::vector<std::string>{"submit:" + role, "submit:" + role, "submit:" + role, "submit:nonsense"}));
}

TEST_F(MainAgentTest, LoginResultReachesTheGameWithTheTokenButNoLogLineShowsIt) {
  agent->didLogin({{"id", "7"}, {"name", "Ann"}, {"token", "s3cret"}, {"extra", 1}});
  agent->didLogin({{"id", 8}, {"name", "Bob"}});
  agent->didLogin(Json());
  // Only id, name and token go on, id under the name uid, and values keep their type: "7" stays a
  // text and 8 a number.
  EXPECT_EQ(game, (std::vector<std::string>{R"({"event":"login","data":"{\"uid\":\"7\",\"name\":\"Ann\",\"token\":\"s3cret\"}"})",
                                            R"({"event":"login","data":"{\"uid\":8,\"name\":\"Bob\"}"})",
                                            R"({"event":"login","data":"{}"})"}));
  // Three logins write three lines each, the third holding the reshaped data, so index 5 (3 * 1 +
  // 2) belongs to Bob.
  ASSERT_EQ(logs.size(), 9u);
  EXPECT_EQ(logs[0], R"(登录回调-登录成功 - {"id":"7","name":"Ann","extra":1})");
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(logs[2], R"(=====sdk_login:success|data={"uid":"7","name":"Ann"})");
  EXPECT_EQ(logs[5], R"(=====sdk_login:success|data={"uid":8,"name":"Bob"})");
  for (const auto& line : logs) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(MainAgentTest, OtherResultsReachTheGameOnlyForLogout) {
  agent->didLogout();
  agent->didFinishPayment(false);
  agent->didFinishPayment(true);
  agent->didReportRole(true);
  agent->didReportRole(false);
  EXPECT_EQ(game, std::vector<std::string>{R"({"event":"logout","data":""})"});
  // didFinishPayment writes the same line for false and true; only didReportRole shows its value.
  EXPECT_EQ(logs, (std::vector<std::string>{"支付回调", "支付回调", "支付回调 1d", "支付回调 0d"}));
}

}  // namespace
}  // namespace app
