/*
 * Implements the clock readings, with virtual wall time derived from monotonic time plus one
 * stored base.
 */
#include "platform/foundation/clock.h"

#include <chrono>

namespace platform {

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
  // Stores the wall time at monotonic zero: setting 1000 at 1.5 s stores 998.5, so 3.5 s reads
  // 1002.
  wallAtZero_.store(secondsSince1970 - now(), std::memory_order_release);
}

void VirtualClock::advance(double seconds) {
  advanceTo(nowNanoseconds() + secondsToNanoseconds(seconds));
}

}  // namespace platform
