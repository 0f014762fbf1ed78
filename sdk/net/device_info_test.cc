/*
 * Checks DeviceInfo against a test world whose bundle, device facts, device profile and string
 * table stand behind the answers. The methods are static and take no environment, so each case
 * builds a DeviceWorld before it calls them. The display-name and SIM checks run through tables of
 * cases, and the others change the world and compare the next answer with it.
 */
#include "sdk/net/device_info.h"

#include <gtest/gtest.h>

#include "platform/foundation/device_facts.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "sdk/net/device_test_fixture.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

using platform::Json;
using testing::DeviceWorld;
using testing::DeviceWorldOptions;

TEST(DeviceInfoTest, AppAndDeviceFactsComeFromTheBundleTheFactsAndTheToolkitProfile) {
  DeviceWorld w;
  w.facts().deviceName = "Player's phone";
  w.facts().machine = "iPhone16,1";
  w.facts().vendorId = "";
  auto profile = platform::DeviceProfile::notchedPhonePortrait();
  profile.systemVersion = "16.4";
  // The system version is read from the application's device profile and not from the device
  // facts, so it has to be set here.
  w.env().shared<platform::Application>().setDeviceProfile(profile);

  EXPECT_EQ(DeviceInfo::bundleIdentifier(), "com.example.game");
  EXPECT_EQ(DeviceInfo::keychainService(), "com.example.game");
  EXPECT_EQ(DeviceInfo::appVersion(), "2.3.4");
  EXPECT_EQ(DeviceInfo::displayName(), "Game Shown");
  EXPECT_EQ(DeviceInfo::deviceName(), "Player's phone");
  EXPECT_EQ(DeviceInfo::deviceModel(), "iPhone16,1");
  EXPECT_EQ(DeviceInfo::vendorId(), "") << "an unavailable identifier is empty";
  EXPECT_EQ(DeviceInfo::advertisingId(), w.facts().advertisingId);
  EXPECT_EQ(DeviceInfo::systemVersion(), "16.4");
  EXPECT_EQ(DeviceInfo::containerName(), w.env().containerDir().filename().string());
  // Two empty names would satisfy the comparison above, so this makes sure that there is a name at
  // all.
  EXPECT_FALSE(DeviceInfo::containerName().empty());
}

TEST(DeviceInfoTest, DisplayNamePrefersTheLocalisationOfThePreferredLanguage) {
  struct Case {
    std::vector<std::string> languages;
    Json info;
    bool withRussianName;
    std::optional<std::string> expected;
  };
  Json plain = testing::defaultTestInfo();
  Json nameOnly = Json{{"CFBundleName", "Game"}, {"CFBundleDisplayName", ""}};
  const Case cases[] = {
      {{"ru-RU"}, plain, true, "Игра"},
      {{"en-US", "ru-RU"}, plain, true, "Игра"},  // the first language with a folder counts
      {{"ru-RU"}, plain, false, "Game Shown"},    // a folder without the name falls back
      {{"en-US"}, nameOnly, false, "Game"},             // an empty display name counts as none
      {{"en-US"}, Json::object(), false, std::nullopt},
  };
  for (const Case& c : cases) {
    DeviceWorldOptions options;
    options.info = c.info;
    options.locale.preferredLanguages = c.languages;
    // Languages and Info dictionary go in through the options, so each case needs a world of its
    // own.
    DeviceWorld w(options);
    // Without the Russian name the file is still a valid object that lacks only the key, which
    // tests the fallback to the bundle's name rather than a failed read.
    Json localized = c.withRussianName ? Json{{"CFBundleDisplayName", "Игра"}} : Json{{"Other", "x"}};
    // The folder is named by the language code alone, so "ru-RU" reaches it on the second try,
    // after "ru-RU.lproj" isn't found.
    testing_support::writeTestFile(w.env().bundleDir() / "ru.lproj" / "InfoPlist.json", localized.dump());
    EXPECT_EQ(DeviceInfo::displayName(), c.expected) << c.languages.front();
  }
}

TEST(DeviceInfoTest, AppIconIsTheLastIconFileOfThePrimaryIcon) {
  DeviceWorldOptions options;
  options.info = testing::defaultTestInfo();
  options.info["CFBundleIcons"] = {{"CFBundlePrimaryIcon", {{"CFBundleIconFiles", {"AppIcon40x40", "AppIcon60x60"}}}}};
  DeviceWorld w(options);
  // An image of 60 by 60 at scale 3 is 180 pixels wide, the width expected below. Only the last
  // listed icon gets a file, so picking the first entry would not give this image.
  auto red = platform::Image::filled({1, 0, 0, 1}, {60, 60}, 3);
  auto png = red->pngData();
  testing_support::writeTestFile(w.env().bundleDir() / "AppIcon60x60@3x.png", std::string(png.begin(), png.end()));
  platform::ImagePtr icon = DeviceInfo::appIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixelWidth(), 180);

  // While this second world exists the calls read it and not `w`, and its default options provide
  // no icon.
  DeviceWorld without;
  EXPECT_EQ(DeviceInfo::appIcon(), nullptr);
}

TEST(DeviceInfoTest, UsableSimNeedsPositiveCodesAndARadioOnTheSameService) {
  using platform::CellularProvider;
  struct Case {
    const char* name;
    std::map<std::string, CellularProvider> providers;
    std::map<std::string, std::string> radios;
    bool usable;
  };
  const std::string lte = "CTRadioAccessTechnologyLTE";
  // The second and third provider values are the country and network codes. Rows such as "network
  // code 00" and "no radio" differ from the "usable" row in one point, so a failure names the
  // broken condition. In "radio on the other service", service a has the codes and b the radio,
  // and neither is complete by itself.
  const Case cases[] = {
      {"no providers", {}, {}, false},
      {"usable", {{"a", {"C", "250", "01", "ru"}}}, {{"a", lte}}, true},
      {"network code 00", {{"a", {"C", "250", "00", "ru"}}}, {{"a", lte}}, false},
      {"country code 000", {{"a", {"C", "000", "01", "ru"}}}, {{"a", lte}}, false},
      {"absent network code", {{"a", {"C", "250", std::nullopt, "ru"}}}, {{"a", lte}}, false},
      {"codes that are not numbers", {{"a", {"C", "abc", "x1", "ru"}}}, {{"a", lte}}, false},
      {"no radio", {{"a", {"C", "250", "01", "ru"}}}, {}, false},
      {"empty radio", {{"a", {"C", "250", "01", "ru"}}}, {{"a", ""}}, false},
      {"radio on the other service", {{"a", {"C", "250", "01", "ru"}}, {"b", {"D", "", "", ""}}}, {{"b", lte}}, false},
      {"second service usable", {{"a", {"C", "", "", ""}}, {"b", {"D", "310", "260", "us"}}}, {{"a", lte}, {"b", lte}},
       true},
  };
  DeviceWorld w;
  for (const Case& c : cases) {
    // Both maps are replaced as a whole, so nothing carries over from the row before.
    w.facts().cellularProviders = c.providers;
    w.facts().radioAccessTechnologies = c.radios;
    EXPECT_EQ(DeviceInfo::hasUsableSim(), c.usable) << c.name;
  }
}

TEST(DeviceInfoTest, StatusAndStateTexts) {
  DeviceWorld w;
  const NetStrings& s = w.strings().view<NetStrings>();
  EXPECT_EQ(DeviceInfo::trackingStatusText(0), s.trackingNotDeterminedText());
  EXPECT_EQ(DeviceInfo::trackingStatusText(1), s.trackingRestrictedText());
  EXPECT_EQ(DeviceInfo::trackingStatusText(2), s.trackingDeniedText());
  EXPECT_EQ(DeviceInfo::trackingStatusText(3), s.trackingAuthorizedText());
  // Status 7 is outside 0 to 3, so its number goes into the format for unknown statuses.
  EXPECT_EQ(DeviceInfo::trackingStatusText(7), "Unknown(7)");
  EXPECT_EQ(DeviceInfo::appStateText(platform::ApplicationState::active), s.appStateActiveText());
  EXPECT_EQ(DeviceInfo::appStateText(platform::ApplicationState::inactive), s.appStateInactiveText());
  EXPECT_EQ(DeviceInfo::appStateText(platform::ApplicationState::background), s.appStateBackgroundText());
  EXPECT_EQ(DeviceInfo::appStateText(9), "Unknown(9)");
  // The comparisons above would also hold if the table's entries were empty, so some of them are
  // checked for having text.
  for (const std::string* text : {&s.trackingNotDeterminedText(), &s.trackingAuthorizedText(), &s.appStateActiveText()})
    EXPECT_FALSE(text->empty());

  // The older profile stays in place once set, so this check comes last. Status 3 gave the
  // authorized text above and now gives the unavailable one, because 13 is below 14.
  auto old = platform::DeviceProfile::notchedPhonePortrait();
  old.systemVersion = "13.7";
  w.env().shared<platform::Application>().setDeviceProfile(old);
  EXPECT_EQ(DeviceInfo::trackingStatusText(3), s.trackingUnavailableText());
}

}  // namespace
}  // namespace sdk
