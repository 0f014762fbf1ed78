/*
 * Checks that virtual time moves only forward and on request, that the real clocks give plausible
 * readings, and how spans in seconds become nanoseconds.
 */
#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

TEST(VirtualClockTest, StartsAtAFixedWallTimeAndMovesOnlyWhenTold) {
  VirtualClock clock;
  EXPECT_TRUE(clock.isVirtual());
  EXPECT_EQ(clock.now(), 0);
  EXPECT_EQ(clock.wallTime(), 1767225600.0);
  clock.advance(1.5);
  clock.advance(-3);  // ignored
  // Exact comparison works because 1.5 and 3.5 have exact binary forms.
  EXPECT_EQ(clock.now(), 1.5);
  EXPECT_EQ(clock.wallTime(), 1767225601.5);
  clock.setWallTime(1000);
  clock.advance(2);
  EXPECT_EQ(clock.wallTime(), 1002);
  EXPECT_EQ(clock.now(), 3.5);
  clock.advanceTo(1);  // never back
  EXPECT_EQ(clock.now(), 3.5);
}

TEST(RealClockTest, ReadsTheSystemClocks) {
  RealClock clock;
  EXPECT_FALSE(clock.isVirtual());
  double a = clock.now(), b = clock.now();
  EXPECT_LE(a, b);
  // 1.6e9 seconds falls in September 2020, a lower bound for a sanely set clock.
  EXPECT_GT(clock.wallTime(), 1.6e9);
}

TEST(SecondsToNanosecondsTest, RoundsAndClampsOddSpans) {
  EXPECT_EQ(secondsToNanoseconds(1.999), 1'999'000'000);
  EXPECT_EQ(secondsToNanoseconds(0.001), 1'000'000);
  // A tenth of a nanosecond plus the rounding half is 0.6, which truncates to 0.
  EXPECT_EQ(secondsToNanoseconds(1e-10), 0);
  EXPECT_EQ(secondsToNanoseconds(-1), 0);
  EXPECT_EQ(secondsToNanoseconds(std::nan("")), 0);
  EXPECT_EQ(secondsToNanoseconds(std::numeric_limits<double>::infinity()), std::int64_t{1} << 62);
}

}  // namespace
}  // namespace platform
