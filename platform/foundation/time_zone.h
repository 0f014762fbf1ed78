#pragma once
// Time zones from the system's tz database (/usr/share/zoneinfo, or $TZDIR), read by our
// own TZif reader so that lookups need no process-wide TZ setting and are safe from any
// thread. A zone is an immutable value shared by everyone who asks for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TimeZone {
 public:
  // The zone of an IANA name ("Europe/Moscow", "America/New_York", "UTC"). Loaded once
  // per process and then shared. Null when the name is malformed (a path outside the
  // database, a relative component) or no readable zone file of that name exists. "UTC"
  // and "GMT" work even without a database. Any thread.
  static std::shared_ptr<const TimeZone> named(std::string_view name);
  // UTC (offset 0, abbreviation "UTC"). Never null.
  static std::shared_ptr<const TimeZone> utc();
  // A zone at a fixed offset east of UTC (seconds, at most 24 hours either way), named
  // "GMT+0300"-style. Null when the offset is out of range.
  static std::shared_ptr<const TimeZone> fixed(int offsetSeconds);

  const std::string& name() const { return name_; }

  // What holds at one instant (seconds since 1970, UTC).
  struct Period {
    int offset = 0;  // seconds east of UTC
    bool daylightSaving = false;
    std::string abbreviation;  // as the database writes it: "EST", "MSK", "+03"
  };
  const Period& periodAt(double date) const;
  int offsetAt(double date) const;

  // The instant at which the clocks of this zone show `local` (a wall-clock time counted
  // in seconds from 1970-01-01 00:00, as if it were UTC). A time shown twice (clocks set
  // back) gives the earlier instant; a time skipped (clocks set forward) is read with the
  // offset in force before the change, so it lands as far after the change as it lies
  // after the skipped hour's start (02:30 in a 02:00-03:00 gap gives 03:30).
  double instantOfLocal(double local) const;

  // Every distinct (offset, daylight saving, abbreviation) the zone has used or will use,
  // for reading zone abbreviations back.
  const std::vector<Period>& knownPeriods() const { return types_; }

 private:
  struct PassKey {
    explicit PassKey() = default;
  };

 public:
  explicit TimeZone(PassKey);  // only this class makes zones; see named()
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

  // Reads TZif data (the zone file format, versions 1 to 4). Null when malformed.
  static std::shared_ptr<const TimeZone> fromTzif(std::string name, std::string_view bytes);

 private:
  struct Rule;  // the POSIX TZ rule that carries the zone past its last transition

  static std::int64_t toSecond(double date);
  std::size_t typeAtSecond(std::int64_t second) const;

  std::string name_;
  std::vector<Period> types_;
  std::vector<std::int64_t> transitions_;      // ascending instants
  std::vector<std::uint8_t> transitionTypes_;  // index into types_ from each transition on
  std::unique_ptr<const Rule> rule_;
};

}  // namespace platform
