#pragma once
// Dates as the SDK keeps them, `double` seconds since 1970-01-01T00:00:00Z, turned into
// text and back with Unicode date patterns ("yyyy-MM-dd HH:mm"), and the calendar helpers
// the screens need (day of month, start of day) in a given time zone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/time_zone.h"

namespace platform {

// The Gregorian calendar fields of an instant as the clocks of one zone show it.
struct DateParts {
  std::int64_t year = 1970;  // proleptic: 0 is 1 BC
  int month = 1;             // 1-12
  int day = 1;               // 1-31
  int hour = 0;              // 0-23
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  int weekday = 5;    // 1 = Sunday ... 7 = Saturday, as the platform's calendar counts
  int dayOfYear = 1;  // 1-366
  int utcOffset = 0;  // seconds east of UTC in force at that instant
};

// Dates are taken to the microsecond (rounded); NaN counts as 1970-01-01T00:00:00Z and
// dates beyond about 285,000 years either side are clamped there.
DateParts dateParts(double date, const TimeZone& zone);

// The instant the zone's clocks show the given fields. Fields out of range carry over
// (month 13 is January of the next year, day 0 the last day of the previous month); a
// wall-clock time that happens twice or never is resolved as TimeZone::instantOfLocal.
double dateFromParts(std::int64_t year, int month, int day, int hour, int minute, double second,
                     const TimeZone& zone);

// The first instant of the day that `date` falls on in `zone` (its local midnight, or the
// moment the clocks jump past a missing midnight).
double startOfDay(double date, const TimeZone& zone);

// Formats and parses dates with a Unicode date pattern, in English (en_US_POSIX) names.
//
// Pattern letters (a run of one letter is one field; other characters are literal, text in
// single quotes is literal, '' is a single quote):
//   G       era: AD/BC (G-GGG), Anno Domini (GGGG), A (GGGGG)
//   y       year: yy the last two digits, otherwise zero-padded to the run length
//   u       extended year (0 is 1 BC);  Y / w  US week-based year / week of year
//   Q q     quarter: 1, 01, Q1, 1st quarter
//   M L     month: 1, 01, Jan, January, J
//   d D     day of month; day of year
//   E       weekday: Tue (E-EEE), Tuesday (EEEE), T (EEEEE), Tu (EEEEEE)
//   e c     weekday: numeric 1-7 from Sunday (e, ee, c) or as E (eee and longer)
//   a       AM / PM
//   h H k K hour 1-12, 0-23, 1-24, 0-11
//   m s     minute, second;  S fraction of a second (truncated to the run length)
//   A       milliseconds in the day
//   z v     zone abbreviation from the tz database ("EST", "MSK"), or "GMT+3" where the
//           database has only a number; zzzz/vvvv "GMT+03:00"
//   Z       +0300 (Z-ZZZ), GMT+03:00 (ZZZZ), +03:00 or Z (ZZZZZ)
//   O       GMT+3 (O), GMT+03:00 (OOOO)
//   x X     +03 or +0530 (x), +0300 (xx), +03:00 (xxx), with seconds (xxxx, xxxxx);
//           X the same but Z for UTC
//   VV      the zone's IANA name
// Any other ASCII letter makes the pattern invalid.
//
// Parsing is strict: the whole text must match the pattern, fields take exactly their
// width (one-letter fields 1-2 digits, 1-3 for D, at least the run length for y), names
// match case-insensitively, values must exist (no February 30, no hour 24 under H), and a
// parsed zone field (Z, x, X, O, z, VV) overrides the formatter's zone. Fields absent from
// the pattern default to 1970-01-01 00:00:00; "yy" picks the year within 80 years before
// and 20 after the current one. Weekday, quarter and week fields are read but not checked;
// a week-based year (Y) counts as the year when the pattern has no y.
//
// A formatter is immutable after setup; its const operations are safe from any thread.
class DateFormatter {
 public:
  // `zone` null: the time zone of the current Environment's device locale, else UTC.
  explicit DateFormatter(std::string_view pattern, std::shared_ptr<const TimeZone> zone = nullptr);

  // False when the pattern has an unknown letter or an unclosed quote; error() says which.
  // An invalid formatter formats to "" and parses nothing.
  bool isValid() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return pattern_; }

  const TimeZone& timeZone() const { return *zone_; }
  // Null: the device's zone, as in the constructor.
  void setTimeZone(std::shared_ptr<const TimeZone> zone);

  // "" for NaN and infinite dates.
  std::string format(double date) const;
  std::optional<double> parse(std::string_view text) const;

 private:
  struct Token {
    char letter = 0;  // 0: literal text
    int count = 0;
    std::string text;
  };
  struct ParseState;
  bool parseField(const Token& token, std::size_t index, std::string_view text, std::size_t& pos,
                  ParseState& state) const;
  std::size_t digitsNeededAfter(std::size_t index) const;

  std::string pattern_;
  std::string error_;
  std::vector<Token> tokens_;
  std::shared_ptr<const TimeZone> zone_;
};

}  // namespace platform
