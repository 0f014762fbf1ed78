// The runs of `./dev.sh demo`: each shipped demo scenario with its sample-game script, the
// app bundle as a process against the publisher emulator on loopback. The default run
// logs a guest in without screens; the guest-off run goes through the first-login screen
// and registers, tapping and typing as a player; the pay run buys through the store and
// through the web channel the server offers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

using platform::Json;

// The source tree, from the build: __FILE__ may be relative to the compiler's folder (a
// shared compiler cache rewrites paths so trees share objects), and ctest runs the binary
// elsewhere.
const std::filesystem::path kSourceRoot = GS_SOURCE_DIR;

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct DemoRun {
  const char* name;
  const char* scenario;
  const char* script;
  std::vector<std::string> events;  // what the game receives, in order
  std::string loginName;            // the account of the first login
  int screenshots;
};

class DemoScripts : public ::testing::TestWithParam<DemoRun> {
 protected:
  testing_support::ScopedTempDir dir_{"gs-e2e-demo-"};
  std::unique_ptr<server::PublisherEmulator> emulator;
};

TEST_P(DemoScripts, TheDemoScriptRunsToItsEndAgainstItsScenario) {
  const DemoRun& demo = GetParam();
  std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
  ASSERT_TRUE(strings) << "the build has no resource bundle";
  std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
  ASSERT_TRUE(texts);
  std::optional<Json> scenario = platform::parseJson(readText(kSourceRoot / "server/scenarios" / demo.scenario));
  ASSERT_TRUE(scenario) << demo.scenario << " is not JSON";
  server::EmulatorOptions options;
  options.databasePath = dir_.path / "emulator.sqlite";
  options.scenario = *scenario;
  std::string error;
  emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
  ASSERT_TRUE(emulator) << error;
  const std::filesystem::path appDir = copyAppBundle(dir_.path / "GameShell.app");
  ASSERT_TRUE(testing_support::writeBundleForHost(appDir, emulator->baseUrl()));

  // As dev.sh does: the script's pictures go to the run's folder.
  std::string script = readText(kSourceRoot / "app/demo" / demo.script);
  ASSERT_FALSE(script.empty());
  const std::string placeholder = "${DEMO_DIR}";
  for (std::size_t at; (at = script.find(placeholder)) != std::string::npos;)
    script.replace(at, placeholder.size(), dir_.path.string());
  AppRunOptions run;
  run.script = script;
  run.appDir = appDir;
  AppResult result = runApp(run);

  ASSERT_EQ(result.status, 0) << result.err << platform::toJsonText(Json(result.lines));
  EXPECT_EQ(result.events(), demo.events) << platform::toJsonText(Json(result.lines));
  const Json* login = result.find("login");
  ASSERT_NE(login, nullptr);
  std::optional<Json> data = platform::parseJson((*login)["data"].get<std::string>());
  ASSERT_TRUE(data && data->is_object()) << login->dump();
  EXPECT_EQ((*data)["name"], demo.loginName);
  int pictures = 0;
  for (const Json& line : result.lines)
    if (line.is_object() && line.value("event", "") == "screenshot") {
      ++pictures;
      EXPECT_GT(std::filesystem::file_size(line["path"].get<std::string>()), 0u) << line.dump();
    }
  EXPECT_EQ(pictures, demo.screenshots);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DemoScripts,
    ::testing::Values(DemoRun{"default", "demo.json", "demo.game",
                              {"initialized", "login", "texts", "logout", "login", "screenshot"}, "Guest1", 1},
                      DemoRun{"guest_off", "guest_off.json", "guest_off.game",
                              {"initialized", "screenshot", "screenshot", "login", "texts", "screenshot"},
                              "demo_player", 3},
                      DemoRun{"store", "demo.json", "store.game",
                              {"initialized", "login", "storeTransaction", "screenshot", "storeTransaction",
                               "storeTransaction", "storeTransaction", "screenshot"},
                              "Guest1", 2},
                      DemoRun{"pay", "pay.json", "pay.game",
                              {"initialized", "login", "pay", "screenshot", "screenshot", "pay", "webPay",
                               "screenshot"},
                              "Guest1", 3}),
    [](const ::testing::TestParamInfo<DemoRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
