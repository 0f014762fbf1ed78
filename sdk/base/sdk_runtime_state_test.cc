/*
 * Tests the runtime state and the SdkInfo functions against real environments with a small
 * resource bundle on disk. StateFixture writes the bundle, creates the state and can record status
 * broadcasts. The SdkInfo calls take no state argument, so they reach the fixture's state by way
 * of the current environment. The cases cover defaults, broadcasts, the order of precedence among
 * keys, settings that are created again, and how the bundle name travels from the marker to new
 * states.
 */
#include "sdk/base/sdk_runtime_state.h"

#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "sdk/base/digest.h"
#include "sdk/base/process_defaults.h"
#include "sdk/base/sdk_bundle_marker.h"
#include "sdk/base/sdk_info.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;
using testing_support::TestEnvironment;

// A test environment whose bundle holds a string table with a default app key.
struct StateFixture {
  // By default the table offers a key and a version; a test passes its own JSON to change or
  // remove them.
  explicit StateFixture(Json strings = Json{{"defaultAppKey", "table-key"}, {"sdkVersionText", "9.8.7"}}) {
    testing_support::writeTestBundle(env->bundleDir(), {.strings = std::move(strings)});
    // Set by hand so that the table can be found without running the marker's load hook. It must
    // happen before the first strings() call, since the table is then kept.
    state().setBundleName("SdkBundleMarker");
  }
  SdkRuntimeState& state() { return env->shared<SdkRuntimeState>(); }

  // Records the status broadcasts of the environment's notification centre.
  struct Seen {
    std::string name;
    Json object;
  };
  // The callbacks capture this, so the fixture must stay where it is once listen() has run.
  void listen() {
    for (const char* name : {SdkInfo::kInitStatusDidChangeNotification, SdkInfo::kLoginStatusDidChangeNotification})
      observers.emplace_back(env->notificationCenter(), name, nullptr, [this](const platform::Notification& n) {
        seen.push_back({n.name, n.object});
      });
  }

  // Declared before the observers and so destroyed after them: they were registered with this
  // environment's notification centre.
  TestEnvironment env;
  std::vector<platform::ScopedObserver> observers;
  std::vector<Seen> seen;
};

TEST(SdkRuntimeStateTest, StartsWithTheDocumentedValuesAndNoBroadcast) {
  StateFixture f;
  f.listen();
  SdkRuntimeState& s = f.state();
  EXPECT_FALSE(s.sdkDisabled());
  EXPECT_TRUE(s.closeButtonsHidden());
  EXPECT_EQ(s.initStatus(), 0u);
  EXPECT_EQ(s.loginStatus(), 0u);
  EXPECT_EQ(s.urlSet(), nullptr);
  EXPECT_EQ(s.extraSettings(), nullptr);
  EXPECT_EQ(s.launchUrl(), std::nullopt);
  EXPECT_EQ(s.gameAppKey(), std::nullopt);
  ASSERT_NE(s.serverConfig(), nullptr);
  EXPECT_EQ(s.serverConfig()->loggingEnabled, true);
  // An optional switch that nobody has set stays absent, which is different from false.
  EXPECT_EQ(s.serverConfig()->autoGuestLogin, std::nullopt);
  ASSERT_NE(s.serviceSettings(), nullptr);
  // Compares the two pointers, so a new object on each read would fail.
  EXPECT_EQ(s.serviceSettings(), s.serviceSettings()) << "created once, then kept";
  EXPECT_TRUE(f.seen.empty());
  EXPECT_EQ(&SdkRuntimeState::shared(), &s);
}

TEST(SdkRuntimeStateTest, EveryStatusAssignmentBroadcastsTheNewValue) {
  StateFixture f;
  f.listen();
  SdkRuntimeState& s = f.state();
  s.setLoginStatus(1);
  s.setLoginStatus(1);  // unchanged: still broadcast
  s.setInitStatus(2);
  s.setInitStatus(0);
  ASSERT_EQ(f.seen.size(), 4u);
  EXPECT_EQ(f.seen[0].name, "loginStatusDidChangeNotification");
  EXPECT_EQ(f.seen[0].object, Json(1u));
  EXPECT_EQ(f.seen[1].name, "loginStatusDidChangeNotification");
  EXPECT_EQ(f.seen[2].name, "initStatusDidChangeNotification");
  EXPECT_EQ(f.seen[2].object, Json(2u));
  EXPECT_EQ(f.seen[3].object, Json(0u));
  // Pins the number type as well as the value, as observers may ask for an unsigned number.
  EXPECT_TRUE(f.seen[3].object.is_number_unsigned());
  EXPECT_EQ(s.initStatus(), 0u);
  EXPECT_EQ(s.loginStatus(), 1u);
}

TEST(SdkRuntimeStateTest, BroadcastsSeeTheStoredValue) {
  StateFixture f;
  // Starts at a value no status uses, so the check also fails if the observer never runs.
  unsigned seenInObserver = 99;
  platform::ScopedObserver observer(f.env->notificationCenter(), SdkInfo::initStatusDidChangeNotification(), nullptr,
                                    [&](const platform::Notification&) { seenInObserver = SdkInfo::initStatus(); });
  f.state().setInitStatus(2);
  EXPECT_EQ(seenInObserver, 2u) << "stored before the broadcast";
}

TEST(SdkInfoTest, BroadcastNamesAreTheOperationsOwnNames) {
  EXPECT_EQ(SdkInfo::initStatusDidChangeNotification(), "initStatusDidChangeNotification");
  EXPECT_EQ(SdkInfo::loginStatusDidChangeNotification(), "loginStatusDidChangeNotification");
  EXPECT_EQ(SdkInfo::initStatusDidChangeNotification(), SdkInfo::kInitStatusDidChangeNotification);
  EXPECT_EQ(SdkInfo::loginStatusDidChangeNotification(), SdkInfo::kLoginStatusDidChangeNotification);
}

TEST(SdkInfoTest, OperatesOnTheCurrentState) {
  StateFixture f;
  SdkRuntimeState& s = f.state();
  // Written on the state and read through SdkInfo, then the other way round below, which shows
  // that both sides share one object.
  s.setInitStatus(1);
  s.setLoginStatus(3);
  EXPECT_EQ(SdkInfo::initStatus(), 1u);
  EXPECT_EQ(SdkInfo::loginStatus(), 3u);
  EXPECT_EQ(SdkInfo::sdkVersion(), "9.8.7");
  SdkInfo::setCloseButtonsHidden(false);
  EXPECT_FALSE(s.closeButtonsHidden());
  SdkInfo::configure("game", "com.example.game", "2.0");
  EXPECT_EQ(s.gameAppKey(), "game");
  EXPECT_EQ(s.bundleIdOverride(), "com.example.game");
  EXPECT_EQ(s.appVersionOverride(), "2.0");
}

TEST(SdkInfoTest, WithoutAnEnvironmentNothingHappens) {
  // A precondition: an environment left over from another test would make the checks below
  // meaningless.
  ASSERT_EQ(platform::Environment::current(), nullptr);
  EXPECT_EQ(SdkInfo::initStatus(), 0u);
  EXPECT_EQ(SdkInfo::sdkVersion(), "");
  SdkInfo::configure("a", "b", "c");
  SdkInfo::setAppKey("k");
  EXPECT_EQ(SdkRuntimeState::current(), nullptr);
}

// Each case runs its steps on a fresh fixture and then compares appKey(), so no cached key passes
// from one case to the next.
TEST(SdkRuntimeStateTest, AppKeyRules) {
  struct Case {
    const char* name;
    std::function<void(SdkRuntimeState&)> steps;
    std::optional<std::string> expected;
  } cases[] = {
      {"the string table's key", [](SdkRuntimeState&) {}, "table-key"},
      {"an empty game key leaves the table's key", [](SdkRuntimeState&) { SdkInfo::configure("", std::nullopt, std::nullopt); }, "table-key"},
      {"a blank game key too", [](SdkRuntimeState&) { SdkInfo::configure(" \n", std::nullopt, std::nullopt); }, "table-key"},
      {"the game's key wins over a cached one",
       [](SdkRuntimeState& s) {
         // This read puts the table's key in the cache, which the game's key then has to replace.
         EXPECT_EQ(s.appKey(), "table-key");
         SdkInfo::configure("game-key", std::nullopt, std::nullopt);
       },
       "game-key"},
      {"the game's key wins over a set one",
       [](SdkRuntimeState& s) {
         // The set key goes straight into the cache; the later appKey() call overwrites it because
         // the game key is not blank.
         SdkInfo::setAppKey("set-key");
         SdkInfo::configure("game-key", std::nullopt, std::nullopt);
       },
       "game-key"},
      {"setAppKey replaces the cached value", [](SdkRuntimeState&) { SdkInfo::setAppKey("set-key"); }, "set-key"},
      {"a game key stays cached after it is cleared",
       [](SdkRuntimeState& s) {
         SdkInfo::configure("game-key", std::nullopt, std::nullopt);
         // This read is what copies the game key into the cache. Without it, clearing the game key
         // would leave the cache empty and the answer would be "table-key".
         EXPECT_EQ(s.appKey(), "game-key");
         SdkInfo::configure(std::nullopt, std::nullopt, std::nullopt);
       },
       "game-key"},
  };
  for (const auto& c : cases) {
    StateFixture f;
    c.steps(f.state());
    EXPECT_EQ(f.state().appKey(), c.expected) << c.name;
  }
}

TEST(SdkRuntimeStateTest, SignKeyIsTheDigestOfTheAppKeyComputedOnce) {
  StateFixture f;
  SdkRuntimeState& s = f.state();
  // The first call caches the digest of "table-key", which is why the game key set next does not
  // alter it.
  EXPECT_EQ(s.signKey(), md5Hex("table-key"));
  SdkInfo::configure("game-key", std::nullopt, std::nullopt);
  EXPECT_EQ(s.appKey(), "game-key");
  EXPECT_EQ(s.signKey(), md5Hex("table-key")) << "a cached sign key is not recomputed";
  s.setSignKey("from-the-server");
  EXPECT_EQ(s.signKey(), "from-the-server");

  // A second environment becomes the current one, so configure() now acts on g and not on f. Here
  // the game key is set before the first signKey() call.
  StateFixture g;
  SdkInfo::configure("game-key", std::nullopt, std::nullopt);
  EXPECT_EQ(g.state().signKey(), md5Hex("game-key"));
  // An MD5 digest has 16 bytes, written as two hex digits each.
  EXPECT_EQ(g.state().signKey()->size(), 32u);
}

TEST(SdkRuntimeStateTest, NoAppKeyAnywhereGivesNoSignKey) {
  // One table lacks the key and the other holds only spaces; both must count as having no key.
  for (Json strings : {Json::object(), Json{{"defaultAppKey", "  "}}}) {
    StateFixture f(strings);
    EXPECT_EQ(f.state().appKey(), std::nullopt);
    EXPECT_EQ(f.state().signKey(), std::nullopt);
    SdkInfo::setAppKey("late");
    // Had the earlier signKey() call cached a digest of empty text, this would return that
    // instead.
    EXPECT_EQ(f.state().signKey(), md5Hex("late")) << "nothing was cached while there was no key";
  }
}

TEST(SdkRuntimeStateTest, OutsidePlatformFollowsTheServiceSettings) {
  StateFixture f;
  SdkRuntimeState& s = f.state();
  EXPECT_FALSE(s.outsidePlatformActive());
  // Changes the object the state itself holds, through the shared pointer it returns. White space
  // alone counts as blank.
  s.serviceSettings()->outsidePlatformAppId = " \t";
  EXPECT_FALSE(s.outsidePlatformActive());
  auto settings = std::make_shared<ServiceSettings>();
  settings->outsidePlatformAppId = "partner-1";
  s.setServiceSettings(settings);
  EXPECT_TRUE(s.outsidePlatformActive());
  // The test and the state share this object, so the reset is visible without another
  // setServiceSettings() call.
  settings->outsidePlatformAppId.reset();
  EXPECT_FALSE(s.outsidePlatformActive()) << "read afresh each time";
}

TEST(SdkRuntimeStateTest, ReplacedConfigurationIsCreatedAgainOnRead) {
  StateFixture f;
  SdkRuntimeState& s = f.state();
  // Null makes the next read create a plain config, without the logging switch the constructor
  // turns on.
  s.setServerConfig(nullptr);
  ASSERT_NE(s.serverConfig(), nullptr);
  EXPECT_EQ(s.serverConfig()->loggingEnabled, std::nullopt) << "only the state's first config has logging on";
}

// The bundle name is a process-level value; these tests restore it.
class BundleNameTest : public ::testing::Test {
 protected:
  // The name outlives any environment, so without saving and restoring it one test would affect
  // those that follow.
  void SetUp() override { saved_ = ProcessDefaults::bundleName(); }
  void TearDown() override { ProcessDefaults::setBundleName(saved_); }
  std::optional<std::string> saved_;
};

TEST_F(BundleNameTest, TheMarkerNamesTheBundleOfEveryNewState) {
  // Clears whatever an earlier load left behind, so the first state starts without a name.
  ProcessDefaults::setBundleName(std::nullopt);
  {
    TestEnvironment env;
    EXPECT_EQ(env->shared<SdkRuntimeState>().bundleName(), std::nullopt);
    // Runs while a state exists, which takes the branch that updates it directly as well as the
    // process-wide value.
    SdkBundleMarker::load();
    EXPECT_EQ(env->shared<SdkRuntimeState>().bundleName(), "SdkBundleMarker") << "an existing state gets it too";
  }
  // The first environment is gone by now, so this new state can have the name only from
  // ProcessDefaults.
  TestEnvironment env;
  testing_support::writeTestBundle(env->bundleDir(), {.strings = Json{{"appCode", "marked"}}});
  EXPECT_EQ(env->shared<SdkRuntimeState>().bundleName(), "SdkBundleMarker");
  // Reading a value from the table shows that the inherited name really leads to the bundle, with
  // no setBundleName() call on this state.
  EXPECT_EQ(env->shared<SdkRuntimeState>().strings().appCode(), "marked");
}

}  // namespace
}  // namespace sdk
