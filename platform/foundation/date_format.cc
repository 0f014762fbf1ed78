/*
 * Formats and parses dates with letter patterns such as "yyyy-MM-dd HH:mm", and converts between
 * instants and calendar parts in a time zone. The DateFormatter constructor splits the pattern
 * into tokens, and format() and parse() both walk that same list. Formatting computes the local
 * parts once and writes them token by token. Parsing collects the fields in a ParseState and turns
 * them into an instant only after the whole text has matched, since fields may come in any order.
 * Names are fixed English texts.
 */
#include "platform/foundation/date_format.h"

#include <chrono>
#include <cmath>
#include <string_view>

#include "platform/foundation/civil_time.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/locale.h"

namespace platform {
namespace {

// About 285,000 years either side of 1970. Dates beyond are clamped to this, which keeps the
// conversion to integer seconds and the day arithmetic within range.
constexpr std::int64_t kMaxSecond = 9'000'000'000'000;

constexpr std::string_view kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kMonthsNarrow[] = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
constexpr std::string_view kDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kDaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::string_view kDaysNarrow[] = {"S", "M", "T", "W", "T", "F", "S"};
constexpr std::string_view kDaysTwo[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
constexpr std::string_view kQuartersLong[] = {"1st quarter", "2nd quarter", "3rd quarter", "4th quarter"};
// The fields the constructor accepts. A letter added here also needs a case in format(), whose
// default writes nothing, and in parseField(), whose default fails.
constexpr std::string_view kLetters = "GyYuQqMLwdDEecahHkKmsSAzvZOxXV";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// pos must not be greater than text.size(), or the unsigned subtraction wraps. Only ASCII letters
// are folded.
bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != lower(word[i])) return false;
  return true;
}

// Seconds and microseconds of a date, rounded to the microsecond and clamped.
struct SplitDate {
  std::int64_t second = 0;
  int microsecond = 0;
};

SplitDate splitDate(double date) {
  // NaN would make the integer conversion below undefined, so it becomes the epoch.
  if (std::isnan(date)) return {};
  if (date >= static_cast<double>(kMaxSecond)) return {kMaxSecond, 0};
  if (date <= -static_cast<double>(kMaxSecond)) return {-kMaxSecond, 0};
  // Floor, not truncation, keeps the fraction positive before 1970: -0.25 becomes second -1 and
  // 750000 microseconds.
  double whole = std::floor(date);
  auto micro = static_cast<std::int64_t>(std::llround((date - whole) * 1e6));
  // Rounding can give a full 1,000,000 microseconds, which carries: 1.9999999 becomes second 2,
  // microsecond 0.
  auto second = static_cast<std::int64_t>(whole) + micro / 1'000'000;
  return {second, static_cast<int>(micro % 1'000'000)};
}

// Shifts the instant by the offset and splits it as if it were UTC. Floor division keeps the
// second of the day in 0 to 86399: local second -1 is day -1, 23:59:59.
DateParts partsOf(SplitDate d, int offset) {
  std::int64_t local = d.second + offset;
  std::int64_t days = floorDiv(local, 86400);
  auto secondOfDay = static_cast<int>(local - days * 86400);
  CivilDate civil = civilFromDays(days);
  DateParts p;
  p.year = civil.year;
  p.month = civil.month;
  p.day = civil.day;
  p.hour = secondOfDay / 3600;
  p.minute = secondOfDay / 60 % 60;
  p.second = secondOfDay % 60;
  p.microsecond = d.microsecond;
  // Weekdays in DateParts run from 1 for Sunday to 7 for Saturday, while the name tables start at
  // 0.
  p.weekday = weekdayFromDays(days) + 1;
  p.dayOfYear = static_cast<int>(days - daysFromCivil(civil.year, 1, 1)) + 1;
  p.utcOffset = offset;
  return p;
}

// The minus sign does not count towards minDigits: -5 with four digits gives "-0005".
void appendNumber(std::string& out, std::int64_t value, int minDigits) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
  out += digits;
}

// For an offset of five and a half hours, basic gives "+0530", extended "+05:30", gmtShort
// "GMT+5:30" and gmtLong "GMT+05:30". hoursOrBasic drops zero minutes, and the two styles with
// seconds write them only when they are not zero.
enum class OffsetStyle { basic, extended, hoursOrBasic, basicSeconds, extendedSeconds, gmtShort, gmtLong };

void appendOffset(std::string& out, int offset, OffsetStyle style) {
  if ((style == OffsetStyle::gmtShort || style == OffsetStyle::gmtLong) && offset == 0) {
    out += "GMT";
    return;
  }
  // Splitting the magnitude keeps minutes and seconds positive: -12600 gives 3 and 30, written
  // "-0330" in the basic style.
  int a = offset < 0 ? -offset : offset;
  int h = a / 3600, m = a / 60 % 60, s = a % 60;
  if (style == OffsetStyle::gmtShort || style == OffsetStyle::gmtLong) out += "GMT";
  out += offset < 0 ? '-' : '+';
  switch (style) {
    case OffsetStyle::gmtShort:
      appendNumber(out, h, 1);
      if (m || s) out += ':', appendNumber(out, m, 2);
      if (s) out += ':', appendNumber(out, s, 2);
      break;
    case OffsetStyle::hoursOrBasic:
      appendNumber(out, h, 2);
      if (m) appendNumber(out, m, 2);
      break;
    case OffsetStyle::basic:
    case OffsetStyle::basicSeconds:
      appendNumber(out, h, 2);
      appendNumber(out, m, 2);
      if (style == OffsetStyle::basicSeconds && s) appendNumber(out, s, 2);
      break;
    default:  // extended, extendedSeconds, gmtLong
      appendNumber(out, h, 2);
      out += ':';
      appendNumber(out, m, 2);
      if (style == OffsetStyle::extendedSeconds && s) out += ':', appendNumber(out, s, 2);
      break;
  }
}

// US weeks: they start on Sunday, and week 1 is the one holding January 1.
struct Week {
  std::int64_t year;
  int week;
};

Week usWeekOf(const DateParts& p) {
  int weekday0 = p.weekday - 1;
  // p.day + (6 - weekday0) is the date of this week's Saturday. Past 31, the week holds January 1
  // and belongs to the next year: Monday 30 December 2024 gives 35, so week 1 of 2025.
  if (p.month == 12 && p.day + (6 - weekday0) > 31) return {p.year + 1, 1};
  int jan1 = weekdayFromDays(daysFromCivil(p.year, 1, 1));
  // Adding the weekday of January 1 aligns the count to Sundays. 2025 starts on a Wednesday (3),
  // so Sunday 5 January gives (4 + 3) / 7 + 1 = 2.
  return {p.year, (p.dayOfYear - 1 + jan1) / 7 + 1};
}

// The year, in UTC, around which parse() places two-digit years. Reading the environment's clock
// lets a virtual clock decide the result.
std::int64_t currentYear() {
  double now;
  if (Environment* env = Environment::current()) {
    now = env->clock().wallTime();
  } else {
    now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  return civilFromDays(floorDiv(splitDate(now).second, 86400)).year;
}

std::shared_ptr<const TimeZone> deviceZoneOrUtc() {
  if (Environment* env = Environment::current()) return deviceTimeZone(*env);
  return TimeZone::utc();
}

// Tells whether a field is digits rather than a name: "MM" is a number, "MMM" is "Jan".
// parseField() and digitsNeededAfter() both rely on it to divide a run of digits.
bool isNumericField(char letter, int count) {
  switch (letter) {
    case 'y': case 'Y': case 'u': case 'd': case 'D': case 'h': case 'H': case 'k': case 'K':
    case 'm': case 's': case 'S': case 'A': case 'w':
      return true;
    case 'M': case 'L': case 'e': case 'c': case 'Q': case 'q':
      return count <= 2;
    default:
      return false;
  }
}

struct DigitRange {
  int min, max;
};

// How many digits parsing takes for a field: "yy" exactly 2, "yyyy" 4 to 9, "H" 1 or 2, "HH"
// exactly 2, and fractions exactly as many as there are letters.
DigitRange digitRange(char letter, int count) {
  switch (letter) {
    case 'y': case 'Y': case 'u': return count == 2 ? DigitRange{2, 2} : DigitRange{count, std::max(count, 9)};
    case 'D': return {count, 3};
    case 'S': return {count, count};
    case 'A': return {count, std::max(count, 9)};
    case 'e': case 'c': case 'Q': case 'q': return {count, count};
    default: return {std::min(count, 2), 2};
  }
}

}  // namespace

DateParts dateParts(double date, const TimeZone& zone) {
  SplitDate d = splitDate(date);
  // The offset is looked up at the rounded second, so a date that rounds up onto a zone change
  // gets the offset that goes with the parts shown.
  return partsOf(d, zone.offsetAt(static_cast<double>(d.second)));
}

double dateFromParts(std::int64_t year, int month, int day, int hour, int minute, double second,
                     const TimeZone& zone) {
  // Months outside 1 to 12 carry into the year: month 14 of 2024 is February 2025, and month 0 is
  // December of the year before.
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  year += floorDiv(m0, 12);
  int m = static_cast<int>(floorMod(m0, 12)) + 1;
  // Counting the day from the first of the month lets it overflow as well, so 32 January becomes 1
  // February.
  std::int64_t days = daysFromCivil(year, m, 1) + day - 1;
  double local = static_cast<double>(days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60) + second;
  return zone.instantOfLocal(local);
}

double startOfDay(double date, const TimeZone& zone) {
  SplitDate d = splitDate(date);
  std::int64_t local = d.second + zone.offsetAt(static_cast<double>(d.second));
  // Goes back through the zone instead of subtracting the offset used above, because midnight may
  // have another offset on a day when the clocks change.
  return zone.instantOfLocal(static_cast<double>(floorDiv(local, 86400) * 86400));
}

// Splits the pattern into field tokens, one for each run of the same letter, and literal tokens,
// whose letter is 0. On a bad pattern it sets error_ and empties tokens_, so no half-read pattern
// remains.
DateFormatter::DateFormatter(std::string_view pattern, std::shared_ptr<const TimeZone> zone)
    : pattern_(pattern), zone_(zone ? std::move(zone) : deviceZoneOrUtc()) {
  std::size_t i = 0;
  auto literal = [&](std::string_view text) {
    // Neighbouring literal pieces merge into one token, so " 'at' " becomes a single text.
    if (tokens_.empty() || tokens_.back().letter != 0) tokens_.push_back(Token{});
    tokens_.back().text += text;
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\'') {
      // Two quotes outside a quoted section stand for one apostrophe.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        literal("'");
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      std::string quoted;
      for (;;) {
        if (j >= pattern.size()) {
          error_ = "unclosed quote in date pattern";
          tokens_.clear();
          return;
        }
        if (pattern[j] == '\'') {
          // The same holds inside quotes: 'o''clock' yields o'clock, and the section goes on after
          // the pair.
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            quoted += '\'';
            j += 2;
            continue;
          }
          break;
        }
        quoted += pattern[j++];
      }
      literal(quoted);
      i = j + 1;
    } else if (isAsciiLetter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      // The count is capped at 32, but i still moves past the whole run.
      int count = static_cast<int>(std::min<std::size_t>(j - i, 32));
      // V is accepted only as "VV", the zone's name.
      bool supported = kLetters.find(c) != std::string_view::npos && (c != 'V' || count == 2);
      if (!supported) {
        error_ = std::string("unsupported date pattern field '") + std::string(pattern.substr(i, j - i)) + "'";
        tokens_.clear();
        return;
      }
      tokens_.push_back(Token{c, count, {}});
      i = j;
    } else {
      literal(pattern.substr(i, 1));
      ++i;
    }
  }
}

void DateFormatter::setTimeZone(std::shared_ptr<const TimeZone> zone) {
  // A null zone falls back as in the constructor. The tokens do not depend on the zone, so the
  // pattern is not read again.
  zone_ = zone ? std::move(zone) : deviceZoneOrUtc();
}

std::string DateFormatter::format(double date) const {
  if (!isValid() || !std::isfinite(date)) return {};
  SplitDate split = splitDate(date);
  // One period supplies the offset for the parts and also the zone fields, so the time shown and
  // its zone text agree.
  const TimeZone::Period& period = zone_->periodAt(static_cast<double>(split.second));
  DateParts p = partsOf(split, period.offset);
  // There is no year 0 in the era count: year 0 is 1 BC and year -1 is 2 BC.
  std::int64_t yearOfEra = p.year > 0 ? p.year : 1 - p.year;

  std::string out;
  out.reserve(pattern_.size() + 16);
  for (const Token& t : tokens_) {
    int n = t.count;
    switch (t.letter) {
      case 0: out += t.text; break;
      case 'G': {
        bool ad = p.year > 0;
        out += n == 4 ? (ad ? "Anno Domini" : "Before Christ") : n == 5 ? (ad ? "A" : "B") : (ad ? "AD" : "BC");
        break;
      }
      case 'y':
        if (n == 2) appendNumber(out, yearOfEra % 100, 2);
        else appendNumber(out, yearOfEra, n);
        break;
      case 'u': appendNumber(out, p.year, n); break;
      case 'Y': {
        std::int64_t y = usWeekOf(p).year;
        // floorMod keeps the two digits positive for week years before 0.
        if (n == 2) appendNumber(out, floorMod(y, 100), 2);
        else appendNumber(out, y, n);
        break;
      }
      case 'w': appendNumber(out, usWeekOf(p).week, std::min(n, 2)); break;
      case 'Q': case 'q': {
        int q = (p.month - 1) / 3;
        if (n <= 2) appendNumber(out, q + 1, n);
        else if (n == 3) out += 'Q', appendNumber(out, q + 1, 1);
        else out += kQuartersLong[q];
        break;
      }
      case 'M': case 'L':
        if (n <= 2) appendNumber(out, p.month, n);
        else out += (n == 3 ? kMonthsShort : n == 4 ? kMonthsLong : kMonthsNarrow)[p.month - 1];
        break;
      case 'd': appendNumber(out, p.day, std::min(n, 2)); break;
      case 'D': appendNumber(out, p.dayOfYear, std::min(n, 3)); break;
      case 'e': case 'c':
        if (n <= 2) {
          // A numeric "cc" is still written with one digit, while "ee" pads to two.
          appendNumber(out, p.weekday, t.letter == 'c' ? 1 : n);
          break;
        }
        [[fallthrough]];
      case 'E': {
        int w = p.weekday - 1;
        // Up to three letters give "Sun", four "Sunday", five "S" and six or more "Su".
        out += (n <= 3 ? kDaysShort : n == 4 ? kDaysLong : n == 5 ? kDaysNarrow : kDaysTwo)[w];
        break;
      }
      case 'a': out += p.hour < 12 ? "AM" : "PM"; break;
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      case 'h': appendNumber(out, p.hour % 12 == 0 ? 12 : p.hour % 12, std::min(n, 2)); break;
      case 'H': appendNumber(out, p.hour, std::min(n, 2)); break;
      case 'k': appendNumber(out, p.hour == 0 ? 24 : p.hour, std::min(n, 2)); break;
      case 'K': appendNumber(out, p.hour % 12, std::min(n, 2)); break;
      case 'm': appendNumber(out, p.minute, std::min(n, 2)); break;
      case 's': appendNumber(out, p.second, std::min(n, 2)); break;
      case 'S': {
        std::string micro = std::to_string(p.microsecond);
        // Left padding restores the place value: 5000 microseconds must read "005000" before it is
        // cut.
        micro.insert(0, 6 - micro.size(), '0');
        // Digits are cut, not rounded, so .987654 with "SSS" gives "987". Beyond six digits, zeros
        // follow.
        if (n <= 6) out.append(micro, 0, static_cast<std::size_t>(n));
        else out += micro, out.append(static_cast<std::size_t>(n - 6), '0');
        break;
      }
      case 'A':
        appendNumber(out, (std::int64_t{p.hour} * 3600 + p.minute * 60 + p.second) * 1000 + p.microsecond / 1000, n);
        break;
      case 'z': case 'v':
        // Some zones have only numeric abbreviations such as "+03"; those are written as "GMT+3"
        // instead.
        if (n < 4 && !period.abbreviation.empty() && isAsciiLetter(period.abbreviation[0])) out += period.abbreviation;
        else appendOffset(out, period.offset, n < 4 ? OffsetStyle::gmtShort : OffsetStyle::gmtLong);
        break;
      case 'Z':
        // One to three letters give "+0530", four "GMT+05:30", and five or more "+05:30", or "Z"
        // at offset zero.
        if (n <= 3) appendOffset(out, period.offset, OffsetStyle::basic);
        else if (n == 4) appendOffset(out, period.offset, OffsetStyle::gmtLong);
        else if (period.offset == 0) out += 'Z';
        else appendOffset(out, period.offset, OffsetStyle::extendedSeconds);
        break;
      case 'O': appendOffset(out, period.offset, n < 4 ? OffsetStyle::gmtShort : OffsetStyle::gmtLong); break;
      case 'x': case 'X': {
        // The only difference between X and x: a zero offset is "Z" for X and "+00" for a single
        // x.
        if (t.letter == 'X' && period.offset == 0) {
          out += 'Z';
          break;
        }
        static constexpr OffsetStyle kStyles[] = {OffsetStyle::hoursOrBasic, OffsetStyle::basic,
                                                  OffsetStyle::extended, OffsetStyle::basicSeconds,
                                                  OffsetStyle::extendedSeconds};
        appendOffset(out, period.offset, kStyles[std::min(n, 5) - 1]);
        break;
      }
      case 'V': out += zone_->name(); break;
      default: break;
    }
  }
  return out;
}

// The values read so far, kept apart until the text has matched. An empty optional means the
// pattern had no such field, which parse() must tell from a zero when it picks defaults and which
// fields win.
struct DateFormatter::ParseState {
  std::optional<std::int64_t> year, weekYear, extendedYear;
  bool twoDigitYear = false;
  bool beforeChrist = false;
  std::optional<int> month, day, dayOfYear, hour24, hour12, minute, second, millisOfDay;
  std::optional<bool> pm;
  double fraction = 0;
  std::optional<int> offset;
  std::shared_ptr<const TimeZone> zone;
};

// Adds up the fewest digits required by the numeric fields that follow without a break. In
// "yyyyMMdd" the year must leave 4 digits for month and day; a literal or a name ends the count.
std::size_t DateFormatter::digitsNeededAfter(std::size_t index) const {
  std::size_t need = 0;
  for (std::size_t k = index + 1; k < tokens_.size(); ++k) {
    const Token& t = tokens_[k];
    if (t.letter == 0 || !isNumericField(t.letter, t.count)) break;
    need += static_cast<std::size_t>(digitRange(t.letter, t.count).min);
  }
  return need;
}

namespace {

// Reads an offset "+HH", "+HHMM", "+HH:MM" and the like at `pos`. `colon`: the form with
// ':' between the parts; `minutes`: 0 none, 1 optional, 2 required; `seconds` optional.
bool readOffset(std::string_view text, std::size_t& pos, bool colon, int minutes, bool seconds, int& out) {
  // Works on a copy of the position, so pos and out change only when the whole offset is accepted.
  std::size_t i = pos;
  if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
  int sign = text[i] == '-' ? -1 : 1;
  ++i;
  auto two = [&](int& v) {
    if (text.size() - i < 2 || !isDigit(text[i]) || !isDigit(text[i + 1])) return false;
    v = (text[i] - '0') * 10 + (text[i + 1] - '0');
    i += 2;
    return true;
  };
  auto separatedTwo = [&](int& v) {
    // A colon without two digits behind it is given back, so the text after the offset starts at
    // that colon.
    std::size_t save = i;
    if (colon) {
      if (i >= text.size() || text[i] != ':') return false;
      ++i;
    }
    if (!two(v)) {
      i = save;
      return false;
    }
    return true;
  };
  int h = 0, m = 0, s = 0;
  if (!two(h) || h > 23) return false;
  if (minutes > 0) {
    bool got = separatedTwo(m);
    if (!got && minutes == 2) return false;
    if (got && m > 59) return false;
    // Missing seconds are fine; only seconds above 59 make the offset fail.
    if (got && seconds && separatedTwo(s) && s > 59) return false;
  }
  out = sign * (h * 3600 + m * 60 + s);
  pos = i;
  return true;
}

// "GMT", "UTC", "GMT+3", "GMT+03:00", "GMT+5:30".
bool readGmtOffset(std::string_view text, std::size_t& pos, int& out) {
  if (!startsWithNoCase(text, pos, "GMT") && !startsWithNoCase(text, pos, "UTC")) return false;
  std::size_t i = pos + 3;
  // Without a sign, the bare name means offset 0 and the rest of the text is left alone.
  if (i >= text.size() || (text[i] != '+' && text[i] != '-')) {
    out = 0;
    pos = i;
    return true;
  }
  int sign = text[i] == '-' ? -1 : 1;
  ++i;
  std::size_t start = i;
  int h = 0;
  while (i < text.size() && isDigit(text[i]) && i - start < 2) h = h * 10 + (text[i++] - '0');
  // One or two hour digits are taken: "GMT+5:30" gives 5 and 30, or 19800 seconds.
  if (i == start || h > 23) return false;
  int m = 0;
  if (i < text.size() && text[i] == ':') {
    if (text.size() - i < 3 || !isDigit(text[i + 1]) || !isDigit(text[i + 2])) return false;
    m = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    if (m > 59) return false;
    i += 3;
  }
  out = sign * (h * 3600 + m * 60);
  pos = i;
  return true;
}

// The index of the longest name matching at `pos` (case-insensitive), or -1.
template <std::size_t N>
int matchName(std::string_view text, std::size_t& pos, const std::string_view (&names)[N]) {
  int best = -1;
  std::size_t bestLength = 0;
  for (std::size_t k = 0; k < N; ++k) {
    // A strictly longer match is needed to replace the current one, so among equal names the first
    // index wins: a narrow "S" gives Sunday's.
    if (names[k].size() > bestLength && startsWithNoCase(text, pos, names[k])) {
      best = static_cast<int>(k);
      bestLength = names[k].size();
    }
  }
  if (best >= 0) pos += bestLength;
  return best;
}

}  // namespace

// Reads one field at pos and records it in st. A value out of range also returns false; pos and st
// may have changed by then, which is harmless because parse() gives up at once.
bool DateFormatter::parseField(const Token& t, std::size_t index, std::string_view text, std::size_t& pos,
                               ParseState& st) const {
  int n = t.count;
  if (isNumericField(t.letter, n)) {
    DigitRange range = digitRange(t.letter, n);
    std::size_t run = 0;
    while (pos + run < text.size() && isDigit(text[pos + run])) ++run;
    std::size_t need = digitsNeededAfter(index);
    // Takes as many digits as allowed while leaving enough for the next fields. With "Hmm", "930"
    // has a run of 3 and needs 2, so the hour is 9; "1230" gives 12.
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(range.max), run >= need ? run - need : 0);
    if (take < static_cast<std::size_t>(range.min)) return false;
    std::int64_t v = 0;
    for (std::size_t k = 0; k < take; ++k) v = v * 10 + (text[pos + k] - '0');
    std::string_view digits = text.substr(pos, take);
    pos += take;
    auto in = [&](std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
    switch (t.letter) {
      case 'y': st.year = v, st.twoDigitYear = n == 2; return true;
      case 'Y': st.weekYear = v; return true;
      case 'u': st.extendedYear = v; return true;
      case 'M': case 'L': st.month = static_cast<int>(v); return in(1, 12);
      case 'd': st.day = static_cast<int>(v); return in(1, 31);
      case 'D': st.dayOfYear = static_cast<int>(v); return in(1, 366);
      case 'H': st.hour24 = static_cast<int>(v); return in(0, 23);
      // Hour 24 is stored as 0. The range check uses the value as read, so a literal 0 is refused.
      case 'k': st.hour24 = static_cast<int>(v % 24); return in(1, 24);
      // 12 is stored as 0 so that parse() can simply add 12 for PM: 12 PM becomes 12 and 12 AM
      // becomes 0.
      case 'h': st.hour12 = static_cast<int>(v % 12); return in(1, 12);
      case 'K': st.hour12 = static_cast<int>(v); return in(0, 11);
      case 'm': st.minute = static_cast<int>(v); return in(0, 59);
      case 's': st.second = static_cast<int>(v); return in(0, 59);
      case 'S': {
        double f = 0, scale = 1;
        // Each digit weighs a tenth of the one before, so "250" gives 0.2 + 0.05 = 0.25.
        for (char c : digits) scale /= 10, f += (c - '0') * scale;
        st.fraction = f;
        return true;
      }
      case 'A': st.millisOfDay = static_cast<int>(v); return in(0, 86'399'999);
      // Weekday, quarter and week numbers are checked for range but not stored, so they do not
      // influence the resulting date.
      case 'e': case 'c': return in(1, 7);
      case 'Q': case 'q': return in(1, 4);
      case 'w': return in(1, 53);
      default: return false;
    }
  }
  switch (t.letter) {
    case 'G': {
      static constexpr std::string_view kShort[] = {"BC", "AD"};
      static constexpr std::string_view kLong[] = {"Before Christ", "Anno Domini"};
      static constexpr std::string_view kNarrow[] = {"B", "A"};
      int k = n == 4 ? matchName(text, pos, kLong) : n == 5 ? matchName(text, pos, kNarrow) : matchName(text, pos, kShort);
      if (k < 0) return false;
      // BC stands first in all three tables, so index 0 means before Christ.
      st.beforeChrist = k == 0;
      return true;
    }
    case 'M': case 'L': {
      int k = n == 3 ? matchName(text, pos, kMonthsShort) : n == 4 ? matchName(text, pos, kMonthsLong) : -1;
      if (n >= 5) return false;  // narrow names are ambiguous ("J"): format-only
      if (k < 0) return false;
      st.month = k + 1;
      return true;
    }
    case 'E': case 'e': case 'c': {
      int k = n <= 3 ? matchName(text, pos, kDaysShort)
              : n == 4 ? matchName(text, pos, kDaysLong)
              : n == 5 ? matchName(text, pos, kDaysNarrow)
                       : matchName(text, pos, kDaysTwo);
      return k >= 0;
    }
    case 'Q': case 'q': {
      if (n == 3) {
        if (text.size() - pos < 2 || lower(text[pos]) != 'q' || text[pos + 1] < '1' || text[pos + 1] > '4') return false;
        pos += 2;
        return true;
      }
      return matchName(text, pos, kQuartersLong) >= 0;
    }
    case 'a': {
      static constexpr std::string_view kMarks[] = {"AM", "PM"};
      int k = matchName(text, pos, kMarks);
      if (k < 0) return false;
      st.pm = k == 1;
      return true;
    }
    case 'Z': {
      int off = 0;
      // Accepts the forms format() writes for the same letter count: "+0530", the GMT form, or "Z"
      // and "+05:30" with optional seconds.
      bool ok = n <= 3   ? readOffset(text, pos, false, 2, false, off)
                : n == 4 ? readGmtOffset(text, pos, off)
                         : (text.substr(pos, 1) == "Z" ? (++pos, off = 0, true) : readOffset(text, pos, true, 2, true, off));
      if (ok) st.offset = off;
      return ok;
    }
    case 'O': {
      int off = 0;
      if (!readGmtOffset(text, pos, off)) return false;
      st.offset = off;
      return true;
    }
    case 'x': case 'X': {
      int off = 0;
      bool ok;
      // Only X reads "Z" as offset zero; x needs digits.
      if (t.letter == 'X' && text.substr(pos, 1) == "Z") {
        ++pos;
        ok = true;
      } else {
        switch (std::min(n, 5)) {
          case 1: ok = readOffset(text, pos, false, 1, false, off); break;
          case 2: ok = readOffset(text, pos, false, 2, false, off); break;
          case 3: ok = readOffset(text, pos, true, 2, false, off); break;
          case 4: ok = readOffset(text, pos, false, 2, true, off); break;
          default: ok = readOffset(text, pos, true, 2, true, off); break;
        }
      }
      if (ok) st.offset = off;
      return ok;
    }
    case 'z': case 'v': {
      int off = 0;
      // The zone's own abbreviations first ("EST" must not read as "E" then junk).
      const TimeZone::Period* best = nullptr;
      for (const auto& period : zone_->knownPeriods()) {
        if (!period.abbreviation.empty() && isAsciiLetter(period.abbreviation[0]) &&
            startsWithNoCase(text, pos, period.abbreviation) &&
            (!best || period.abbreviation.size() > best->abbreviation.size()))
          best = &period;
      }
      std::size_t gmtPos = pos;
      bool gmt = readGmtOffset(text, gmtPos, off);
      // The longer match wins, and a tie goes to the zone's own abbreviation. If the zone knows
      // "GMT", the text "GMT+3" is still read as an offset, since five characters beat three.
      if (best && (!gmt || best->abbreviation.size() >= gmtPos - pos)) {
        pos += best->abbreviation.size();
        st.offset = best->offset;
        return true;
      }
      if (!gmt) return false;
      pos = gmtPos;
      st.offset = off;
      return true;
    }
    case 'V': {
      // Collects the characters found in names like "America/New_York". The run is greedy, so a
      // literal hyphen right after the field would be taken as part of the name.
      std::size_t end = pos;
      while (end < text.size() && (isAsciiLetter(text[end]) || isDigit(text[end]) || text[end] == '/' ||
                                   text[end] == '_' || text[end] == '-' || text[end] == '+'))
        ++end;
      auto zone = TimeZone::named(text.substr(pos, end - pos));
      if (!zone) return false;
      st.zone = std::move(zone);
      pos = end;
      return true;
    }
    default: return false;
  }
}

// Matches the tokens from left to right, then settles year, day, time of day and zone in that
// order. Missing fields default to 1970-01-01 00:00:00.
std::optional<double> DateFormatter::parse(std::string_view text) const {
  if (!isValid()) return std::nullopt;
  ParseState st;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < tokens_.size(); ++k) {
    const Token& t = tokens_[k];
    if (t.letter == 0) {
      // Literals must match exactly, including case and spaces.
      if (text.substr(pos, t.text.size()) != t.text) return std::nullopt;
      pos += t.text.size();
    } else if (!parseField(t, k, text, pos, st)) {
      return std::nullopt;
    }
  }
  // Text left over after the last token is an error, not ignored.
  if (pos != text.size()) return std::nullopt;

  std::int64_t year = 1970;
  // When several year fields are present, u wins over y, and y over Y.
  if (st.extendedYear) {
    year = *st.extendedYear;
  } else if (st.year || st.weekYear) {
    year = st.year ? *st.year : *st.weekYear;
    if (st.year && st.twoDigitYear) {
      std::int64_t now = currentYear();
      // Puts two digits into the hundred years from 79 before to 20 after the current year. In
      // 2026, "46" stays 2046 while "50" becomes 1950; in 2090, "05" becomes 2105.
      year += floorDiv(now, 100) * 100;
      if (year > now + 20) year -= 100;
      else if (year <= now - 80) year += 100;
    }
    if (st.beforeChrist) {
      if (year < 1) return std::nullopt;
      // Turns the era year into the calendar's own count, the reverse of format(): 1 BC is year 0.
      year = 1 - year;
    }
  }
  std::int64_t days;
  // The day of the year counts only when the pattern gave neither month nor day.
  if (st.dayOfYear && !st.month && !st.day) {
    if (*st.dayOfYear > (isLeapYear(year) ? 366 : 365)) return std::nullopt;
    days = daysFromCivil(year, 1, 1) + *st.dayOfYear - 1;
  } else {
    int month = st.month.value_or(1), day = st.day.value_or(1);
    // parseField() allowed any day up to 31; the month's real length is known only now, so 30
    // February fails here.
    if (day > daysInMonth(year, month)) return std::nullopt;
    days = daysFromCivil(year, month, day);
  }
  std::int64_t secondOfDay;
  // Milliseconds of the day are used only when no hour, minute or second was read, and they then
  // replace any fraction.
  if (st.millisOfDay && !st.hour24 && !st.hour12 && !st.minute && !st.second) {
    secondOfDay = *st.millisOfDay / 1000;
    st.fraction = (*st.millisOfDay % 1000) / 1000.0;
  } else {
    // A 24-hour field wins and ignores the AM/PM mark; a 12-hour field without a mark counts as
    // AM.
    int hour = st.hour24 ? *st.hour24 : st.hour12 ? *st.hour12 + (st.pm.value_or(false) ? 12 : 0) : 0;
    secondOfDay = std::int64_t{hour} * 3600 + st.minute.value_or(0) * 60 + st.second.value_or(0);
  }
  double local = static_cast<double>(days * 86400 + secondOfDay) + st.fraction;
  // An offset in the text beats any zone, as it fixes the instant by itself: noon at +02:00 is
  // 43200 - 7200 = 36000, or 10:00 UTC.
  if (st.offset) return local - *st.offset;
  // A zone named in the text comes before the formatter's own.
  return (st.zone ? *st.zone : *zone_).instantOfLocal(local);
}

}  // namespace platform
