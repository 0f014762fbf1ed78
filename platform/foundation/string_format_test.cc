/*
 * Checks the exact text that formatString, format and describeNumber give back, mostly by tables
 * that pair a format and its arguments with the expected result. A table test hands its rows to
 * runCases, which formats each one through formatString and compares. The remaining tests call
 * format, formatString or describeNumber directly, for borrowed objects, for results where only
 * the start and the size matter, and for plain numbers. No state passes from one row or test to
 * another, so rows can be added or moved freely.
 */
#include "platform/foundation/string_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace platform {
namespace {

// The vector lets a row carry no arguments at all, as {"%d", {}, "(?)"} does. It owns the
// FormatArg values, but not what a borrowed one refers to.
struct Case {
  const char* format;
  std::vector<FormatArg> args;
  std::string expected;
};

// EXPECT_EQ does not stop at a failure, so one run reports each wrong row, and the printed format
// tells which row it was.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(formatString(c.format, c.args), c.expected) << "format: \"" << c.format << "\"";
  }
}

// Width and precision count characters, not bytes: "日" takes three bytes in UTF-8, yet "%4@" still
// puts three spaces before it.
TEST(StringFormatTest, ObjectDescriptions) {
  runCases({
      {"%@", {1}, "1"},
      {"%@", {3.0}, "3"},
      {"%@", {2.5}, "2.5"},
      {"%@", {true}, "1"},
      {"%@", {false}, "0"},
      {"%@", {nullptr}, "(null)"},
      {"%@", {static_cast<const char*>(nullptr)}, "(null)"},
      {"%@", {static_cast<const Json*>(nullptr)}, "(null)"},
      {"%@", {"text"}, "text"},
      {"%@", {std::string("owned text")}, "owned text"},
      {"%@", {Json(7)}, "7"},
      {"%@", {Json(3.0)}, "3"},
      {"%@", {Json(0.1)}, "0.1"},
      {"%@", {Json(true)}, "1"},
      {"%@", {Json("zone 7")}, "zone 7"},
      {"%@", {Json(nullptr)}, "<null>"},
      {"%@", {Json(std::numeric_limits<std::uint64_t>::max())}, "18446744073709551615"},
      {"%@", {Json(std::numeric_limits<std::int64_t>::min())}, "-9223372036854775808"},
      {"%@", {Json::parse(R"({"a":1,"b":[true,"x"]})")}, R"({"a":1,"b":[true,"x"]})"},
      {"%@ %@", {"a", 2}, "a 2"},
      {"%4@|", {"日"}, "   日|"},
      {"%-4@|", {"ab"}, "ab  |"},
      {"%.1@", {"日本"}, "日"},
  });
}

// The lambda returns a pointer into `pay`, or null for a missing key, so `pay` must live until
// format returns. A missing "VIP" therefore reads "(null)", whereas a member present with the
// value null would read "<null>".
TEST(StringFormatTest, BorrowedJsonMemberKeepsItsTypeAndAbsentMemberIsNull) {
  Json pay = Json::parse(R"({"ZoneID":12,"RoleID":"r-9","RoleLevel":3.0})");
  auto member = [&](const char* key) -> const Json* {
    auto it = pay.find(key);
    return it == pay.end() ? nullptr : &*it;
  };
  EXPECT_EQ(format("%@|%@|%@|%@", member("ZoneID"), member("RoleID"), member("RoleLevel"), member("VIP")),
            "12|r-9|3|(null)");
}

TEST(StringFormatTest, DescribableObjects) {
  struct Point {
    int x, y;
    std::string description() const { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }
  };
  Point p{3, -4};
  EXPECT_EQ(format("at %@", p), "at (3, -4)");
  EXPECT_EQ(format("%d", p), "(!)");
}

// A double fits an integer conversion when it has no fraction, so 3.0 prints as "3". The length
// modifier sets how many bits of a negative value show: -1 gives "ff" with hh, eight digits with
// none and sixteen with l. A precision switches off the 0 flag ("%08.3d" pads with spaces), and
// the width includes the "0x" prefix, so "%#06x" leaves four digits for 255.
TEST(StringFormatTest, Integers) {
  runCases({
      {"%d", {42}, "42"},
      {"%i", {-7}, "-7"},
      {"%ld", {std::int64_t{-9000000000}}, "-9000000000"},
      {"%lld", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"%lu", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
      {"%llu", {std::uint64_t{5}}, "5"},
      {"%zd %zu", {-1, std::size_t{3}}, "-1 3"},
      {"%qd", {8}, "8"},
      {"%d", {true}, "1"},
      {"%ld", {3.0}, "3"},
      {"%ld", {Json(12)}, "12"},
      {"%ld", {Json(2.0)}, "2"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {-42}, "-0042"},
      {"%+d %+d", {5, -5}, "+5 -5"},
      {"% d", {5}, " 5"},
      {"%.3d", {7}, "007"},
      {"%8.3d|", {-7}, "    -007|"},
      {"%08.3d|", {7}, "     007|"},
      {"%.0d|", {0}, "|"},
      {"%x %X", {255, 255}, "ff FF"},
      {"%#x %#X %#x", {255, 255, 0}, "0xff 0XFF 0"},
      {"%o %#o %#o", {8, 8, 0}, "10 010 0"},
      {"%x", {-1}, "ffffffff"},
      {"%lx", {-1}, "ffffffffffffffff"},
      {"%hhx", {-1}, "ff"},
      {"%hx", {-2}, "fffe"},
      {"%u", {-1}, "4294967295"},
      {"%#06x", {255}, "0x00ff"},
      {"%'d", {1234}, "1234"},
  });
}

// 2.25 is exact in binary, so "%.1f" meets a true tie and rounds to the even digit, "2.2".
// Integers and booleans are widened to double here, unlike the strict checks the integer
// conversions make on fractions.
TEST(StringFormatTest, FloatingPoint) {
  runCases({
      {"%f", {3.14159}, "3.141590"},
      {"%.2f", {3.14159}, "3.14"},
      {"%.0f", {2.6}, "3"},
      {"%10.2f|", {3.14159}, "      3.14|"},
      {"%-8.1f|", {3.14159}, "3.1     |"},
      {"%+.1f", {2.0}, "+2.0"},
      {"%08.2f", {-1.5}, "-0001.50"},
      {"%e", {12345.678}, "1.234568e+04"},
      {"%E", {0.5}, "5.000000E-01"},
      {"%g %g", {0.0001, 1e20}, "0.0001 1e+20"},
      {"%G", {1e-10}, "1E-10"},
      {"%#.0f", {3.0}, "3."},
      {"%f", {3}, "3.000000"},
      {"%.1f", {Json(2.25)}, "2.2"},
      {"%.1f", {true}, "1.0"},
      {"%a", {1.0}, "0x1p+0"},
      {"%Lf", {1.5}, "1.500000"},
  });
}

// "%s" takes texts and absent objects, while "%c" takes a number: 'b' arrives as the integer 98.
// In "%5%" the width has no effect.
TEST(StringFormatTest, TextsCharactersAndPercent) {
  runCases({
      {"%s", {"abc"}, "abc"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%s", {nullptr}, "(null)"},
      {"%s", {Json("json text")}, "json text"},
      {"%.1s", {"日本"}, "日"},
      {"%c%c", {65, 'b'}, "Ab"},
      {"%C", {0x65E5}, "日"},
      {"%3c|", {'x'}, "  x|"},
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%5%", {}, "%"},
      {"no conversions", {1, 2}, "no conversions"},
  });
}

// Star values are taken from the arguments before the value itself, so "%*.*s" reads 6, 2 and then
// the text. A negative width means left alignment, and a negative precision counts as none given,
// which brings back the six default digits. A star argument that is not an integer replaces the
// whole conversion with the placeholder.
TEST(StringFormatTest, StarWidthAndPrecision) {
  runCases({
      {"%*d|", {5, 42}, "   42|"},
      {"%*d|", {-5, 42}, "42   |"},
      {"%-*d|", {4, 1}, "1   |"},
      {"%.*f", {2, 3.14159}, "3.14"},
      {"%.*f", {-1, 1.5}, "1.500000"},
      {"%*.*s|", {6, 2, "abcdef"}, "    ab|"},
      {"%1$*2$d|", {42, 6}, "    42|"},
      {"%*d", {"wide", 42}, "(!)"},
      {"%*d", {}, "(?)"},
  });
}

// Positions count from 1. A position too large for any integer type in use must end as a missing
// argument, not wrap round to a valid one, while position 0 makes the conversion unknown and it is
// copied.
TEST(StringFormatTest, PositionalArguments) {
  runCases({
      {"%2$@ %1$@", {"a", "b"}, "b a"},
      {"%1$@%1$@", {"x"}, "xx"},
      {"%2$ld-%1$@", {"id", 7}, "7-id"},
      {"%5$@", {"a"}, "(?)"},
      {"%999999999999$@", {"a"}, "(?)"},
      {"%0$@", {"a"}, "%0$@"},
  });
}

// Placeholders are padded like any other text, so "%5d" without an argument gives two spaces and
// "(?)". Texts are not parsed as numbers: Json("7") does not fit "%ld". 0xD800 is a surrogate,
// which has no UTF-8 form.
TEST(StringFormatTest, MissingAndMismatchedArgumentsShowPlaceholders) {
  runCases({
      {"%@ and %@", {"a"}, "a and (?)"},
      {"%d", {}, "(?)"},
      {"%5d|", {}, "  (?)|"},
      {"%d", {"text"}, "(!)"},
      {"%ld", {2.5}, "(!)"},
      {"%ld", {Json("7")}, "(!)"},
      {"%d", {nullptr}, "(!)"},
      {"%s", {5}, "(!)"},
      {"%s", {Json(5)}, "(!)"},
      {"%f", {"x"}, "(!)"},
      {"%c", {-1}, "(!)"},
      {"%c", {0xD800}, "(!)"},
      {"%c", {"c"}, "(!)"},
      {"%@", {"a", "b", "c"}, "a"},
      {"%@ %@", {5}, "5 (?)"},
  });
}

// An unknown conversion uses up no argument: in "%y%@" the text "x" still goes to "%@".
TEST(StringFormatTest, UnknownConversionsAndCutOffFormatsAreCopied) {
  runCases({
      {"%k", {1}, "%k"},
      {"%n%n", {1}, "%n%n"},
      {"%p", {1}, "%p"},
      {"%y%@", {"x"}, "%yx"},
      {"%", {}, "%"},
      {"abc%", {}, "abc%"},
      {"%5", {1}, "%5"},
      {"%-0.3l", {1}, "%-0.3l"},
      {"%1$", {1}, "%1$"},
  });
}

TEST(StringFormatTest, HostileFormatsStayBounded) {
  std::string out = formatString("%s%s%n%n%999999999d", {});
  // Two placeholders of three characters and two copied "%n" make exactly ten characters; the
  // padded third placeholder follows them.
  EXPECT_EQ(out.substr(0, 10), "(?)(?)%n%n");
  EXPECT_LE(out.size(), 5000u);

  std::vector<FormatArg> args{1.0, 7, "x"};
  out = formatString("%.999999999f|%999999999d|%.999999999s", args);
  // Each of the three conversions may reach the cap of 4096 and a little more, such as the "1."
  // before 4096 decimals, so 4200 apiece leaves some slack.
  EXPECT_LE(out.size(), 3 * 4200u);
  EXPECT_EQ(out.substr(0, 2), "1.");

  // The smallest int64 has no positive counterpart, so turning this negative width into a
  // left-aligned one must not simply negate it.
  out = formatString("%*d", std::vector<FormatArg>{std::numeric_limits<std::int64_t>::min(), 1});
  EXPECT_LE(out.size(), 4100u);

  // Every prefix of a long, mixed format is safe with too few arguments.
  std::string mixed = "%1$@ %*.*f %-+#0 12.4lld %% %2$*3$.*4$s %c %zu %@%";
  // The bound is inclusive so that the whole format, ending in a lone "%", is tried as well.
  for (std::size_t n = 0; n <= mixed.size(); ++n) {
    std::string result = formatString(mixed.substr(0, n), std::vector<FormatArg>{"a", 3});
    EXPECT_LE(result.size(), 200u) << n;
  }
}

TEST(StringFormatTest, DescribeNumber) {
  struct NumberCase {
    double value;
    const char* text;
  };
  // The rows straddle the points where "%.17g" changes style: 1e16 is written out but 1e17 is not,
  // and 0.0001 is but 0.00001 is not. 0.1 + 0.2 needs all 17 digits to read back unchanged.
  for (const auto& c : std::vector<NumberCase>{
           {1.0, "1"}, {3.0, "3"}, {2.5, "2.5"}, {0.1, "0.1"}, {-0.0, "-0"}, {0.0, "0"},
           {-12.75, "-12.75"}, {100000.0, "100000"}, {1e16, "10000000000000000"}, {1e17, "1e+17"},
           {1e20, "1e+20"}, {123456789.125, "123456789.125"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
           {1.5e-7, "1.5e-07"}, {0.1 + 0.2, "0.30000000000000004"}, {1e300, "1e+300"},
           {std::numeric_limits<double>::quiet_NaN(), "nan"},
           {std::numeric_limits<double>::infinity(), "inf"},
           {-std::numeric_limits<double>::infinity(), "-inf"}}) {
    // Comparing texts lets NaN be checked, which never equals itself, and tells -0 from 0, which
    // compare equal as doubles.
    EXPECT_EQ(describeNumber(c.value), c.text) << c.text;
  }
  // This is 2^53 + 1, which no double can hold, so the result is right only if integers never pass
  // through double.
  EXPECT_EQ(describeNumber(9007199254740993LL), "9007199254740993");
  EXPECT_EQ(describeNumber(-5), "-5");
  EXPECT_EQ(describeNumber(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

}  // namespace
}  // namespace platform
