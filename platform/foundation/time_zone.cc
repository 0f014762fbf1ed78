/*
 * Builds time zones from TZif data and tells which offset is in force at a given second. Zones
 * read from disk and zones made from a fixed offset both pass through fromTzif, which checks the
 * bytes and fills the list of periods, the transitions and, where the data end in a usable POSIX
 * rule, that rule. A query rounds its date to a whole second with toSecond, and typeAtSecond then
 * picks a period from the transitions or the rule; instantOfLocal runs the same lookup backwards.
 * Finished zones are handed out as const, and the cache in named is the one piece of shared state
 * that needs a lock.
 */
#include "platform/foundation/time_zone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/civil_time.h"

namespace platform {
namespace {

constexpr std::size_t kMaxZoneFileSize = 1 << 20;
// Far enough below the int64 limit that adding offsets, or the 30 hours instantOfLocal looks to
// either side, cannot overflow.
constexpr std::int64_t kMaxSecond = 9'000'000'000'000;  // about 285,000 years

// One date of a POSIX TZ rule: "Jn" (1-365, February 29 never counted), "n" (0-365),
// or "Mm.w.d" (weekday d of week w, 5 meaning the last, of month m).
struct RuleDate {
  enum class Kind { julianNoLeap, zeroBased, monthWeekDay } kind = Kind::monthWeekDay;
  // For monthWeekDay these are month, week and weekday (0 is Sunday); the other two kinds use only
  // `a`. The zeros are not a valid month, so a date must be parsed before ruleDayOfYear sees it.
  int a = 0, b = 0, c = 0;
  int time = 7200;  // local seconds after midnight (may be negative or past 24 hours)
};

bool validZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/') return false;
  std::size_t start = 0;
  // `<=` lets the loop run once more after a trailing slash: "Europe/" then yields an empty last
  // part and is refused.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part.front() == '.') return false;  // "", ".", ".." and hidden files
    for (char c : part) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '+' || c == '.';
      if (!ok) return false;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Failure is sticky: once a read runs past the end, later reads give empty views or zeros and the
// position stays put. Callers can thus make a run of reads and test ok() once, before they use the
// values.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::string_view take(std::size_t n) {
    // pos_ never exceeds the size, so the subtraction cannot wrap; `pos_ + n` could, for a huge n.
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  std::uint64_t bigEndian(std::size_t n) {
    std::string_view b = take(n);
    std::uint64_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return v;
  }
  // The narrowing to 32 bits comes first so that the sign bit is honoured: FF FF B9 B0 reads as
  // -18000, not as 4294949296.
  std::int64_t signed32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bigEndian(4))); }
  std::int64_t signed64() { return static_cast<std::int64_t>(bigEndian(8)); }
  std::string_view rest() const { return bytes_.substr(pos_); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Counts {
  std::uint32_t isut, isstd, leap, time, type, chars;
};

// Reads the 44-byte header and bounds its counts, since fromTzif sizes vectors from them before it
// knows whether the data are long enough. At most 256 types also means that a one-byte index can
// reach each of them.
bool readHeader(ByteReader& r, char& version, Counts& c) {
  if (r.take(4) != "TZif") return false;
  std::string_view v = r.take(1);
  if (!r.ok()) return false;
  version = v[0];
  r.take(15);
  c.isut = static_cast<std::uint32_t>(r.bigEndian(4));
  c.isstd = static_cast<std::uint32_t>(r.bigEndian(4));
  c.leap = static_cast<std::uint32_t>(r.bigEndian(4));
  c.time = static_cast<std::uint32_t>(r.bigEndian(4));
  c.type = static_cast<std::uint32_t>(r.bigEndian(4));
  c.chars = static_cast<std::uint32_t>(r.bigEndian(4));
  return r.ok() && c.type >= 1 && c.type <= 256 && c.chars >= 1 && c.time <= 1'000'000 &&
         c.leap <= 100'000 && c.chars <= 1'000'000 && (c.isut == 0 || c.isut == c.type) &&
         (c.isstd == 0 || c.isstd == c.type);
}

// POSIX TZ text reader ("EST5EDT,M3.2.0,M11.1.0", "<+03>-3", "MSK-3").
class RuleParser {
 public:
  // A method that fails may leave the cursor moved on, so a caller must stop at the first false
  // and not try another form.
  explicit RuleParser(std::string_view s) : s_(s) {}

  // Inside <...> any characters are taken, which lets a name hold digits and signs, as in "<+03>";
  // without the brackets only letters count, so "EST5" stops before the 5. Both forms need at
  // least three characters.
  bool name(std::string& out) {
    if (i_ < s_.size() && s_[i_] == '<') {
      std::size_t close = s_.find('>', i_);
      if (close == std::string_view::npos || close - i_ - 1 < 3) return false;
      out = std::string(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      return true;
    }
    std::size_t start = i_;
    while (i_ < s_.size() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    if (i_ - start < 3) return false;
    out = std::string(s_.substr(start, i_ - start));
    return true;
  }
  // [+-]hh[:mm[:ss]], hours up to `maxHours`.
  bool hms(int& out, int maxHours) {
    int sign = 1;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) sign = s_[i_++] == '-' ? -1 : 1;
    int h = 0, m = 0, sec = 0;
    if (!number(h, 0, maxHours)) return false;
    if (i_ < s_.size() && s_[i_] == ':') {
      ++i_;
      if (!number(m, 0, 59)) return false;
      if (i_ < s_.size() && s_[i_] == ':') {
        ++i_;
        if (!number(sec, 0, 59)) return false;
      }
    }
    // The sign covers the whole value, so "-3:30" is -12600, not three hours back and thirty
    // minutes forward.
    out = sign * (h * 3600 + m * 60 + sec);
    return true;
  }
  bool date(RuleDate& d) {
    if (at('J')) {
      ++i_;
      d.kind = RuleDate::Kind::julianNoLeap;
      if (!number(d.a, 1, 365)) return false;
    } else if (at('M')) {
      ++i_;
      d.kind = RuleDate::Kind::monthWeekDay;
      if (!number(d.a, 1, 12) || !expect('.') || !number(d.b, 1, 5) || !expect('.') || !number(d.c, 0, 6))
        return false;
    } else {
      d.kind = RuleDate::Kind::zeroBased;
      if (!number(d.a, 0, 365)) return false;
    }
    // Without "/time" the default of 7200 stays, a change at 02:00. Up to 167 hours of either sign
    // are taken, so the change may fall several days from the named date.
    if (at('/')) {
      ++i_;
      if (!hms(d.time, 167)) return false;
    }
    return true;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool expect(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool done() const { return i_ == s_.size(); }

 private:
  // Reads at most four digits, which keeps `v` small whatever the input. `out` is written only on
  // success.
  bool number(int& out, int min, int max) {
    std::size_t start = i_;
    long v = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < 4) v = v * 10 + (s_[i_++] - '0');
    if (i_ == start || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// Day of the year (0-based) a rule date falls on.
int ruleDayOfYear(const RuleDate& d, std::int64_t year) {
  bool leap = isLeapYear(year);
  switch (d.kind) {
    // Day 60 is March 1 in every year: index 59 in a common year, 60 in a leap year, where
    // February 29 comes before it.
    case RuleDate::Kind::julianNoLeap: return d.a - 1 + (leap && d.a >= 60 ? 1 : 0);
    // Index 365 exists only in leap years; in others it falls back to December 31.
    case RuleDate::Kind::zeroBased: return std::min(d.a, leap ? 365 : 364);
    case RuleDate::Kind::monthWeekDay: {
      std::int64_t first = daysFromCivil(year, d.a, 1);
      int firstWeekday = weekdayFromDays(first);  // 0 = Sunday
      // For M3.2.0 in 2024, March 1 is a Friday (5), so the first Sunday is 1 + (0 - 5 + 7) % 7 =
      // 3 and the second is the 10th.
      int day = 1 + (d.c - firstWeekday + 7) % 7 + (d.b - 1) * 7;
      // Week 5 may run past the month and is then stepped back: M10.5.0 in 2024 gives 34, which
      // becomes October 27.
      int length = daysInMonth(year, d.a);
      while (day > length) day -= 7;
      return static_cast<int>(daysFromCivil(year, d.a, day) - daysFromCivil(year, 1, 1));
    }
  }
  return 0;
}

// 19800 gives "GMT+0530". Both callers keep the offset within a day, so negating it cannot
// overflow and the hours fit two digits.
std::string fixedName(int offset) {
  if (offset == 0) return "GMT";
  int a = offset < 0 ? -offset : offset;
  char buf[16];
  std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

// "GMT+0300", "GMT-0530", "GMT+3": the names fixed() gives, read back.
std::optional<int> parseFixedName(std::string_view name) {
  if (name.size() < 5 || name.substr(0, 3) != "GMT" || (name[3] != '+' && name[3] != '-')) return std::nullopt;
  std::string_view digits = name.substr(4);
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int h = 0, m = 0;
  // One or two digits are hours, four are hours and minutes; three are refused because they could
  // be split either way.
  if (digits.size() <= 2) {
    h = std::atoi(std::string(digits).c_str());
  } else if (digits.size() == 4) {
    h = (digits[0] - '0') * 10 + (digits[1] - '0');
    m = (digits[2] - '0') * 10 + (digits[3] - '0');
  } else {
    return std::nullopt;
  }
  if (h > 24 || m > 59) return std::nullopt;
  int offset = h * 3600 + m * 60;
  // The hour test alone would let "GMT+2430" through; 24 hours is allowed only with zero minutes,
  // the same range as fixed().
  if (offset > 86400) return std::nullopt;
  return name[3] == '-' ? -offset : offset;
}

// An empty TZDIR counts as unset. The name goes into the path as it is, so validZoneName must have
// accepted it first.
std::optional<std::string> readZoneFile(std::string_view name) {
  const char* dir = std::getenv("TZDIR");
  std::string path = (dir && *dir) ? dir : "/usr/share/zoneinfo";
  path += '/';
  path += name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  // The last, short block makes read() fail but still leaves a byte count; without the gcount test
  // the tail would be lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxZoneFileSize) return std::nullopt;
  }
  return bytes;
}

std::shared_ptr<const TimeZone> makeFixed(std::string name, int offset, std::string abbreviation) {
  // A one-type zone written as TZif version 1, so every zone goes through one reader.
  std::string tzif = "TZif";
  tzif += '\0';
  tzif.append(15, '\0');
  auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) tzif += static_cast<char>((v >> shift) & 0xFF);
  };
  // The counts come in the order readHeader expects: no transitions, one type, and the
  // abbreviation with its closing zero byte.
  be32(0), be32(0), be32(0), be32(0), be32(1), be32(static_cast<std::uint32_t>(abbreviation.size() + 1));
  // The type record is the offset, a zero daylight flag and abbreviation index 0. A negative
  // offset goes out as its two's complement bits, which signed32 turns back.
  be32(static_cast<std::uint32_t>(offset));
  tzif += '\0';
  tzif += '\0';
  tzif += abbreviation;
  tzif += '\0';
  return TimeZone::fromTzif(std::move(name), tzif);
}

}  // namespace

// The yearly pattern that holds after the last transition. stdType and dstType are indices into
// the zone's types_, and the dates have meaning only when hasDst is set.
struct TimeZone::Rule {
  std::size_t stdType = 0, dstType = 0;
  bool hasDst = false;
  int stdOffset = 0, dstOffset = 0;
  RuleDate start, end;

  std::size_t typeAt(std::int64_t t) const {
    if (!hasDst) return stdType;
    std::int64_t year = civilFromDays(floorDiv(t + stdOffset, 86400)).year;
    // Each change is given in the local time in force just before it, so the start uses the
    // standard offset and the end the daylight one. For "EST5EDT,M3.2.0,M11.1.0" in 2024 they are
    // March 10, 07:00 UTC and November 3, 06:00 UTC.
    std::int64_t startAt = (daysFromCivil(year, 1, 1) + ruleDayOfYear(start, year)) * 86400 + start.time - stdOffset;
    std::int64_t endAt = (daysFromCivil(year, 1, 1) + ruleDayOfYear(end, year)) * 86400 + end.time - dstOffset;
    // When the start falls later in the year than the end, as south of the equator, daylight time
    // spans the new year, so the test is for being outside the standard stretch.
    bool dst = startAt < endAt ? (t >= startAt && t < endAt) : !(t >= endAt && t < startAt);
    return dst ? dstType : stdType;
  }
};

TimeZone::TimeZone(PassKey) {}
TimeZone::~TimeZone() = default;

// Returns null for data that are cut short or inconsistent. A POSIX rule that cannot be read is
// only left out, and the zone then keeps its last transition's period for good.
std::shared_ptr<const TimeZone> TimeZone::fromTzif(std::string name, std::string_view bytes) {
  ByteReader r(bytes);
  char version = 0;
  Counts c{};
  if (!readHeader(r, version, c)) return nullptr;
  bool wide = version >= '2';
  if (wide) {
    // Skip the 32-bit block; the 64-bit one after it says the same with a wider range.
    std::size_t v1 = std::size_t{c.time} * 5 + std::size_t{c.type} * 6 + c.chars + std::size_t{c.leap} * 8 + c.isstd + c.isut;
    // Sizes per entry in the 32-bit block: a transition has 4 bytes of time and 1 of index, a type
    // 4 + 1 + 1, a leap second 4 + 4. The second header then replaces the counts in `c`.
    r.take(v1);
    char again = 0;
    if (!readHeader(r, again, c)) return nullptr;
  }
  std::size_t timeSize = wide ? 8 : 4;

  auto zone = std::make_shared<TimeZone>(PassKey{});
  zone->name_ = std::move(name);
  std::vector<std::int64_t> times(c.time);
  for (auto& t : times) t = wide ? r.signed64() : r.signed32();
  std::vector<std::uint8_t> indices(c.time);
  for (auto& i : indices) i = static_cast<std::uint8_t>(r.bigEndian(1));
  struct RawType {
    std::int64_t offset;
    bool dst;
    std::uint32_t abbr;
  };
  std::vector<RawType> raw(c.type);
  for (auto& t : raw) {
    t.offset = r.signed32();
    t.dst = r.bigEndian(1) != 0;
    t.abbr = static_cast<std::uint32_t>(r.bigEndian(1));
  }
  std::string_view chars = r.take(c.chars);
  r.take(std::size_t{c.leap} * (timeSize + 4) + c.isstd + c.isut);
  // The reads above may have yielded zeros past the end; nothing taken from them is used before
  // this test.
  if (!r.ok()) return nullptr;

  // Distinct types only, so knownPeriods() lists each period once.
  auto addType = [&](Period p) -> std::size_t {
    for (std::size_t i = 0; i < zone->types_.size(); ++i) {
      const Period& q = zone->types_[i];
      if (q.offset == p.offset && q.daylightSaving == p.daylightSaving && q.abbreviation == p.abbreviation) return i;
    }
    zone->types_.push_back(std::move(p));
    return zone->types_.size() - 1;
  };
  std::vector<std::size_t> typeMap(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawType& t = raw[i];
    // 93600 seconds is 26 hours, the bound instantOfLocal relies on.
    if (t.abbr >= chars.size() || t.offset < -93600 || t.offset > 93600) return nullptr;
    std::string_view abbr = chars.substr(t.abbr);
    abbr = abbr.substr(0, abbr.find('\0'));
    typeMap[i] = addType(Period{static_cast<int>(t.offset), t.dst, std::string(abbr)});
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (indices[i] >= raw.size()) return nullptr;
    // Times must rise strictly, or the binary search in typeAtSecond would give meaningless
    // answers.
    if (i > 0 && times[i] <= times[i - 1]) return nullptr;
  }
  zone->transitions_ = std::move(times);
  zone->transitionTypes_.reserve(indices.size());
  // Indices are translated because equal types were merged. There are at most 256 raw types, so a
  // merged index still fits in a byte.
  for (auto i : indices) zone->transitionTypes_.push_back(static_cast<std::uint8_t>(typeMap[i]));
  // The file's type 0, which rules the times before the first transition, is the first
  // one added and so stays at index 0.

  if (wide) {
    std::string_view rest = r.rest();
    // The rule text stands between two newlines after the 64-bit block. With no closing newline
    // the text counts as empty and no rule is set.
    if (rest.size() >= 2 && rest[0] == '\n') {
      std::size_t end = rest.find('\n', 1);
      std::string_view text = end == std::string_view::npos ? std::string_view{} : rest.substr(1, end - 1);
      RuleParser p(text);
      auto rule = std::make_unique<Rule>();
      std::string stdName, dstName;
      int stdWest = 0, dstWest = 0;
      bool good = !text.empty() && p.name(stdName) && p.hms(stdWest, 24);
      if (good && !p.done()) {
        rule->hasDst = p.name(dstName);
        // With no offset of its own, daylight time is one hour ahead of standard: "EST5EDT" gives
        // 18000 - 3600 = 14400 seconds west.
        dstWest = stdWest - 3600;
        if (rule->hasDst && !p.at(',')) good = p.hms(dstWest, 24);
        good = good && rule->hasDst && p.expect(',') && p.date(rule->start) && p.expect(',') && p.date(rule->end);
      }
      if (good && p.done()) {
        // POSIX offsets count hours west of UTC; ours count seconds east.
        rule->stdOffset = -stdWest;
        rule->dstOffset = -dstWest;
        rule->stdType = addType(Period{rule->stdOffset, false, stdName});
        if (rule->hasDst) rule->dstType = addType(Period{rule->dstOffset, true, dstName});
        if (zone->types_.size() <= 250) zone->rule_ = std::move(rule);
      }
    }
  }
  return zone;
}

std::shared_ptr<const TimeZone> TimeZone::utc() {
  static const std::shared_ptr<const TimeZone> zone = makeFixed("UTC", 0, "UTC");
  return zone;
}

std::shared_ptr<const TimeZone> TimeZone::fixed(int offsetSeconds) {
  if (offsetSeconds < -86400 || offsetSeconds > 86400) return nullptr;
  std::string name = fixedName(offsetSeconds);
  return makeFixed(name, offsetSeconds, name);
}

// The lock is not held while the data are read, so a slow disk does not block lookups of cached
// zones. Names that fail are not cached, so each new call tries them again.
std::shared_ptr<const TimeZone> TimeZone::named(std::string_view name) {
  if (name == "UTC") return utc();
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const TimeZone>> cache;
  std::string key(name);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  std::shared_ptr<const TimeZone> zone;
  if (auto offset = parseFixedName(name)) {
    zone = makeFixed(key, *offset, fixedName(*offset));
  } else if (validZoneName(name)) {
    if (auto bytes = readZoneFile(name)) zone = fromTzif(key, *bytes);
    // "GMT" has no sign, so parseFixedName refuses it and the zone directory is tried first; this
    // keeps the name usable where no such data can be loaded.
    if (!zone && name == "GMT") zone = makeFixed(key, 0, "GMT");
  }
  if (!zone) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  return cache.emplace(key, zone).first->second;  // a racing loader's copy wins; same data
}

std::int64_t TimeZone::toSecond(double date) {
  if (std::isnan(date)) return 0;
  // floor, not truncation, so that -0.5 belongs to second -1. The clamps come before the cast
  // because converting a double outside the int64 range is undefined.
  double f = std::floor(date);
  if (f >= static_cast<double>(kMaxSecond)) return kMaxSecond;
  if (f <= -static_cast<double>(kMaxSecond)) return -kMaxSecond;
  return static_cast<std::int64_t>(f);
}

// Index 0 holds before the first transition. From the last transition on the rule decides if there
// is one; otherwise the last type stays in force.
std::size_t TimeZone::typeAtSecond(std::int64_t t) const {
  if (transitions_.empty()) return rule_ ? rule_->typeAt(t) : 0;
  if (t < transitions_.front()) return 0;
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  std::size_t i = static_cast<std::size_t>(it - transitions_.begin()) - 1;
  if (i + 1 == transitions_.size() && rule_) return rule_->typeAt(t);
  return transitionTypes_[i];
}

const TimeZone::Period& TimeZone::periodAt(double date) const { return types_[typeAtSecond(toSecond(date))]; }

int TimeZone::offsetAt(double date) const { return types_[typeAtSecond(toSecond(date))].offset; }

double TimeZone::instantOfLocal(double local) const {
  std::int64_t l = toSecond(local);
  auto offsetAtSecond = [&](std::int64_t t) { return types_[typeAtSecond(t)].offset; };
  // Offsets lie within 26 hours of zero, so the instant lies within 26 hours of `local`:
  // the offsets in force 30 hours either side are the ones before and after any change.
  int before = offsetAtSecond(l - 108000);
  int after = offsetAtSecond(l + 108000);
  // The last two candidates catch an offset that is in force only close to `local`, which the
  // probes 30 hours away can miss.
  int candidates[] = {before, after, offsetAtSecond(l - before), offsetAtSecond(l - after)};
  std::optional<int> best;
  for (int o : candidates) {
    // An offset counts only if it is in force at the instant it leads to. When clocks go back,
    // 01:30 in New York on 2024-11-03 fits both -14400 and -18000, and the larger picks 05:30 UTC.
    if (offsetAtSecond(l - o) == o && (!best || o > *best)) best = o;  // larger offset: earlier instant
  }
  // In the gap when clocks go forward no candidate fits, and the earlier offset is used: 02:30 on
  // 2024-03-10 becomes 07:30 UTC, shown as 03:30. Subtracting from `local` rather than `l` keeps
  // the fraction of a second.
  return local - static_cast<double>(best ? *best : before);
}

}  // namespace platform
