/*
 * Checks the device questions and the bundle image lookup against switched device profiles and
 * files written for the test. The DeviceTraits tests build their own TestEnvironment, because the
 * answers depend on the current environment and its application. The BundleImageTest cases use the
 * fixture's environment and write into its bundle, and the last test hands bytes to decipherImage
 * without any file.
 */
#include "sdk/ui/device_traits.h"

#include <gtest/gtest.h>

#include "platform/uikit/application.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::DeviceProfile;

TEST(DeviceTraits, IsPadFollowsTheEnvironmentsDevice) {
  EXPECT_FALSE(isPad()) << "no environment";
  {
    testing_support::TestEnvironment test;
    auto& app = test->shared<platform::Application>();
    app.setDeviceProfile(DeviceProfile::tablet());
    EXPECT_TRUE(isPad());
    // Going from tablet to phone and back makes the kept idiom wrong twice, so it has to be read
    // again on both switches.
    app.setDeviceProfile(DeviceProfile::notchedPhonePortrait());
    EXPECT_FALSE(isPad()) << "a switched profile is never read stale";
    app.setDeviceProfile(DeviceProfile::tablet());
    EXPECT_TRUE(isPad());
  }
  // The first environment has ended with its block, so a tablet answer kept outside the
  // environment would show up here.
  testing_support::TestEnvironment next;
  EXPECT_FALSE(isPad()) << "a new environment reads its own device";
}

TEST(DeviceTraits, ScreenInsetsOnlyCountOnPhones) {
  const std::pair<DeviceProfile, bool> cases[] = {
      {DeviceProfile::notchedPhonePortrait(), true},
      {DeviceProfile::notchedPhoneLandscape(), true},
      {DeviceProfile::phoneWithoutNotch(), false},
      {DeviceProfile::tablet(), false},
  };
  for (const auto& [profile, expected] : cases) {
    SCOPED_TRACE(profile.name);
    // A fresh environment for each profile keeps the key window of one case from answering for the
    // next.
    testing_support::TestEnvironment test;
    auto& app = test->shared<platform::Application>();
    app.setDeviceProfile(profile);
    EXPECT_EQ(hasScreenInsets(), expected) << "without a key window: the device's insets";
    auto window = std::make_shared<platform::Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    EXPECT_EQ(hasScreenInsets(), expected) << "the key window's insets";
  }
}

TEST(DeviceTraits, SolidImageIsOnePointOfTheColour) {
  testing_support::TestEnvironment test;
  // Without an application solidImage falls back to scale 1, and the one-point image would then
  // have no pixel at (2, 2), the last of its 3 × 3.
  test->shared<platform::Application>();
  platform::Color colour{0.2, 0.4, 0.6, 1};
  auto image = solidImage(colour);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::Size{1, 1}));
  EXPECT_EQ(image->scale(), 3);
  platform::Color pixel = image->pixel(2, 2);
  // The tolerance is one step of an 8-bit colour channel.
  EXPECT_NEAR(pixel.red, 0.2, 1.0 / 255);
  EXPECT_NEAR(pixel.green, 0.4, 1.0 / 255);
  EXPECT_NEAR(pixel.blue, 0.6, 1.0 / 255);
}

class BundleImageTest : public testing::UiFixture {
 protected:
  std::filesystem::path bundle() { return *ResourceBundleLoader::bundlePath(&env); }
  std::string png() {
    auto bytes = platform::Image::filled(platform::Color{1, 0, 0, 1}, {2, 1}, 1)->pngData();
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(BundleImageTest, ReadsPlainAndEncipheredImages) {
  testing_support::writeTestFile(bundle() / "plain.png", png());
  testing_support::writeTestFile(bundle() / "secret@2x.png", testing_support::encipherForTest(png()));
  auto plain = bundleImage("plain.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), (platform::Size{2, 1}));
  auto secret = bundleImage("secret@2x.png");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->scale(), 2);
  // The stored picture is 2 × 1 pixels, so at scale 2 it measures 1 × 0.5 points.
  EXPECT_EQ(secret->size(), (platform::Size{1, 0.5}));
  EXPECT_EQ(secret->pixel(0, 0), (platform::Color{1, 0, 0, 1}));
}

TEST_F(BundleImageTest, RefusesWhatIsNotAnImageOfTheBundle) {
  testing_support::writeTestFile(bundle() / "broken.png", "not a picture at all");
  // This is a readable PNG beside the bundle, so "../outside.png" can only be refused for its
  // path, not for its content.
  testing_support::writeTestFile(bundle().parent_path() / "outside.png", png());
  std::filesystem::create_directories(bundle() / "folder.png");
  for (const char* name : {"", "missing.png", "broken.png", "../outside.png", "folder.png", "/etc/hostname"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(bundleImage(name));
  }
}

TEST(DecipherImage, NeedsMoreThanTheKey) {
  std::vector<std::uint8_t> shortBytes(16, 0);
  EXPECT_FALSE(decipherImage({}));
  EXPECT_FALSE(decipherImage(shortBytes));
  auto png = platform::Image::filled(platform::Color{0, 0, 1, 1})->pngData();
  std::string enciphered = testing_support::encipherForTest(std::string(png.begin(), png.end()));
  auto image = decipherImage(std::vector<std::uint8_t>(enciphered.begin(), enciphered.end()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), (platform::Color{0, 0, 1, 1}));
  // decipherImage does not fall back to reading the bytes as they are; accepting both forms is
  // left to bundleImage.
  EXPECT_FALSE(decipherImage(png)) << "plain bytes do not decipher into a picture";
}

}  // namespace
}  // namespace sdk
