#pragma once
// Where the run loop reads time from: the real clocks in the product, a virtual clock in
// tests whose time moves only when the run loop advances it.

#include <atomic>
#include <cstdint>

namespace platform {

// Converts a span in seconds to nanoseconds for scheduling: negative and NaN spans become
// 0, spans too long to represent (infinity included) become about 146 years.
inline std::int64_t secondsToNanoseconds(double seconds) {
  // About 146 years: far enough to mean "never", small enough that adding it to any
  // clock reading cannot overflow.
  constexpr std::int64_t kLongest = std::int64_t{1} << 62;
  if (!(seconds > 0)) return 0;  // also NaN
  if (seconds >= static_cast<double>(kLongest) / 1e9) return kLongest;
  return static_cast<std::int64_t>(seconds * 1e9 + 0.5);  // rounds to the nearest
}

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time in nanoseconds from an arbitrary origin; never goes back. Any thread.
  virtual std::int64_t nowNanoseconds() const = 0;
  // Seconds since 1970-01-01T00:00:00Z; may jump when the wall clock is set. Any thread.
  virtual double wallTime() const = 0;
  // True when time moves only on request (tests).
  virtual bool isVirtual() const = 0;

  // Monotonic time in seconds.
  double now() const { return static_cast<double>(nowNanoseconds()) / 1e9; }
};

// The system's steady clock and wall clock.
class RealClock final : public Clock {
 public:
  std::int64_t nowNanoseconds() const override;
  double wallTime() const override;
  bool isVirtual() const override { return false; }
};

// Test time: monotonic time starts at 0 and the wall clock at 2026-01-01T00:00:00Z, and
// both move forward together only when told (normally by RunLoop::advance, which also
// fires the timers that fall due). Reading is safe from any thread; moving it is meant
// for the loop's thread.
class VirtualClock final : public Clock {
 public:
  static constexpr double kDefaultWallTime = 1767225600.0;  // 2026-01-01T00:00:00Z

  VirtualClock() = default;

  std::int64_t nowNanoseconds() const override { return now_.load(std::memory_order_acquire); }
  double wallTime() const override;
  bool isVirtual() const override { return true; }

  // Sets the wall clock (seconds since 1970); monotonic time is not affected, and later
  // advances move the wall clock on from the new value.
  void setWallTime(double secondsSince1970);
  // Moves time forward by a span (negative spans are ignored). Timers are not fired here:
  // they fire on the loop's next turn. Prefer RunLoop::advance.
  void advance(double seconds);
  // Moves monotonic time to `nanoseconds` if that is later than now; never moves back.
  // One thread moves the clock (the loop's), so a plain store keeps it monotonic; other
  // threads only read it.
  void advanceTo(std::int64_t nanoseconds) {
    if (nanoseconds > now_.load(std::memory_order_relaxed)) now_.store(nanoseconds, std::memory_order_release);
  }

 private:
  std::atomic<std::int64_t> now_{0};
  std::atomic<double> wallAtZero_{kDefaultWallTime};
};

}  // namespace platform
