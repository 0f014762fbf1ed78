/*
 * Checks the identity values in a test world whose keychain is a probe around an in-memory store,
 * so the cases can count writes, refuse reads and look at the stored id directly. They cover where
 * the plain fields come from, the overrides, the fallback order of the device id, a keychain that
 * fails, and the complete dictionary form.
 */
#include "sdk/net/app_identity.h"

#include <gtest/gtest.h>

#include "platform/foundation/uuid.h"
#include "platform/security/keychain_store.h"
#include "sdk/net/device_test_fixture.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

using platform::Json;
using platform::KeychainResult;
using testing::DeviceWorld;

// Counts writes and can make every read fail.
class ProbedKeychain final : public platform::ForwardingKeychainStore {
 public:
  ProbedKeychain() : ForwardingKeychainStore(platform::newMemoryKeychainStore()) {}
  // Only reads that go through this override are refused; the wrapped store keeps its items and
  // can still be read through target().
  KeychainResult readItem(std::string_view service, std::string_view key) override {
    if (failReads) return KeychainResult::failure(platform::Error::make("Test", 1, "read refused"));
    return ForwardingKeychainStore::readItem(service, key);
  }
  KeychainResult writeItem(std::string_view service, std::string_view key, std::string_view value) override {
    // Counted before forwarding, so the number covers attempts and not just writes that succeed.
    ++writes;
    return ForwardingKeychainStore::writeItem(service, key, value);
  }
  bool failReads = false;
  int writes = 0;
};

struct IdentityWorld : DeviceWorld {
  IdentityWorld() {
    auto store = std::make_unique<ProbedKeychain>();
    // The raw pointer is taken before the move hands ownership to the environment, so it may be
    // used only while the environment keeps this store installed.
    keychain = store.get();
    env().install<platform::KeychainStore>(std::move(store));
  }
  AppIdentity& identity() { return *state().appIdentity(); }
  // Asks the wrapped store and not AppIdentity, so the fallback ids cannot hide that nothing is
  // stored.
  std::optional<std::string> storedId() {
    return keychain->target().read("com.example.game", strings().view<NetStrings>().deviceGroupKey());
  }
  ProbedKeychain* keychain = nullptr;
};

TEST(AppIdentityTest, FieldsComeFromTheStateTheTableAndTheBundle) {
  IdentityWorld w;
  AppIdentity& id = w.identity();
  const NetStrings& s = w.strings().view<NetStrings>();
  EXPECT_EQ(id.bundleName(), "SdkBundleMarker");
  EXPECT_EQ(id.sdkVersion(), s.sdkVersionText());
  EXPECT_EQ(id.firstFixedValue(), s.firstFixedValue());
  EXPECT_EQ(id.secondFixedValue(), s.secondFixedValue());
  EXPECT_EQ(id.appCode(), s.appCode());
  EXPECT_EQ(id.appKey(), s.defaultAppKey());
  EXPECT_EQ(id.bundleId(), "com.example.game");
  EXPECT_EQ(id.appVersion(), "2.3.4");
  EXPECT_EQ(id.displayName(), "Game Shown");
  // Without this, two empty strings would satisfy the comparison above.
  EXPECT_FALSE(s.firstFixedValue().empty());
}

// The same object is asked before and after each change, so a value kept from an earlier read
// would make the case fail.
TEST(AppIdentityTest, OverridesCountOnlyWhenNotBlankAndEveryReadIsFresh) {
  IdentityWorld w;
  AppIdentity& id = w.identity();
  w.state().setAppVersionOverride("   ");
  EXPECT_EQ(id.appVersion(), "2.3.4");
  w.state().setAppVersionOverride("9.9");
  w.state().setBundleIdOverride("com.other.game");
  EXPECT_EQ(id.appVersion(), "9.9");
  EXPECT_EQ(id.bundleId(), "com.other.game");
  w.state().setBundleIdOverride(std::nullopt);
  EXPECT_EQ(id.bundleId(), "com.example.game");
  w.state().setGameAppKey("game-key");
  EXPECT_EQ(id.appKey(), "game-key");
}

// The order of the steps matters: the advertising id answers first, clearing it exposes the random
// UUID, and the id stored last outranks both.
TEST(AppIdentityTest, DeviceIdIsTheStoredIdElseTheAdvertisingIdElseAFreshUuidNeverStored) {
  IdentityWorld w;
  AppIdentity& id = w.identity();
  EXPECT_EQ(id.deviceId(), w.facts().advertisingId);

  w.facts().advertisingId = "";
  std::optional<std::string> first = id.deviceId(), second = id.deviceId();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(platform::isUuidString(*first));
  EXPECT_NE(*first, *second) << "nothing is stored until the server's id is";
  EXPECT_EQ(w.storedId(), std::nullopt);

  EXPECT_TRUE(id.storeDeviceId("srv-device-1"));
  EXPECT_EQ(id.deviceId(), "srv-device-1");
  EXPECT_EQ(w.storedId(), "srv-device-1");
  EXPECT_EQ(w.keychain->writes, 1);
  // Storing the same id again reports success from the comparison alone, so the count stays at 1.
  EXPECT_TRUE(id.storeDeviceId("srv-device-1"));
  EXPECT_EQ(w.keychain->writes, 1) << "an unchanged id is not written again";
  EXPECT_FALSE(id.storeDeviceId("  "));
  EXPECT_FALSE(id.storeDeviceId(std::nullopt));
  EXPECT_EQ(w.storedId(), "srv-device-1");

  // The mapping's setter path: an answer's device group stores the id.
  auto mapped = fromDictionary<AppIdentity>(Json{{"device", {{"id", "srv-device-2"}}}});
  // The mapped object is a different AppIdentity, yet the id lands in this world's keychain,
  // because the setter writes through the current environment and not into the object.
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(w.storedId(), "srv-device-2");
}

TEST(AppIdentityTest, UnreadableKeychainFallsBackAndIsLogged) {
  IdentityWorld w;
  // An id is stored first, so getting the advertising id afterwards can only come from the refused
  // read and not from an empty keychain.
  ASSERT_TRUE(w.identity().storeDeviceId("srv-device-1"));
  w.keychain->failReads = true;
  EXPECT_EQ(w.identity().deviceId(), w.facts().advertisingId);
  EXPECT_NE(w.log().all().find("read refused"), std::string::npos);
}

TEST(AppIdentityTest, DictionaryFormIsTheRequestParameterBase) {
  IdentityWorld w;
  // Fixes the device id to a known value; otherwise the dictionary would carry the advertising id.
  ASSERT_TRUE(w.identity().storeDeviceId("srv-device-1"));
  Json d = toDictionary(w.identity());
  const NetStrings& s = w.strings().view<NetStrings>();
  // Compares the whole dictionary, so an additional or missing member fails as well.
  EXPECT_EQ(d, (Json{{"bundle_name", "SdkBundleMarker"},
                     {"sdk_version", s.sdkVersionText()},
                     {"fixed_1", s.firstFixedValue()},
                     {"fixed_2", s.secondFixedValue()},
                     {"app_code", s.appCode()},
                     {"app_key", s.defaultAppKey()},
                     {"bundle_id", "com.example.game"},
                     {"app_version", "2.3.4"},
                     {"display_name", "Game Shown"},
                     {"device", {{"id", "srv-device-1"}}}}));
  // The device group of the parameters is the networking layer's deviceGroupKey / idKey.
  EXPECT_TRUE(d[s.deviceGroupKey()].contains(s.idKey()));
}

}  // namespace
}  // namespace sdk
