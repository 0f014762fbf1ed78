#include "platform/foundation/clock.h"

#include <chrono>

namespace platform {

std::int64_t secondsToNanoseconds(double seconds) {
  // About 146 years: far enough to mean "never", small enough that adding it to any
  // clock reading cannot overflow.
  constexpr std::int64_t kLongest = std::int64_t{1} << 62;
  if (!(seconds > 0)) return 0;  // also NaN
  if (seconds >= static_cast<double>(kLongest) / 1e9) return kLongest;
  return static_cast<std::int64_t>(seconds * 1e9 + 0.5);  // rounds to the nearest
}

std::int64_t RealClock::nowNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double RealClock::wallTime() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double VirtualClock::wallTime() const {
  return wallAtZero_.load(std::memory_order_acquire) + now();
}

void VirtualClock::setWallTime(double secondsSince1970) {
  wallAtZero_.store(secondsSince1970 - now(), std::memory_order_release);
}

void VirtualClock::advance(double seconds) {
  advanceTo(nowNanoseconds() + secondsToNanoseconds(seconds));
}

void VirtualClock::advanceTo(std::int64_t nanoseconds) {
  std::int64_t current = now_.load(std::memory_order_relaxed);
  while (nanoseconds > current &&
         !now_.compare_exchange_weak(current, nanoseconds, std::memory_order_acq_rel)) {
  }
}

}  // namespace platform
