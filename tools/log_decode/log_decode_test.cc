// log_decode against day files the SDK wrote in the test.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/log_test_fixture.h"
#include "sdk/log/logger.h"
#include "tests/support/test_bundle.h"

namespace {

using platform::Json;

// Runs the log_decode binary as a child process and holds its standard output and exit code
// against what the SDK's own file destination returns for the same day files. The fixture logs
// under a virtual clock, flushes, and writes the test string table to a file, because the child
// shares nothing with the test but the disk. Expected text mostly comes from the live destination,
// with a few literal lines to pin the format. The codes expected are 0 for decoded output, 1 for a
// missing day, file or folder, and 2 for unusable arguments or string table.
constexpr double kNewYear = 1767225600.0;  // 2026-01-01 00:00 UTC
constexpr double kDay = 86400;

struct RunResult {
  // Stays -1 when no pipe could be made, a value that none of the expected exit codes equals.
  int status = -1;
  std::string out;
};

// Runs the tool with `args`, its standard output captured, its standard error dropped.
RunResult runTool(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  std::vector<std::string> argvStrings{LOG_DECODE_PATH};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvStrings, so that vector must be complete before this loop and
  // must not change until execv has run.
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  RunResult result;
  char buffer[4096];
  // Reading to end of file comes before waitpid: a child with more output than the pipe holds
  // would block on writing while the parent waited for it. The loop can end only because the
  // parent has closed its own write end.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and gives -1; a failed execv shows up as 127.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class LogDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strings_ = env_.test().root() / "strings.json";
    testing_support::writeTestFile(strings_, sdk::testing::logTestStrings().dump());
    sdk::Logger::configureLogging();
    // Two days of lines, and a third day written later.
    for (int day = 0; day < 2; ++day) {
      // Day 0 gives 1767225630 (2026-01-01 00:00:30) and day 1 gives 1767312030 (2026-01-02
      // 00:00:30), so the lines fall into two day files.
      env_.env().virtualClock()->setWallTime(kNewYear + day * kDay + 30);
      // The non-ASCII text checks that multi-byte characters survive the round trip. The line
      // number 10 + day tells the days apart: step():10, then step():11.
      sdk::Logger::log(7, __FILE__, "step(int)", 10 + day, nullptr, "day %d: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", day);
      sdk::Logger::log(15, __FILE__, "core", 20 + day, nullptr, "second line");
    }
    // The child reads the files from disk, so buffered lines must be out before any test starts
    // it.
    sdk::Logger::flushAll();
    file_ = env_.logger().fileDestination();
    dir_ = file_->logDirectory();
  }

  sdk::testing::LogTestEnvironment env_;
  std::filesystem::path strings_;
  std::filesystem::path dir_;
  std::shared_ptr<sdk::FileLogDestination> file_;
};

TEST_F(LogDecodeTest, AllDaysAsTheSdkReadsThem) {
  RunResult r = runTool({"--dir", dir_.string(), "--strings", strings_.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, file_->allFilesText());
  // A literal line as well, since two empty results would pass the comparison above.
  EXPECT_NE(r.out.find("I 2026-01-02 00:00:30.000 step():11 day 1: \xD0\x9F"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("== 2026-01-01.log =="), std::string::npos);
}

TEST_F(LogDecodeTest, OneDayByDateOrFileName) {
  // A single day prints without the "== 2026-01-01.log ==" heading that the listing of all days
  // has.
  const std::string expected =
      "I 2026-01-01 00:00:30.000 step():10 day 0: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"
      "D 2026-01-01 00:00:30.000 core():20 second line\n";
  for (std::string day : {"2026-01-01", "2026-01-01.log"}) {
    RunResult r = runTool({"--dir", dir_.string(), "--strings", strings_.string(), "--day", day});
    EXPECT_EQ(r.status, 0) << day;
    EXPECT_EQ(r.out, expected) << day;
  }
  // A well-formed date without a file gives 1, while text that is no date gives 2.
  EXPECT_EQ(runTool({"--dir", dir_.string(), "--strings", strings_.string(), "--day", "2026-01-05"}).status, 1);
  EXPECT_EQ(runTool({"--dir", dir_.string(), "--strings", strings_.string(), "--day", "someday"}).status, 2);
}

TEST_F(LogDecodeTest, RawAndSingleFiles) {
  RunResult raw = runTool({"--dir", dir_.string(), "--strings", strings_.string(), "--raw"});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.out, file_->allFilesRaw());
  // Raw output keeps the stored form, in which the message is not readable.
  EXPECT_EQ(raw.out.find("second line"), std::string::npos);

  auto first = file_->fileUrlForDate(kNewYear);
  RunResult one = runTool({"--strings", strings_.string(), first.string()});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, file_->readFile(first));
  RunResult oneRaw = runTool({"--strings", strings_.string(), "--raw", first.string()});
  // If the test itself cannot read the file, "?" keeps empty tool output from counting as a match.
  EXPECT_EQ(oneRaw.out, platform::readFile(first).value_or("?"));
  EXPECT_EQ(runTool({"--strings", strings_.string(), (dir_ / "missing.log").string()}).status, 1);
}

TEST_F(LogDecodeTest, AGivenFileNeedsNoBundleOrStringTable) {
  // Support gets a day file by itself: an app folder with no bundle in it decodes it.
  auto noBundle = env_.test().root() / "no-bundle";
  std::filesystem::create_directories(noBundle);
  auto first = file_->fileUrlForDate(kNewYear);
  RunResult one = runTool({"--app", noBundle.string(), first.string()});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, file_->readFile(first));
  EXPECT_NE(one.out.find("second line"), std::string::npos);
  RunResult raw = runTool({"--app", noBundle.string(), "--raw", first.string()});
  EXPECT_EQ(raw.out, platform::readFile(first).value_or("?"));
  EXPECT_EQ(runTool({"--app", noBundle.string(), (dir_ / "missing.log").string()}).status, 1);
  // Listing days still needs the string table's formats.
  EXPECT_EQ(runTool({"--app", noBundle.string(), "--dir", dir_.string()}).status, 2);
}

TEST_F(LogDecodeTest, TheContainerOptionFindsTheCachesFolder) {
  RunResult r = runTool({"--container", env_.env().containerDir().string(), "--strings", strings_.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, file_->allFilesText());
}

TEST_F(LogDecodeTest, BadInvocations) {
  EXPECT_EQ(runTool({"--bogus"}).status, 2);
  EXPECT_EQ(runTool({"--dir"}).status, 2);
  EXPECT_EQ(runTool({"--dir", "a", "--container", "b"}).status, 2);
  auto broken = env_.test().root() / "broken.json";
  testing_support::writeTestFile(broken, "not json at all");
  // The folder is valid here, so the 2 comes from the string table; the next check swaps the two
  // and expects 1.
  EXPECT_EQ(runTool({"--dir", dir_.string(), "--strings", broken.string()}).status, 2);
  EXPECT_EQ(runTool({"--dir", (env_.test().root() / "none").string(), "--strings", strings_.string()}).status, 1);
}

TEST(LogDecodeBundle, ReadsWithTheBuiltBundlesTexts) {
  auto app = testing_support::builtAppDir();
  auto files = testing_support::builtBundleFiles();
  if (!app || !files || !files->strings) GTEST_SKIP() << "no bundle in this build";
  testing_support::TestEnvironment t;
  // The table is set before anything is logged, so the lines are written with the same texts the
  // tool loads through --app.
  t.env().shared<sdk::Logger>().useStringTable(*files->strings);
  sdk::Logger::configureLogging();
  sdk::Logger::log(7, __FILE__, "withBundle", 1, nullptr, "bundle texts %@", "ok");
  sdk::Logger::flushAll();
  auto file = t.env().shared<sdk::Logger>().fileDestination();
  RunResult r = runTool({"--dir", file->logDirectory().string(), "--app", app->string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, file->allFilesText());
  EXPECT_NE(r.out.find("bundle texts ok"), std::string::npos);
}

}  // namespace
