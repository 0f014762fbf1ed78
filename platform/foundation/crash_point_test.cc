/*
 * Covers the parser with a table of good and bad values, then the kill itself in child processes.
 * The kill needs death tests because a successful one ends the process, and because the variable
 * is read only once per process.
 */
#include "platform/foundation/crash_point.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

TEST(CrashPoint, TheVariableNamesAPointItsHitAndItsDelay) {
  // At 200 characters it exceeds the 128-byte name buffer; the table keeps only a pointer to its
  // text.
  static const std::string tooLong(200, 'x');
  struct Case {
    const char* text;
    bool valid;
    const char* name;
    long hit;
    long delayMs;
  };
  const Case cases[] = {
      {"verify.sent", true, "verify.sent", 1, -1},
      {"verify.sent@3", true, "verify.sent", 3, -1},
      {"verify.sent@2+1500", true, "verify.sent", 2, 1500},
      {"pay.start@1+0", true, "pay.start", 1, 0},
      {"", false, "", 1, -1},
      {"@2", false, "", 1, -1},
      {"a@0", false, "", 0, -1},
      {"a@", false, "", 1, -1},
      {"a@x", false, "", 1, -1},
      {"a@2+", false, "", 2, -1},
      {"a@2+-5", false, "", 2, -1},
      {"a@2 ", false, "", 2, -1},
      {"a@2+10ms", false, "", 2, 10},
      {tooLong.c_str(), false, "", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CrashPointSpec spec = parseCrashPointSpec(c.text);
    EXPECT_EQ(spec.valid, c.valid);
    // For refused values only the flag is compared, so the other columns of those rows have no
    // effect.
    if (c.valid) {
      EXPECT_STREQ(spec.name, c.name);
      EXPECT_EQ(spec.hit, c.hit);
      EXPECT_EQ(spec.delayMs, c.delayMs);
    }
  }
}

// The death test's child runs in a fresh process, so the variable set there is the one
// read at its first point.
TEST(CrashPointDeathTest, AnArmedPointKillsTheProcessAtItsNthHitAndNoOtherPointDoes) {
  // This style runs the test binary anew for the child, which therefore starts with the variable
  // unread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The calls to test.other must not count: the third test.point kills before exit(0) is reached.
  EXPECT_EXIT(
      {
        ::setenv("GS_CRASH_POINT", "test.point@3", 1);
        crashPoint("test.other");
        crashPoint("test.point");
        crashPoint("test.point");
        crashPoint("test.other");
        crashPoint("test.point");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "crash point test.point reached");
  // Two hits fall short of three, so the child exits normally.
  EXPECT_EXIT(
      {
        ::setenv("GS_CRASH_POINT", "test.point@3", 1);
        crashPoint("test.point");
        crashPoint("test.point");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
