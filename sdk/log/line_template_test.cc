#include "sdk/log/line_template.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

using Field = LineTemplate::Field;

// Whatever road a format takes, the line is the one the platform's formatter gives.
TEST(LineTemplate, FillsAsTheFormatterDoes) {
  const std::vector<Field> fields{Field::text, Field::text, Field::text, Field::number, Field::text};
  const std::vector<LineTemplate::Value> values{{"[I]"}, {"2026-01-01 10:00:00.000"}, {"login()"}, {"", 42},
                                                {"100% done %@"}};
  struct Case {
    const char* format;
    bool compiled;
  } cases[] = {
      {"%@ %@ %@:%lu %@", true},
      {"%@|%@|%@|%d|%@ 100%%", true},
      {"%@%@%@%@%@", true},          // the number by "%@"
      {"%@ %@", true},               // fewer conversions than fields
      {"no conversions", true},
      {"", true},
      {"%@ %@ %@:%zu %@ %@", false},  // one conversion too many: "(?)"
      {"%@ %@ %@:%5lu %@", false},    // a width
      {"%-10@|%@", false},            // a flag and width
      {"%2$@ %1$@", false},           // positions
      {"%@ %@ %@ %s %@", false},      // "%s"
      {"%@ %@ %@:%lu %d", false},     // a text given to "%d": "(!)"
      {"%@ %@ %@:%hu %@", false},     // a length modifier left to the formatter
      {"%@ trailing %", false},
      {"%k %@", false},
  };
  for (const auto& c : cases) {
    LineTemplate line(c.format, fields);
    EXPECT_EQ(line.isCompiled(), c.compiled) << c.format;
    std::string out = "prefix:";
    line.fill(values, out);
    std::vector<platform::FormatArg> args{values[0].text, values[1].text, values[2].text, values[3].number,
                                          values[4].text};
    EXPECT_EQ(out, "prefix:" + platform::formatString(c.format, args)) << c.format;
  }
}

TEST(LineTemplate, LargeNumbersUnderSignedConversions) {
  LineTemplate line("%d/%lu", {Field::number, Field::number});
  const std::vector<LineTemplate::Value> values{{"", UINT64_MAX}, {"", UINT64_MAX}};
  std::string out;
  line.fill(values, out);
  std::vector<platform::FormatArg> args{UINT64_MAX, UINT64_MAX};
  EXPECT_EQ(out, platform::formatString("%d/%lu", args));
}

}  // namespace
}  // namespace sdk
