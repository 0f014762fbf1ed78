// The game's bridge calls through the whole process: the sample game calls the host
// game framework's agent (MainAgent), whose answers come back on the game's output and
// whose NSLog lines go to standard error.

#include <gtest/gtest.h>

#include "tests/e2e/app_process.h"

namespace e2e {
namespace {

using platform::Json;

TEST(GameBridgeTest, TheAgentAnswersTheGamesOwnCallsAtOnce) {
  AppRunOptions options;
  options.script = "init-url\ninitialize\nlogout\norientations\nreserve hello there\nquit 0\n";
  AppResult result = runApp(options);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.lines.size(), 4u) << result.err;
  EXPECT_EQ(result.lines[0], Json::parse(R"({"event":"initUrl","value":"http://127.0.0.1:8080/game/init"})"));
  EXPECT_EQ(result.lines[1], Json::parse(R"({"event":"initialized","success":true})"));
  EXPECT_EQ(result.lines[2], Json::parse(R"({"event":"logout","data":""})"));
  EXPECT_EQ(result.lines[3], Json::parse(R"({"event":"orientations","mask":2})"));  // portrait only
  EXPECT_NE(result.err.find("] KQ_Reserve : hello there\n"), std::string::npos) << result.err;
}

TEST(GameBridgeTest, APayWhileLoggedOutIsAnsweredFalseAndTheGameGetsNothing) {
  AppRunOptions options;
  options.script = "pay order-1 gems.60 6 {\"ZoneID\":3,\"RoleName\":\"Ann\"}\nquit 0\n";
  AppResult result = runApp(options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.lines.empty());
  auto pay = result.err.find("] pay:{\"ZoneID\":3,\"RoleName\":\"Ann\"}\n");
  auto answer = result.err.find("] 支付回调\n");
  ASSERT_NE(pay, std::string::npos) << result.err;
  ASSERT_NE(answer, std::string::npos) << result.err;
  EXPECT_LT(pay, answer);
}

TEST(GameBridgeTest, TheGameSeesAndPicturesWhatIsOnScreen) {
  AppRunOptions options;
  options.script = "texts\nscreenshot screen.png\nquit 0\n";
  auto app = AppProcess::start(options);
  ASSERT_TRUE(app->started()) << app->startError();
  AppResult result = app->finish();
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.events(), (std::vector<std::string>{"texts", "screenshot"}));
  EXPECT_EQ(result.lines[0]["texts"], Json::parse(R"(["GameShell"])"));  // the game window's title
  auto shot = app->workDir() / "screen.png";
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

}  // namespace
}  // namespace e2e
