/*
 * Checks that the pictures named in the string table load through bundleImage and
 * bundleSymbolImage, at the right scale and with something visible on them. The names are gathered
 * from the table itself, so a new entry is covered without touching the tests. One test reads a
 * built file directly to see in which form it is stored, and the last writes damaged files into
 * the bundle to see the lookups come back null.
 */
#include "sdk/ui/bundle_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/atomic_file.h"
#include "platform/uikit/device_profile.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Every image name the string table holds: texts naming a PNG file, at any depth.
void collectImageNames(const platform::Json& value, std::set<std::string>& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The size check drops a text that is only the extension, with no file name before it.
    if (text.size() > 4 && text.ends_with(".png")) out.insert(text);
  } else if (value.is_object() || value.is_array()) {
    for (const auto& item : value) collectImageNames(item, out);
  }
}

// A file can decode and still be blank, so at least one pixel must be more than half opaque.
bool hasInk(const platform::Image& image) {
  for (int y = 0; y < image.pixelHeight(); ++y)
    for (int x = 0; x < image.pixelWidth(); ++x)
      if (image.pixel(x, y).alpha > 0.5) return true;
  return false;
}

class BundleIconsTest : public testing::UiFixture {
 protected:
  const platform::Json& strings() { return ResourceBundleLoader::stringTableDictionary(&env); }
};

TEST_F(BundleIconsTest, EveryIconTheStringTableNamesIsInTheBuiltBundle) {
  std::set<std::string> names;
  collectImageNames(strings(), names);
  std::set<std::string> symbols;
  for (const auto& [key, value] : strings().items())
    if (key.ends_with("SymbolName") && value.is_string()) symbols.insert(value.get<std::string>());
  // The lower bound keeps the loop over the names from passing on an empty set.
  ASSERT_GE(names.size(), 17u) << "fields, eye, login ways and saved-account types";
  ASSERT_EQ(symbols.size(), 4u);

  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto image = bundleImage(name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 3) << "the notched phone's scale picks the @3x file";
    EXPECT_GE(image->size().height, 16);
    EXPECT_TRUE(hasInk(*image));
  }
  for (const auto& symbol : symbols) {
    SCOPED_TRACE(symbol);
    auto image = bundleSymbolImage(symbol);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->renderingMode(), platform::ImageRenderingMode::alwaysTemplate);
    EXPECT_TRUE(hasInk(*image));
  }

  // On a 2x phone the 2x file, the same size in points.
  auto threeX = bundleImage("icons/way_guest.png");
  // threeX was loaded before the switch and keeps its scale, so the sizes compare in points: 72
  // pixels at 3x and 48 at 2x would both be 24.
  app.setDeviceProfile(platform::DeviceProfile::phoneWithoutNotch());
  auto twoX = bundleImage("icons/way_guest.png");
  ASSERT_TRUE(twoX);
  EXPECT_EQ(twoX->scale(), 2);
  EXPECT_EQ(twoX->size(), threeX->size());
}

TEST_F(BundleIconsTest, IconsAreInstalledLikeTheOtherResources) {
  auto app = testing_support::builtAppDir();
  ASSERT_TRUE(app);
  // The exact file is read as raw bytes, because bundleImage accepts both stored forms and would
  // not tell which one was installed.
  auto bytes = platform::readFile(*app / "SdkBundleMarker.bundle" / "icons" / "eye_open@3x.png");
  ASSERT_TRUE(bytes);
  std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  bool plain = platform::Image::fromPng(raw) != nullptr;
  EXPECT_EQ(plain, bool(GS_PLAIN_RESOURCES_BUILD)) << "enciphered unless the build installs plain resources";
  EXPECT_TRUE(plain || decipherImage(raw));
}

TEST_F(BundleIconsTest, AMissingOrBrokenIconIsNoImage) {
  auto bundle = *ResourceBundleLoader::bundlePath(&env);
  // Both candidates for "icons/broken.png" have to fail, the scaled variant with 13 bytes and the
  // plain name with 24, or the lookup could still find a picture.
  ASSERT_TRUE(platform::writeFileAtomically(bundle / "icons" / "broken@3x.png", "not a picture"));
  ASSERT_TRUE(platform::writeFileAtomically(bundle / "icons" / "broken.png",
                                            std::string(16 + 8, 'x')));  // deciphers into nothing readable
  EXPECT_FALSE(bundleImage("icons/missing.png"));
  EXPECT_FALSE(bundleImage("icons/broken.png"));
  EXPECT_FALSE(bundleSymbolImage(""));
  EXPECT_FALSE(bundleSymbolImage("no.such.symbol"));
  EXPECT_FALSE(bundleSymbolImage("../strings")) << "a symbol name cannot leave the bundle";
}

}  // namespace
}  // namespace sdk
