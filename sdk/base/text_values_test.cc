/*
 * Pins the readings and the number-to-text direction with literal inputs, chosen mostly at the
 * edges: texts without a number, values at or just past a type's limits, and the kind of Json
 * number that results. The table loops print the failing input.
 */
#include "sdk/base/text_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sdk {
namespace {

using platform::Json;

TEST(TextValues, DoubleReadingStopsAtTheFirstOtherCharacterAndSaturates) {
  const std::vector<std::pair<const char*, double>> cases = {
      {" -3.5e2x", -350.0}, {"+1.25", 1.25}, {"1.", 1.0}, {".5e1", 5.0}, {"1e+", 1.0}, {".", 0.0},
      {"-", 0.0},           {"inf", 0.0},    {"nan", 0.0}, {"0x10", 0.0}, {"1e-400", 0.0}, {"\u00a07", 7.0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(textDoubleValue(text), expected) << text;
  EXPECT_EQ(textDoubleValue("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(textDoubleValue("-1e400"), -std::numeric_limits<double>::infinity());
  // Zero stays zero whatever its exponent: no significant digit means no overflow.
  EXPECT_EQ(textDoubleValue("0.000e999"), 0.0);
  EXPECT_EQ(textFloatValue("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(textFloatValue("0.1"), 0.1f);
}

TEST(TextValues, IntegerReadingSaturatesAtTheTypeLimits) {
  EXPECT_EQ(textIntegerValue("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(textIntegerValue("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  // One above the maximum is clamped, while the minimum in the line before is read exactly.
  EXPECT_EQ(textIntegerValue("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(textIntValue("-2147483649"), std::numeric_limits<int>::min());
  EXPECT_EQ(textIntValue("12.9"), 12);
  EXPECT_EQ(textIntValue("1e3"), 1);
}

TEST(TextValues, NumberValueKeepsIntegersExact) {
  EXPECT_EQ(textNumberValue("18446744073709551615"), Json(std::uint64_t{18446744073709551615u}));
  EXPECT_EQ(textNumberValue("-9223372036854775808"), Json(std::numeric_limits<std::int64_t>::min()));
  // 2^64 no longer fits an unsigned 64-bit integer, so it falls back to a double.
  EXPECT_TRUE(textNumberValue("18446744073709551616").is_number_float());
  EXPECT_TRUE(textNumberValue("1e2").is_number_float());
  EXPECT_EQ(textNumberValue("1e2"), Json(100.0));
  EXPECT_EQ(textNumberValue(""), Json(0));
}

TEST(TextValues, NumberTextIsThePlatformStringValue) {
  const std::vector<std::pair<Json, const char*>> cases = {
      {Json(true), "1"},  {Json(false), "0"},         {Json(3.0), "3"},        {Json(2.5), "2.5"},
      {Json(0.1), "0.1"}, {Json(-0.0), "-0"},         {Json(1e20), "1e+20"},   {Json(-7), "-7"},
      {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"}, {Json("x"), ""},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(numberText(number), text) << number.dump();
}

}  // namespace
}  // namespace sdk
