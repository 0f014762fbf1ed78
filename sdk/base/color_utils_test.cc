/*
 * Pins down how colorFromHex reads hex text and how lighterColor shifts a colour. The first test
 * walks a table of accepted and refused texts and then tries null inputs; the second compares
 * single channels within floating-point rounding.
 */
#include "sdk/base/color_utils.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

using platform::Color;

TEST(ColorFromHex, ReadsThreeFourSixAndEightDigits) {
  // A # is dropped wherever it stands, while a leading space is refused. Short forms double their
  // digits, so F80 reads as FF8800. With four or eight digits alpha comes first: 8F00 is full red
  // with alpha 0x88 / 255.
  const std::vector<std::pair<const char*, std::optional<Color>>> cases = {
      {"#F80", Color{1.0, 0x88 / 255.0, 0.0, 1.0}},
      {"FF8800", Color{1.0, 0x88 / 255.0, 0.0, 1.0}},
      {"#ff8800", Color{1.0, 0x88 / 255.0, 0.0, 1.0}},
      {"8F00", Color{1.0, 0.0, 0.0, 0x88 / 255.0}},
      {"80FF0000", Color{1.0, 0.0, 0.0, 0x80 / 255.0}},
      {"##12#3456", Color{0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 1.0}},
      {"#000", Color{0.0, 0.0, 0.0, 1.0}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"F800F", std::nullopt},
      {"FF88000", std::nullopt},
      {"FF8800001", std::nullopt},
      {"GG8800", std::nullopt},
      {" #F80", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(colorFromHex(text), expected) << text;
  EXPECT_EQ(colorFromHex("#F80"), colorFromHex("FF8800"));
  EXPECT_EQ(colorFromHex(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(colorFromHex(static_cast<const char*>(nullptr)), std::nullopt);
}

TEST(LighterColor, RaisesEachChannelByAHundredthOfTheAmountAndCapsAtOne) {
  // Red would reach 0.95 + 0.10 = 1.05 and stops at 1.0; alpha is left alone.
  Color lighter = lighterColor(Color{0.95, 0.5, 0.0, 0.4}, 10);
  EXPECT_DOUBLE_EQ(lighter.red, 1.0);
  EXPECT_DOUBLE_EQ(lighter.green, 0.6);
  EXPECT_DOUBLE_EQ(lighter.blue, 0.1);
  EXPECT_DOUBLE_EQ(lighter.alpha, 0.4);
  // A negative amount darkens, and 0.05 - 0.10 stops at 0.0.
  Color darker = lighterColor(Color{0.05, 0.5, 1.0, 1.0}, -10);
  EXPECT_DOUBLE_EQ(darker.red, 0.0);
  EXPECT_DOUBLE_EQ(darker.green, 0.4);
}

}  // namespace
}  // namespace sdk
