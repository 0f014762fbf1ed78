/*
 * Checks the login way list and the action codes against a string table written for each test. The
 * fixture sets up an environment with that table, the configs are mapped from small JSON answers
 * through it, and the results are compared with expected names or codes. The fixture has to live
 * through the whole test, because both lookups read the current strings when they are called.
 */
#include "sdk/base/server_config.h"

#include <gtest/gtest.h>

#include <thread>

#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_action.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;

// Login ways are read with the table's userNameKey and statusKey through LoginWay's key map.
Json loginStrings() {
  // The JSON keys differ from the field names, as in "ways" for loginWayTable. actionPopupName has
  // no entry and actionKind7Name is blank, so codes 4 and 7 can't be reached here.
  return Json{{"userNameKey", "name"},
              {"statusKey", "status"},
              {"loginWayKeyMap", {{"type", "name"}, {"enabled", "status"}, {"iconUrl", "icon"}}},
              {"serverConfigKeyMap", {{"loginWayTable", "ways"}, {"loggingEnabled", "log_on"}}},
              {"actionLogOnlyName", "log"},
              {"actionUpdateName", "update"},
              {"phoneKey", "phone"},
              {"actionChannelName", "channel"},
              {"actionKind7Name", ""}};
}

struct ConfigFixture {
  ConfigFixture() {
    // The bundle has to be on disk before the strings are first read, so it is written before its
    // name is set.
    testing_support::writeTestBundle(env->bundleDir(), {.strings = loginStrings()});
    env->shared<SdkRuntimeState>().setBundleName("SdkBundleMarker");
  }
  testing_support::TestEnvironment env;
};

std::vector<std::string> typesOf(const std::vector<std::shared_ptr<LoginWay>>& ways) {
  std::vector<std::string> types;
  // A way without a type shows up as "?" in the comparison instead of being passed over.
  for (const auto& way : ways) types.push_back(way->type.value_or("?"));
  return types;
}

TEST(ServerConfigTest, LoginWaysKeepOnlyEnabledDictionaryMembersInOrder) {
  ConfigFixture f;
  auto config = fromDictionary<ServerConfig>(Json{
      {"ways",
       {{"guest", {{"status", true}, {"icon", "g.png"}}},
        {"phone", {{"status", "1"}}},
        {"facebook", {{"status", false}}},
        {"vk", {{"status", "0"}}},
        {"partner", {{"status", 1}}},
        {"apple", {{"icon", "a.png"}}},               // no flag
        {"text", "not an object"},
        {"listFlag", {{"status", Json::array()}}},   // a list answers no boolean value
        {"yes", {{"status", "yes"}}},
        {"zero", {{"status", 0.0}}}}}});
  ASSERT_TRUE(config);
  const auto& ways = config->loginWays();
  // Four of the ten members remain. "phone" stands before "partner" as in the input, so a table
  // sorted by name would fail here.
  EXPECT_EQ(typesOf(ways), (std::vector<std::string>{"guest", "phone", "partner", "yes"}));
  EXPECT_EQ(ways[0]->iconUrl, "g.png");
  EXPECT_EQ(ways[0]->enabled, true);
  EXPECT_EQ(ways[1]->enabled, true) << "the text \"1\" maps to true";
}

TEST(ServerConfigTest, LoginWaysAreComputedOncePerObject) {
  ConfigFixture f;
  auto config = fromDictionary<ServerConfig>(Json{{"ways", {{"guest", {{"status", true}}}}}});
  const auto& first = config->loginWays();
  ASSERT_EQ(first.size(), 1u);
  auto firstWay = first[0];
  (*config->loginWayTable)["phone"] = Json{{"status", true}};
  // The table now holds only "phone", while the list computed earlier still holds "guest".
  config->loginWayTable->erase("guest");
  const auto& second = config->loginWays();
  EXPECT_EQ(&first, &second);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], firstWay) << "the same records";

  // The copy takes the changed table but not the cached list.
  ServerConfig fresh(*config);  // a new object (as from a new start-up answer) recomputes
  EXPECT_EQ(typesOf(fresh.loginWays()), std::vector<std::string>{"phone"});
}

TEST(ServerConfigTest, LoginWaysFromSeveralThreadsAreOneList) {
  ConfigFixture f;
  Json table = Json::object();
  for (int i = 0; i < 50; ++i) table["way" + std::to_string(i)] = Json{{"status", true}};
  auto config = fromDictionary<ServerConfig>(Json{{"ways", table}});
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the vector needs no lock; the joins come before
  // the reads.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &config->loginWays(); });
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(config->loginWays().size(), 50u);
}

TEST(ServerConfigTest, NoTableGivesNoWays) {
  ConfigFixture f;
  // An absent table and one of the wrong kind both end in an empty list.
  EXPECT_TRUE(ServerConfig().loginWays().empty());
  auto config = fromDictionary<ServerConfig>(Json{{"ways", "not a table"}});
  EXPECT_TRUE(config->loginWays().empty());
}

TEST(ServerActionTest, KindNamesMapToTheirCodes) {
  ConfigFixture f;
  struct Case {
    std::optional<std::string> name;
    int code;
  } cases[] = {
      {"log", 0}, {"update", 2}, {"phone", 6}, {"channel", 8},
      {"popup", ServerAction::kUnknownType},  // its entry is missing from this table
      {"", ServerAction::kUnknownType},       // a blank entry (kind 7) names nothing
      {std::nullopt, ServerAction::kUnknownType},
      {"LOG", ServerAction::kUnknownType},
  };
  for (const auto& c : cases) {
    ServerAction action;
    action.typeName = c.name;
    EXPECT_EQ(action.type(), c.code) << c.name.value_or("(absent)");
  }
}

}  // namespace
}  // namespace sdk
