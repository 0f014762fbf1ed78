/*
 * Checks the pause sequence with a fixed jitter, where exact values can be expected, and with the
 * system's random source, where only the range and the spread can.
 */
#include "sdk/net/startup_backoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sdk {
namespace {

TEST(StartupBackoffTest, DoublesFromTwoToSixtyFourSecondsStretchedByJitterAndStartsAgainAfterReset) {
  double jitter = 0;
  // Captured by reference, so later assignments to jitter steer the same object.
  StartupBackoff backoff([&jitter] { return jitter; });
  std::vector<double> pauses;
  for (int i = 0; i < 8; ++i) pauses.push_back(backoff.nextDelay());
  EXPECT_EQ(pauses, (std::vector<double>{2, 4, 8, 16, 32, 64, 64, 64}));
  EXPECT_EQ(backoff.repeats(), 8u);

  backoff.reset();
  jitter = 0.5;
  // 2 * (1 + 0.25 * 0.5) = 2.25.
  EXPECT_DOUBLE_EQ(backoff.nextDelay(), 2.25);
  // Out-of-range values from a source stay within the stretch.
  for (double odd : {-3.0, 1.0, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
    // This is the second repeat, with a base of 4 s. -3 and NaN count as 0 and give 4; 1 and 7 are
    // clamped just below 1, which may round up to 5, so the upper bound is inclusive.
    jitter = odd;
    const double pause = backoff.nextDelay();
    EXPECT_GE(pause, 4.0) << odd;
    EXPECT_LE(pause, 5.0) << odd;
    backoff.reset();
    backoff.nextDelay();
  }
}

TEST(StartupBackoffTest, TheSystemSourceSpreadsThePauseWithinAQuarter) {
  StartupBackoff backoff;
  double low = 10, high = 0;
  for (int i = 0; i < 200; ++i) {
    // Keeps the base at 2 s, so only jitter can vary the pause.
    backoff.reset();
    const double pause = backoff.nextDelay();
    low = std::min(low, pause);
    high = std::max(high, pause);
  }
  EXPECT_GE(low, 2.0);
  EXPECT_LT(high, 2.5);
  EXPECT_GT(high - low, 0.1) << "devices do not all wait the same";
}

TEST(StartupBackoffTest, LogsEveryRepeatWhileThePauseGrowsThenOneInEight) {
  StartupBackoff backoff([] { return 0.0; });
  std::vector<unsigned> logged;
  for (unsigned i = 1; i <= 30; ++i) {
    backoff.nextDelay();
    if (backoff.logsThisRepeat()) logged.push_back(i);
  }
  EXPECT_EQ(logged, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 14, 22, 30}));
}

}  // namespace
}  // namespace sdk
