// The app bundle against a scenario with every outside service on: start-up, the first
// login (a registration), a payment start, a second login. The service clients' recorded
// calls (GS_SERVICE_CALL_LOG, a file in the container) must match the reviewed
// expectation tests/e2e/expected/all_services_app_calls.jsonl (GS_REWRITE_EXPECTED=1
// writes it afresh for review); no secret of the start-up answer is in the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/json_masking.h"
#include "platform/services/service_call_log.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

using platform::Json;

// Runs the built app as its own process against a started emulator and compares the service calls
// it recorded with a stored text. The emulator's address is known only once it has started, so the
// bundle copy is written for that host afterwards and the app runs last. The run's login event
// supplies the user id, which is masked in each recorded line before the texts are compared.
const std::filesystem::path kSourceRoot = GS_SOURCE_DIR;

// A file that cannot be opened reads as an empty text, so a missing expectation shows up as a
// mismatch in the final comparison.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Json withoutUserId(const Json& value, const std::string& userId) {
  return testing_support::maskedText(value, userId, "<uid>");
}

TEST(ServicesRunTest, EveryServiceHearsTheAppsLifeCycleByItsOwnNames) {
  testing_support::ScopedTempDir dir("gs-e2e-services-");
  // The host is a placeholder, since the emulator has no address yet; this table only yields the
  // protocol texts.
  std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
  ASSERT_TRUE(strings) << "the build has no resource bundle";
  std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
  ASSERT_TRUE(texts);
  std::optional<Json> scenario = platform::parseJson(readText(kSourceRoot / "server/scenarios/all_services.json"));
  ASSERT_TRUE(scenario);
  server::EmulatorOptions options;
  options.databasePath = dir.path / "emulator.sqlite";
  options.scenario = *scenario;
  std::string error;
  auto emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
  ASSERT_TRUE(emulator) << error;
  const std::filesystem::path appDir = copyAppBundle(dir.path / "GameShell.app");
  ASSERT_TRUE(testing_support::writeBundleForHost(appDir, emulator->baseUrl()));

  AppRunOptions run;
  run.appDir = appDir;
  run.containerDir = dir.path / "container";
  run.env["GS_SERVICE_CALL_LOG"] = "service_calls.jsonl";
  run.script =
      "timeout 30\ninitialize\nwait-for initialized\nlogin\nwait-for login\n"
      "pay order-1 gems.60 6 {\"ZoneID\":1}\nwait 1\nlogout\nwait-for logout\nlogin\nwait-for login\nquit 0\n";
  AppResult result = runApp(run);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.events(), (std::vector<std::string>{"initialized", "login", "logout", "login"}))
      << platform::toJsonText(Json(result.lines));
  const Json* login = result.find("login");
  ASSERT_NE(login, nullptr);
  // The event's data member is JSON written as a text inside JSON, so it needs a parse of its own.
  std::optional<Json> data = platform::parseJson((*login)["data"].get<std::string>());
  ASSERT_TRUE(data && (*data)["uid"].is_string()) << login->dump();
  const std::string userId = (*data)["uid"].get<std::string>();

  std::string actual;
  for (const Json& line : platform::readServiceCallFile(run.containerDir / "service_calls.jsonl"))
    actual += withoutUserId(line, userId).dump() + "\n";
  // Without this check an app that recorded nothing could have an empty expectation written, and
  // the search for secrets would pass on an empty text.
  ASSERT_FALSE(actual.empty()) << result.err;
  const std::filesystem::path expectedPath = kSourceRoot / "tests/e2e/expected/all_services_app_calls.jsonl";
  // The variable's mere presence switches to writing. GTEST_SKIP returns from the test, so the
  // comparison and the search for secrets need a second run without it.
  if (std::getenv("GS_REWRITE_EXPECTED")) {
    std::ofstream(expectedPath) << actual;
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  EXPECT_EQ(actual, readText(expectedPath));
  for (const char* secret : {"af-dev-key-demo", "vk-demo-secret", "applovin-demo-key", "aux-demo-token"})
    EXPECT_EQ(actual.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace e2e
