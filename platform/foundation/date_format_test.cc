/*
 * Checks that dates in seconds since 1970 turn into the right text and back, and that the calendar
 * helpers find the right fields and day starts, across zones and clock changes. Most tests walk a
 * table: a row's pattern and zone make a DateFormatter, whose result is compared with a literal
 * and whose failure message carries the row. Formatting and parsing are tried apart first, then as
 * round trips at clock changes and from several threads at once. Tests that depend on the current
 * year or the device's zone create a TestEnvironment before the formatter and keep it alive while
 * the formatter is in use.
 */
#include "platform/foundation/date_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "tests/support/test_environment.h"

namespace platform {
namespace {

// Looks a zone up by name and never returns null, so callers may dereference the result at once. A
// failed lookup marks the test as failed, names the zone and goes on with UTC; passing the null on
// to DateFormatter would silently select the device's zone instead.
std::shared_ptr<const TimeZone> zone(const char* name) {
  auto z = TimeZone::named(name);
  EXPECT_TRUE(z) << name;
  return z ? z : TimeZone::utc();
}

// 2024-01-05 (a Friday) 14:07:09.045 UTC.
constexpr double kFriday = 1704463629.045;

// Covers the output side of the pattern letters, field by field. Two rows are easy to misjudge:
// -0.5 must round down to second 59 with .500 left over, not toward zero, and 62135596800 seconds
// plus a day before 1970 is the last day of year 0, which y with G shows as 0001 BC.
TEST(DateFormatTest, FormatsEveryFieldKind) {
  struct Case {
    const char* zone;
    const char* pattern;
    double date;
    const char* text;
  };
  // The A row counts milliseconds since midnight: 14:07:09 is 50400 + 420 + 9 = 50829 seconds, and
  // .045 makes it 50829045. In the S row the fraction 045000 is cut, not rounded, to the run
  // length, giving 0 and 04, and is padded with zeros past six digits.
  for (const auto& c : std::vector<Case>{
           {"UTC", "yyyy-MM-dd HH:mm:ss.SSS", kFriday, "2024-01-05 14:07:09.045"},
           {"UTC", "yyyy-MM-dd HH:mm", kFriday, "2024-01-05 14:07"},
           {"UTC", "yyyy-MM-dd", kFriday, "2024-01-05"},
           {"UTC", "HH:mm", kFriday, "14:07"},
           {"UTC", "MM/dd", kFriday, "01/05"},
           {"UTC", "MM-dd HH:mm", kFriday, "01-05 14:07"},
           {"UTC", "dd.MM.yyyy", kFriday, "05.01.2024"},
           {"UTC", "yyyy-MM-dd'T'HH:mm:ssZZZZZ", kFriday, "2024-01-05T14:07:09Z"},
           {"UTC", "EEE, d MMM yyyy", kFriday, "Fri, 5 Jan 2024"},
           {"UTC", "EEEE, MMMM d", kFriday, "Friday, January 5"},
           {"UTC", "EEEEE EEEEEE MMMMM", kFriday, "F Fr J"},
           {"UTC", "h:mm a", kFriday, "2:07 PM"},
           {"UTC", "hh 'o''clock' a", 0, "12 o'clock AM"},
           {"UTC", "K k H h", 0, "0 24 0 12"},
           {"UTC", "y yy yyy yyyyy G GGGG", kFriday, "2024 24 2024 02024 AD Anno Domini"},
           {"UTC", "D DDD Q QQQ QQQQ", kFriday, "5 005 1 Q1 1st quarter"},
           {"UTC", "e c eee", kFriday, "6 6 Fri"},
           {"UTC", "S SS SSSSSS SSSSSSSS", kFriday, "0 04 045000 04500000"},
           {"UTC", "A", kFriday, "50829045"},
           {"UTC", "Z ZZZZ ZZZZZ x xxx X VV z", kFriday, "+0000 GMT Z +00 +00:00 Z UTC UTC"},
           {"Asia/Kolkata", "HH:mm Z ZZZZ ZZZZZ x xx xxx X O OOOO", kFriday,
            "19:37 +0530 GMT+05:30 +05:30 +0530 +0530 +05:30 +0530 GMT+5:30 GMT+05:30"},
           {"Asia/Kolkata", "z zzzz", kFriday, "IST GMT+05:30"},
           {"America/New_York", "yyyy-MM-dd HH:mm zzz Z", kFriday, "2024-01-05 09:07 EST -0500"},
           {"America/New_York", "VV", kFriday, "America/New_York"},
           {"Asia/Dubai", "z O", kFriday, "GMT+4 GMT+4"},  // the database names it "+04"
           {"UTC", "yyyy-MM-dd HH:mm:ss", -1, "1969-12-31 23:59:59"},
           {"UTC", "yyyy-MM-dd HH:mm:ss.SSS", -0.5, "1969-12-31 23:59:59.500"},
           {"UTC", "yyyy-MM-dd GGG", -62135596800.0 - 86400, "0001-12-31 BC"},
           // US weeks: the week of Sunday 2024-12-29 holds January 1, so it is week 1 of 2025.
           {"UTC", "YYYY-'W'w yyyy", 1735473600, "2025-W1 2024"},
           {"UTC", "YYYY-'W'w", 1704463629, "2024-W1"},
           {"UTC", "", kFriday, ""},
           {"UTC", "'literal only'", kFriday, "literal only"},
       }) {
    DateFormatter f(c.pattern, zone(c.zone));
    // ASSERT leaves the whole test at the first pattern that fails to compile, whereas the EXPECT
    // below lets the remaining rows run.
    ASSERT_TRUE(f.isValid()) << c.pattern << ": " << f.error();
    EXPECT_EQ(f.format(c.date), c.text) << c.zone << " " << c.pattern;
  }
}

// Rows come mostly in pairs one second apart, the last second before a change and the first after
// it, so an offset applied a second early or late shows up. Both directions are checked on the
// same text.
TEST(DateFormatTest, RoundTripsAcrossDaylightSavingEdges) {
  struct Case {
    const char* zone;
    double date;
    const char* text;
  };
  // The numeric offset is needed as well as the abbreviation: Moscow is MSK at both +04:00 and
  // +03:00 around the 2014 change, so 01:30 MSK alone would fit two instants. With no zone in the
  // text at all, 01:00:00 on 2024-11-03 in New York would parse as the earlier 1730610000, not
  // 1730613600.
  const char* pattern = "yyyy-MM-dd HH:mm:ss zzz xxx";
  for (const auto& c : std::vector<Case>{
           {"America/New_York", 1710053999, "2024-03-10 01:59:59 EST -05:00"},  // clocks go forward
           {"America/New_York", 1710054000, "2024-03-10 03:00:00 EDT -04:00"},
           {"America/New_York", 1730613599, "2024-11-03 01:59:59 EDT -04:00"},  // clocks go back
           {"America/New_York", 1730613600, "2024-11-03 01:00:00 EST -05:00"},
           {"America/New_York", 2215061999, "2040-03-11 01:59:59 EST -05:00"},  // past the table: the rule
           {"America/New_York", 2215062000, "2040-03-11 03:00:00 EDT -04:00"},
           {"America/New_York", 4102444800, "2099-12-31 19:00:00 EST -05:00"},
           {"Europe/Moscow", 1269730799, "2010-03-28 01:59:59 MSK +03:00"},
           {"Europe/Moscow", 1269730800, "2010-03-28 03:00:00 MSD +04:00"},
           {"Europe/Moscow", 1288479599, "2010-10-31 02:59:59 MSD +04:00"},
           {"Europe/Moscow", 1288479600, "2010-10-31 02:00:00 MSK +03:00"},
           {"Europe/Moscow", 1414274399, "2014-10-26 01:59:59 MSK +04:00"},  // the last change
           {"Europe/Moscow", 1414274400, "2014-10-26 01:00:00 MSK +03:00"},
           {"Europe/Moscow", 1700000000, "2023-11-15 01:13:20 MSK +03:00"},
           {"Europe/Moscow", 4102444800, "2100-01-01 03:00:00 MSK +03:00"},
       }) {
    DateFormatter f(pattern, zone(c.zone));
    EXPECT_EQ(f.format(c.date), c.text) << c.zone << " " << c.date;
    // Exact comparison works because the dates are whole seconds, which a double holds exactly. An
    // empty result compares unequal to a number, so a refused parse fails here too.
    EXPECT_EQ(f.parse(c.text), c.date) << c.zone << " " << c.text;
  }
}

TEST(DateFormatTest, WallClockTimesThatHappenTwiceOrNever) {
  // The pattern names no zone, so the formatter's own zone has to settle which instant the
  // wall-clock time means.
  DateFormatter f("yyyy-MM-dd HH:mm", zone("America/New_York"));
  // 01:30 happens twice on 2024-11-03: the first one (EDT) is taken.
  EXPECT_EQ(f.parse("2024-11-03 01:30"), 1730611800);
  // 02:30 never happens on 2024-03-10: read with the offset before the change, 03:30 EDT.
  EXPECT_EQ(f.parse("2024-03-10 02:30"), 1710055800);
  // An explicit offset settles it.
  DateFormatter withZone("yyyy-MM-dd HH:mm xxx", zone("America/New_York"));
  // 01:30 at -05:00 is 06:30 UTC, exactly 3600 seconds after the EDT reading above.
  EXPECT_EQ(withZone.parse("2024-11-03 01:30 -05:00"), 1730615400);
  // Sao Paulo skipped midnight on 2018-11-04: the day starts at 01:00.
  DateFormatter day("yyyy-MM-dd", zone("America/Sao_Paulo"));
  // A date without a time asks for 00:00, which does not exist that day. Read with the earlier
  // offset of -03:00 it is 03:00 UTC, the very instant at which the clocks show 01:00 at -02:00.
  EXPECT_EQ(day.parse("2018-11-04"), 1541300400);
}

// Covers the input side, including defaults for absent fields: "Mon 05 Jan" has no year, so it
// lands four days after the epoch, 4 * 86400 = 345600.
TEST(DateFormatTest, ParsesFieldsAndZones) {
  struct Case {
    const char* pattern;
    const char* text;
    double date;
  };
  // The 12-hour fields combine with a in either order of counting: 2:07 pm is (2 + 12) * 3600 +
  // 420 = 50820, while 12:30 under h and 0:30 under K both give 45000. Day 060 of 2024 is 31 + 29,
  // so February 29.
  for (const auto& c : std::vector<Case>{
           {"yyyy-MM-dd HH:mm:ss.SSS", "2023-11-14 22:13:20.123", 1700000000.123},
           {"yyyyMMddHHmmss", "20231114221320", 1700000000},
           {"yyyyMMdd", "20240229", 1709164800},
           {"d/M/yyyy H:m", "5/1/2024 9:7", 1704445620},
           {"d/M/yyyy", "15/11/2024", 1731628800},
           {"dd MMM yyyy", "05 jan 2024", 1704412800},
           {"EEEE, MMMM d, yyyy", "Friday, January 5, 2024", 1704412800},
           {"EEE dd MMM", "Mon 05 Jan", 345600},  // weekdays are read, not checked
           {"h:mm a", "2:07 pm", 50820},
           {"h:mm a", "12:00 AM", 0},
           {"h:mm a", "12:30 PM", 45000},
           {"K:mm a", "0:30 PM", 45000},
           {"k:mm", "24:00", 0},
           {"HH:mm", "09:30", 34200},
           {"yyyy-DDD", "2024-060", 1709164800},
           {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2024-01-05T14:07:09Z", 1704463629},
           {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2024-01-05T17:07:09+03:00", 1704463629},
           {"yyyy-MM-dd'T'HH:mm:ssX", "2024-01-05T14:07:09Z", 1704463629},
           {"yyyy-MM-dd'T'HH:mm:ssX", "2024-01-05T19:37:09+0530", 1704463629},
           {"yyyy-MM-dd'T'HH:mm:ssx", "2024-01-05T09:07:09-05", 1704463629},
           {"yyyy-MM-dd HH:mm:ss Z", "2024-01-05 09:07:09 -0500", 1704463629},
           {"yyyy-MM-dd HH:mm:ss ZZZZ", "2024-01-05 17:07:09 GMT+03:00", 1704463629},
           {"yyyy-MM-dd HH:mm:ss ZZZZ", "2024-01-05 14:07:09 GMT", 1704463629},
           {"yyyy-MM-dd HH:mm:ss O", "2024-01-05 19:37:09 GMT+5:30", 1704463629},
           {"yyyy-MM-dd HH:mm:ss z", "2024-01-05 09:07:09 EST", 1704463629},
           {"yyyy-MM-dd HH:mm:ss z", "2024-07-05 10:07:09 EDT", 1720188429},
           {"yyyy-MM-dd HH:mm:ss z", "2024-01-05 16:07:09 GMT+2", 1704463629},
           {"yyyy-MM-dd HH:mm:ss VV", "2024-01-05 17:07:09 Europe/Moscow", 1704463629},
           {"yyyy-MM-dd GGG", "0001-12-31 BC", -62135596800.0 - 86400},
       }) {
    // Starting from New York exposes a zone in the text that gets ignored: 14:07:09Z read as New
    // York time would come out 18000 seconds too late.
    DateFormatter f(c.pattern, zone("America/New_York"));
    // The zone matters only where the text names none.
    bool namesZone = std::string(c.pattern).find_first_of("ZXxOzV") != std::string::npos;
    // The search looks at the raw pattern, quoted text included. That works for these rows because
    // their only quoted literal is T; a new row quoting one of the zone letters would wrongly keep
    // New York.
    if (!namesZone) f.setTimeZone(TimeZone::utc());
    auto parsed = f.parse(c.text);
    ASSERT_TRUE(parsed) << c.pattern << " / " << c.text;
    // The tolerance is for rows with a fraction, since .123 has no exact binary form.
    EXPECT_NEAR(*parsed, c.date, 1e-6) << c.pattern << " / " << c.text;
  }
}

// Each text here must be refused outright, with no partial result and no carrying over: February
// 30 does not become March 1, unlike in dateFromParts.
TEST(DateFormatTest, StrictParseRefusals) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  // For "2024013" the pattern needs at least 4 + 2 + 2 = 8 digits and the text has seven. A narrow
  // J could be January, June or July, so it cannot be read back.
  for (const auto& c : std::vector<Case>{
           {"yyyy-MM-dd HH:mm", "2024-02-30 10:00"},   // no such day
           {"yyyy-MM-dd HH:mm", "2023-02-29 10:00"},   // not a leap year
           {"yyyy-MM-dd HH:mm", "2024-13-01 10:00"},   // no such month
           {"yyyy-MM-dd HH:mm", "2024-00-10 10:00"},
           {"yyyy-MM-dd HH:mm", "2024-01-00 10:00"},
           {"yyyy-MM-dd HH:mm", "2024-01-01 24:00"},   // H runs 0-23
           {"yyyy-MM-dd HH:mm", "2024-01-01 10:60"},
           {"yyyy-MM-dd HH:mm", "2024-1-01 10:00"},    // MM takes two digits
           {"yyyy-MM-dd HH:mm", "24-01-01 10:00"},     // yyyy takes at least four
           {"yyyy-MM-dd HH:mm", "2024-01-01 10:00 "},  // trailing text
           {"yyyy-MM-dd HH:mm", " 2024-01-01 10:00"},  // leading text
           {"yyyy-MM-dd HH:mm", "2024-01-01T10:00"},   // wrong literal
           {"yyyy-MM-dd HH:mm", "2024-01-01"},         // cut short
           {"yyyy-MM-dd HH:mm", ""},
           {"yyyy-MM-dd HH:mm", "2024-01-01 1O:00"},   // letter O for zero
           {"yyyy-MM-dd HH:mm", "２０２４-01-01 10:00"},  // full-width digits
           {"yyyy-MM-dd HH:mm", "+2024-01-01 10:00"},
           {"yyyyMMdd", "2024013"},                    // abutting fields short of digits
           {"yyyyMMdd", "202401311"},
           {"h:mm a", "13:00 PM"},
           {"h:mm a", "0:00 AM"},
           {"h:mm a", "1:00 XM"},
           {"k:mm", "0:00"},
           {"dd MMM yyyy", "05 Jax 2024"},
           {"dd MMM yyyy", "05 January 2024"},        // MMM is the short name
           {"MMMMM", "J"},                             // narrow names are not read back
           {"yyyy-DDD", "2023-366"},
           {"ss.SSS", "01.12"},                        // SSS takes three digits
           {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2024-01-01T00:00:00+25:00"},
           {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2024-01-01T00:00:00+0300"},
           {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2024-01-01T00:00:00z"},
           {"yyyy-MM-dd'T'HH:mm:ssxx", "2024-01-01T00:00:00Z"},  // x never takes Z
           {"yyyy-MM-dd z", "2024-01-01 XYZ"},
           {"yyyy-MM-dd VV", "2024-01-01 Mars/Olympus"},
           {"yyyy-MM-dd VV", "2024-01-01 ../../etc/passwd"},
       }) {
    DateFormatter f(c.pattern, TimeZone::utc());
    // An invalid formatter parses nothing, so without this check a mistyped pattern would let the
    // refusal below pass for the wrong reason.
    ASSERT_TRUE(f.isValid()) << c.pattern;
    EXPECT_EQ(f.parse(c.text), std::nullopt) << c.pattern << " / \"" << c.text << "\"";
  }
}

TEST(DateFormatTest, InvalidPatternsFormatNothing) {
  // The rows cover unknown letters, a quote left open at the start or the end, and V in run
  // lengths other than two.
  for (const char* pattern : {"yyyy-MM-dd jj", "'unclosed", "HH:mm 'x", "yyyy-MM-dd b", "VVV", "V"}) {
    DateFormatter f(pattern, TimeZone::utc());
    EXPECT_FALSE(f.isValid()) << pattern;
    EXPECT_FALSE(f.error().empty()) << pattern;
    EXPECT_EQ(f.format(kFriday), "") << pattern;
    // This text would match the first pattern if unknown letters were treated as literals, so it
    // catches that leniency.
    EXPECT_EQ(f.parse("2024-01-05 jj"), std::nullopt) << pattern;
  }
}

TEST(DateFormatTest, NonFiniteAndExtremeDatesAreSafe) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss", TimeZone::named("America/New_York"));
  EXPECT_EQ(f.format(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(f.format(std::numeric_limits<double>::infinity()), "");
  // Converting a double this large straight to an integer is undefined in C++, so the date has to
  // be clamped first. Only non-empty text is required, which leaves the exact limit open.
  EXPECT_FALSE(f.format(1e300).empty());
  EXPECT_FALSE(f.format(-1e300).empty());
  EXPECT_EQ(DateFormatter("yyyy", TimeZone::utc()).format(253402300800.0), "10000");
  // The run length of y is a minimum, so yyyy both prints and reads five digits when no other
  // field follows.
  EXPECT_EQ(DateFormatter("yyyy", TimeZone::utc()).parse("10000"), 253402300800.0);
}

TEST(DateFormatTest, TwoDigitYearsFollowTheCurrentYear) {
  testing_support::TestEnvironment env;  // virtual wall clock in 2026
  // With the clock in 2026 the window ends at 2046: 46 is taken as 2046, but 2047 would be 21
  // years ahead, so 47 becomes 1947.
  DateFormatter f("yy-MM-dd", TimeZone::utc());
  // A refused parse becomes date 0 here and prints as 70-01-01, so it shows up as a plain
  // mismatch.
  EXPECT_EQ(f.format(f.parse("24-01-05").value_or(0)), "24-01-05");
  EXPECT_EQ(dateParts(f.parse("24-01-05").value(), *TimeZone::utc()).year, 2024);
  EXPECT_EQ(dateParts(f.parse("46-01-01").value(), *TimeZone::utc()).year, 2046);
  EXPECT_EQ(dateParts(f.parse("47-01-01").value(), *TimeZone::utc()).year, 1947);
}

// Each block scopes its own environment, so the first is gone before the second, with a different
// device zone, is set up.
TEST(DateFormatTest, DefaultZoneIsTheDevicesOrUtc) {
  {
    testing_support::TestEnvironmentOptions options;
    options.locale.timeZone = "Europe/Moscow";
    testing_support::TestEnvironment env(options);
    DateFormatter f("HH:mm");
    EXPECT_EQ(f.timeZone().name(), "Europe/Moscow");
    EXPECT_EQ(f.format(0), "03:00");
    EXPECT_EQ(f.parse("03:00"), 0);
    f.setTimeZone(TimeZone::named("America/New_York"));
    EXPECT_EQ(f.format(0), "19:00");
  }
  {
    testing_support::TestEnvironmentOptions options;
    options.locale.timeZone = "Not/AZone";
    testing_support::TestEnvironment env(options);
    // A device zone name that cannot be found must still leave a usable zone, as timeZone()
    // dereferences its pointer.
    EXPECT_EQ(DateFormatter("HH:mm").timeZone().name(), "UTC");
  }
}

TEST(DateFormatTest, CalendarHelpers) {
  auto ny = zone("America/New_York");
  DateParts p = dateParts(1730613600, *ny);  // 01:00 EST, the second 01:00 of the day
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 11);
  EXPECT_EQ(p.day, 3);
  EXPECT_EQ(p.hour, 1);
  EXPECT_EQ(p.minute, 0);
  EXPECT_EQ(p.weekday, 1);  // Sunday
  // 2024 is a leap year: January to October have 305 days, and 3 more give 308.
  EXPECT_EQ(p.dayOfYear, 308);
  EXPECT_EQ(p.utcOffset, -5 * 3600);

  DateParts m = dateParts(1704463629.045, *zone("Europe/Moscow"));
  EXPECT_EQ(m.hour, 17);
  // .045 is not exact in binary, so this holds only if the fraction is rounded, not cut, to
  // microseconds.
  EXPECT_EQ(m.microsecond, 45000);
  EXPECT_EQ(m.weekday, 6);  // Friday

  // The day of a 25-hour day starts at 00:00 EDT.
  EXPECT_EQ(startOfDay(1730613600, *ny), 1730606400);
  // Midnight belongs to the day it begins. Subtracting the clock reading from the instant would
  // not do for the case above: 01:00 EST is two hours after 00:00 EDT, so taking off one hour
  // gives 1730610000, an hour late.
  EXPECT_EQ(startOfDay(1730606400, *ny), 1730606400);
  // One second earlier is still November 2, an ordinary 24-hour day.
  EXPECT_EQ(startOfDay(1730606399, *ny), 1730606400 - 86400);
  // A day without a midnight starts when the clocks jump.
  EXPECT_EQ(startOfDay(1541300400 + 5000, *zone("America/Sao_Paulo")), 1541300400);
  // Before 1970.
  EXPECT_EQ(startOfDay(-1, *TimeZone::utc()), -86400);

  EXPECT_EQ(dateFromParts(2024, 13, 1, 0, 0, 0, *TimeZone::utc()), 1735689600);  // 2025-01-01
  EXPECT_EQ(dateFromParts(2024, 3, 0, 0, 0, 0, *TimeZone::utc()), 1709164800);   // 2024-02-29
  // 09:07 in New York in January is 14:07 UTC, and the half second is kept; .5 is exact in binary,
  // so equality is fine.
  EXPECT_EQ(dateFromParts(2024, 1, 5, 9, 7, 9.5, *ny), 1704463629.5);
  EXPECT_EQ(dateFromParts(2024, 0, 1, 0, 0, 0, *TimeZone::utc()), 1701388800);   // 2023-12-01
}

TEST(DateFormatTest, FormattersAreSafeToShareAcrossThreads) {
  // One const formatter is shared by all the threads, which only call format and parse on it.
  DateFormatter f("yyyy-MM-dd HH:mm:ss zzz", TimeZone::named("America/New_York"));
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run; f and failures are
    // captured by reference and outlive the threads thanks to the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // t * 2000 + i gives every thread its own dates. The step of an hour and seven seconds
        // varies minutes and seconds, and 8000 steps span about 334 days from November 2023,
        // crossing the March change.
        double date = 1700000000.0 + (t * 2000 + i) * 3607.0;
        if (f.parse(f.format(date)) != date) ++failures[t];
        // Looks up other zones while the formatter is in use, so zone loading is exercised
        // concurrently too.
        if (!TimeZone::named(i % 2 ? "Europe/Moscow" : "Asia/Tokyo")) ++failures[t];
      }
    });
  }
  // The counts may be read only after every thread has finished, and destroying a thread that is
  // still joinable would end the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace platform
