/*
 * Exercises PNG round trips, failed loads, lookup by scale, tinting and the placement of an image
 * in a box. The images are generated in code, and only the lookup test writes files, into a
 * temporary directory that it removes at the end.
 */
#include "platform/uikit/image.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/uikit/image_view.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

TEST(ImageTest, PngRoundTripKeepsPixelsAndScale) {
  auto red = Image::filled({1, 0, 0, 0.5}, {3, 2}, 2);
  EXPECT_EQ(red->pixelWidth(), 6);
  EXPECT_EQ(red->size(), (Size{3, 2}));
  auto bytes = red->pngData();
  auto back = Image::fromPng(bytes, 2);
  ASSERT_TRUE(back);
  // The stored words are compared exactly, so 0x80800000 has to survive being unpremultiplied for
  // PNG and premultiplied again on reading.
  EXPECT_EQ(back->pixels(), red->pixels());
  Color c = back->pixel(1, 1);
  EXPECT_NEAR(c.red, 1, 0.01);
  // Alpha 0.5 is stored as 128/255, about 0.502, hence the tolerance.
  EXPECT_NEAR(c.alpha, 0.5, 0.01);
  EXPECT_EQ(back->pixel(99, 0), (Color{0, 0, 0, 0}));
}

TEST(ImageTest, BadBytesAndMissingFilesGiveNoImage) {
  std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_EQ(Image::fromPng(junk), nullptr);
  auto png = Image::filled({0, 1, 0, 1})->pngData();
  // The signature survives the cut, so this fails when the reader runs out of bytes, unlike the
  // junk above, which is too short for the signature check.
  png.resize(png.size() / 2);  // cut short
  EXPECT_EQ(Image::fromPng(png), nullptr);
  EXPECT_EQ(Image::fromFile("/nonexistent/icon.png"), nullptr);
}

TEST(ImageTest, NamedImagesPreferTheClosestScale) {
  auto dir = testing_support::makeTempDir();
  auto write = [&](const std::string& name, double scale) {
    auto bytes = Image::filled({0, 0, 1, 1}, {4, 4}, scale)->pngData();
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  };
  write("ball.png", 1);
  write("ball@2x.png", 2);
  auto at3 = Image::named("ball", dir, 3);
  ASSERT_TRUE(at3);
  EXPECT_EQ(at3->scale(), 2);
  EXPECT_EQ(at3->size(), (Size{4, 4}));
  EXPECT_EQ(Image::named("ball", dir, 1)->scale(), 1);
  // The exact file name wins even though the default preference is scale 3.
  EXPECT_EQ(Image::named("ball.png", dir)->scale(), 1);
  EXPECT_EQ(Image::named("missing", dir), nullptr);
  std::filesystem::remove_all(dir);
}

TEST(ImageTest, TintingKeepsTheShape) {
  std::vector<std::uint32_t> px{0xff000000u, 0x00000000u, 0x80000000u};
  Image shape(3, 1, 1, px);
  auto tinted = shape.tinted({0, 0, 1, 1});
  EXPECT_EQ(tinted->pixel(0, 0), (Color{0, 0, 1, 1}));
  EXPECT_EQ(tinted->pixel(1, 0).alpha, 0);
  EXPECT_NEAR(tinted->pixel(2, 0).alpha, 0.5, 0.01);
  EXPECT_EQ(shape.withRenderingMode(ImageRenderingMode::alwaysTemplate)->renderingMode(),
            ImageRenderingMode::alwaysTemplate);
}

TEST(ImageTest, ContentModesPlaceTheImage) {
  Rect box{0, 0, 100, 50};
  // The ratios are 5 across and 2.5 down. Fit uses 2.5 for a 50 by 50 square; fill uses 5 and
  // overflows by 25 above and below.
  EXPECT_EQ(contentRect(ContentMode::scaleAspectFit, {20, 20}, box), (Rect{25, 0, 50, 50}));
  EXPECT_EQ(contentRect(ContentMode::scaleAspectFill, {20, 20}, box), (Rect{0, -25, 100, 100}));
  EXPECT_EQ(contentRect(ContentMode::center, {20, 20}, box), (Rect{40, 15, 20, 20}));
  EXPECT_EQ(contentRect(ContentMode::scaleToFill, {20, 20}, box), box);
}

}  // namespace
}  // namespace platform
