/*
 * Checks the dictionary that a device record turns into and that its getters follow changes in
 * their sources. The cases take the record from a test world's runtime state, change the device
 * profile, facts, network monitor or user defaults, and read the same record again, so a cached
 * value would show up as a stale one.
 */
#include "sdk/net/device_record.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "platform/uikit/application.h"
#include "sdk/net/device_test_fixture.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/network_status.h"

namespace sdk {
namespace {

using platform::InterfaceOrientation;
using platform::Json;
using testing::DeviceWorld;

TEST(DeviceRecordTest, DictionaryFormIsTheInitRequestsDeviceEntry) {
  DeviceWorld w;
  w.state().setLaunchUrl("gameshell://open?x=1");
  Json d = toDictionary(*w.state().deviceRecord());
  const platform::DeviceFacts& f = w.facts();
  // The whole object is compared, so an extra key fails the test too, even one holding null. The
  // network is "none" because no monitoring has been started in this case.
  EXPECT_EQ(d, (Json{{"device_name", f.deviceName},
                     {"idfa", f.advertisingId},
                     {"idfv", f.vendorId},
                     {"model", f.machine},
                     {"platform", w.strings().view<NetStrings>().platformName()},
                     {"os_version", "17.0"},
                     {"integrity", "0"},
                     {"container", w.env().containerDir().filename().string()},
                     {"network", "none"},
                     {"language", "en-US"},
                     {"scale", "3"},
                     {"orientation", w.strings().view<NetStrings>().portraitText()},
                     {"launch_url", "gameshell://open?x=1"},
                     {"has_carrier", true}}))
      << "the outside services' ids are absent until their bridges set readers";
}

TEST(DeviceRecordTest, EveryReadIsComputedAfresh) {
  DeviceWorld w;
  DeviceRecord& r = *w.state().deviceRecord();
  auto& app = w.env().shared<platform::Application>();

  // This profile has scale 2, where the default one in the case above gave "3".
  app.setDeviceProfile(platform::DeviceProfile::phoneWithoutNotch());
  EXPECT_EQ(r.screenScale(), "2");
  // The pairs point at the table's own texts, which have to outlive the loop; `w` keeps the table
  // alive.
  const std::pair<InterfaceOrientation, const std::string*> orientations[] = {
      {InterfaceOrientation::unknown, &w.strings().view<NetStrings>().portraitText()},
      {InterfaceOrientation::portrait, &w.strings().view<NetStrings>().portraitText()},
      {InterfaceOrientation::portraitUpsideDown, &w.strings().view<NetStrings>().landscapeText()},
      {InterfaceOrientation::landscapeLeft, &w.strings().view<NetStrings>().landscapeText()},
      {InterfaceOrientation::landscapeRight, &w.strings().view<NetStrings>().landscapeText()},
  };
  for (const auto& [orientation, text] : orientations) {
    auto profile = platform::DeviceProfile::notchedPhonePortrait();
    profile.orientation = orientation;
    app.setDeviceProfile(profile);
    EXPECT_EQ(r.orientation(), *text) << static_cast<int>(orientation);
  }

  // The facts are replaced as a whole, so the modified flag has to be set after this line or it
  // would be lost.
  w.facts() = platform::DeviceFacts::phoneWithoutSim();
  w.facts().modifiedSystem = true;
  EXPECT_EQ(r.hasCarrier(), false);
  EXPECT_EQ(r.integrityFlag(), "1");

  NetworkStatus::startMonitoring({});
  // The monitor's first result arrives through the loop, so the loop has to run before the type is
  // read.
  w.loop().runUntilIdle();
  EXPECT_EQ(r.networkType(), "wifi");

  w.env().shared<ServiceIdReaders>().appsFlyerId = [] { return std::optional<std::string>("af-1"); };
  w.env().shared<ServiceIdReaders>().firebaseId = [] { return std::optional<std::string>("fb-1"); };
  // The two ids appear as keys only now that their readers are set.
  Json d = toDictionary(r);
  EXPECT_EQ(d["appsflyer_id"], "af-1");
  EXPECT_EQ(d["firebase_id"], "fb-1");
}

TEST(DeviceRecordTest, LanguageIsTheFirstOfTheUserDefaultsListElseTheDevicesPreferredOne) {
  testing::DeviceWorldOptions options;
  options.locale.preferredLanguages = {"de-DE", "en-US"};
  DeviceWorld w(options);
  DeviceRecord& r = *w.state().deviceRecord();
  EXPECT_EQ(r.language(), "de-DE");
  auto& defaults = w.env().shared<platform::UserDefaults>();
  ASSERT_TRUE(defaults.set(w.strings().view<NetStrings>().languageListKey(), Json::array({"ru-RU", "en"})));
  EXPECT_EQ(r.language(), "ru-RU");
  // The key stays in the defaults with an empty list, which has to count as no list, so the
  // device's first language "de-DE" comes back.
  ASSERT_TRUE(defaults.set(w.strings().view<NetStrings>().languageListKey(), Json::array()));
  EXPECT_EQ(r.language(), "de-DE");
}

}  // namespace
}  // namespace sdk
