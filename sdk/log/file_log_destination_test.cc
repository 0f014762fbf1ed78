/*
 * Exercises the day-file destination by writing lines and reading them back, both as stored bytes
 * and in readable form. Lines reach a file by two roads: appendLine called directly, or records
 * logged through Logger, which the destination writes later on its own queue. On the second road a
 * test has to flush before it looks at the file. Time comes from the environment's settable clock,
 * so day names and line timestamps are exact. Where a test needs several records in one batch, it
 * parks a task on the queue, logs, and then releases it.
 */
#include "sdk/log/file_log_destination.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_attributes.h"
#include "platform/foundation/file_coordinator.h"
#include "platform/foundation/serial_queue.h"
#include "sdk/log/log_test_fixture.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/test_bundle.h"

namespace sdk {
namespace {

using platform::Json;

constexpr double kNewYear = 1767225600.0;  // 2026-01-01 00:00 UTC
constexpr double kDay = 86400;

// Counts newlines, so a last line without one is not counted. Comparing the result with
// splitLines, which does return such a tail, also tells whether a file ends cleanly.
std::size_t countLines(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// Splits without keeping the newlines. A final newline adds no empty element, but an empty line in
// between does: "a\n\n" gives "a" and "". A tail without a newline is returned as the last
// element.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // Without this break, npos + 1 wraps to 0, nothing would be removed and the loop would never
    // end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

class FileLogDestinationTest : public ::testing::Test {
 protected:
  // The destination is not added to the logger here: direct calls work at once, while a test that
  // uses Logger::log must add it first. Each one made in the same test uses the same folder and so
  // the same day files, which is why tests that make several in a loop delete the file first.
  std::shared_ptr<FileLogDestination> makeDestination(bool encode = true) {
    auto d = std::make_shared<FileLogDestination>(env_.env(), env_.logger().texts());
    d->setMinLevel(0);
    d->setEncodeLines(encode);
    return d;
  }
  // Sets the time that later records are stamped with. It may also go backwards, which the
  // midnight test relies on.
  void setWallTime(double t) { env_.env().virtualClock()->setWallTime(t); }
  testing::LogTestEnvironment env_;
};

// Equal texts must not give equal stored lines, since each line carries its own key in front. For
// "same text" that is 16 + 9 = 25 bytes, or 36 Base64 characters.
TEST_F(FileLogDestinationTest, IdenticalLinesGetTheirOwnKeys) {
  auto d = makeDestination();
  auto file = d->fileUrlForDate(kNewYear);
  EXPECT_EQ(file.filename(), "2026-01-01.log");
  ASSERT_TRUE(d->appendLine("same text", file));
  ASSERT_TRUE(d->appendLine("same text", file));
  auto raw = splitLines(platform::readFile(file).value_or(""));
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_NE(raw[0], raw[1]);
  for (const auto& line : raw) {
    auto bytes = platform::base64Decode(line);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 16u + 9u);  // key + text
  }
  EXPECT_EQ(d->readFile(file), "same text\nsame text\n");
  // The day files are the app's own: nobody else on the device reads them.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// With encoding off the stored and the readable form are the same, except that bytes that are not
// UTF-8 are replaced before storing: the single byte FF becomes the three bytes EF BF BD.
TEST_F(FileLogDestinationTest, PlainLinesAreStoredAsTheyAre) {
  auto d = makeDestination(/*encode=*/false);
  auto file = d->fileUrlForDate(kNewYear);
  ASSERT_TRUE(d->appendLine("plain \xD0\x96", file));
  ASSERT_TRUE(d->appendLine("bad \xFF byte", file));  // stored with U+FFFD in its place
  EXPECT_EQ(platform::readFile(file).value_or(""), "plain \xD0\x96\nbad \xEF\xBF\xBD byte\n");
  EXPECT_EQ(d->readFile(file), "plain \xD0\x96\nbad \xEF\xBF\xBD byte\n");
  EXPECT_FALSE(d->appendLine("no file", {}));
  EXPECT_EQ(d->readFile(d->logDirectory() / "missing.log"), "");
}

// One bad line must cost only itself. The good lines stand first and last, so the test also fails
// if reading stops at the first damaged line.
TEST_F(FileLogDestinationTest, DamagedLinesAreSkippedAndTheRestRead) {
  auto d = makeDestination();
  auto file = d->fileUrlForDate(kNewYear);
  ASSERT_TRUE(d->appendLine("first", file));
  std::string good = splitLines(platform::readFile(file).value_or("")).at(0);
  // A key of zeros leaves the bytes as they are: handy for building damaged lines.
  auto encoded = [](std::string_view plain) {
    std::string bytes(16, '\0');
    bytes += plain;
    return platform::base64Encode(bytes);
  };
  // Each entry breaks a different decoding rule. "first" is stored as 16 + 5 = 21 bytes, exactly
  // 28 characters with no padding, so cutting one leaves 27. In "QR==" the R is 17, binary 010001,
  // and its low four bits belong to no byte, so a strict decoder refuses it.
  std::string damaged[] = {
      good.substr(0, good.size() - 1),             // length not a multiple of 4
      good.substr(0, 4) + "*" + good.substr(5),    // a character outside the alphabet
      "QQ==" + good,                               // padding in the middle
      "QR==",                                      // padding bits not zero
      good + " ",                                  // white space
      good + "\r",                                 // a carriage return
      platform::base64Encode(std::string("short")),  // shorter than a key
      encoded("\xFF\xFE not text"),                // not UTF-8 once unscrambled
      "\xC3\x28 raw bytes",                        // not even UTF-8 in the file
  };
  std::string content = platform::readFile(file).value_or("");
  for (const auto& line : damaged) content += line + "\n";
  content += encoded("last") + "\n";
  ASSERT_TRUE(platform::writeFileAtomically(file, content));
  EXPECT_EQ(d->readFile(file), "first\nlast\n");
}

// Ages are taken from the creation date, not from the name: none of these names is a date. The
// limit is 7 * 86400 = 604800 seconds, so an age of 604801 goes and 604799 stays. A date in the
// future gives a negative age and is kept.
TEST_F(FileLogDestinationTest, OldFilesAreRemovedAtSetUp) {
  auto dir = env_.env().cachesDir() / FileLogDestination::kTypeName;
  const double now = env_.env().clock().wallTime();
  struct Case {
    const char* name;
    double age;
    bool kept;
  } cases[] = {
      {"old.log", 8 * kDay, false},
      {"just-over.log", 7 * kDay + 1, false},
      {"just-under.log", 7 * kDay - 1, true},
      {"recent.log", 1 * kDay, true},
      {"future.log", -kDay, true},
  };
  for (const auto& c : cases) {
    testing_support::writeTestFile(dir / c.name, "x\n");
    ASSERT_TRUE(platform::setFileCreationDate(dir / c.name, now - c.age));
  }
  // The files must be in place and dated before this call, because the removal is expected to be
  // done when it returns.
  Logger::configureLogging();
  for (const auto& c : cases) EXPECT_EQ(platform::fileExists(dir / c.name), c.kept) << c.name;
}

// Creation date 0 is 1970, some twenty thousand days before the test's time. The file survives
// only because a limit of 0 turns removal off; the same file then goes as soon as the limit is 1.
TEST_F(FileLogDestinationTest, NoAgeLimitKeepsEverything) {
  auto d = makeDestination();
  auto file = d->logDirectory() / "ancient.log";
  testing_support::writeTestFile(file, "x\n");
  ASSERT_TRUE(platform::setFileCreationDate(file, 0));
  d->setMaxAgeDays(0);
  d->removeOldFiles();
  EXPECT_TRUE(platform::fileExists(file));
  d->setMaxAgeDays(1);
  d->removeOldFiles();
  EXPECT_FALSE(platform::fileExists(file));
}

// A record belongs to the day it was logged, not the day it is written. The third record returns
// to the first day after one for the second, so the batch has to switch files twice and still keep
// each file in logging order.
TEST_F(FileLogDestinationTest, ABatchAcrossMidnightPutsEachLineInItsOwnDay) {
  auto d = makeDestination();
  env_.logger().add(d);
  // Hold the queue so that both records are written by one batch.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The task holds its own copy of the shared future. It must be released before flush is called,
  // since flush waits for the queue this task is blocking.
  d->queue().async([released] { released.wait(); });
  setWallTime(kNewYear + kDay - 0.1);  // 2026-01-01 23:59:59.900
  Logger::log(7, __FILE__, "f", 1, nullptr, "before midnight");
  setWallTime(kNewYear + kDay + 0.1);  // 2026-01-02 00:00:00.100
  Logger::log(7, __FILE__, "f", 2, nullptr, "after midnight");
  setWallTime(kNewYear + kDay - 0.05);  // the clock set back: the old day again
  Logger::log(7, __FILE__, "f", 3, nullptr, "back again");
  release.set_value();
  d->flush();
  EXPECT_EQ(d->fileTextForDate(kNewYear),
            "I 2026-01-01 23:59:59.900 f():1 before midnight\n"
            "I 2026-01-01 23:59:59.950 f():3 back again\n");
  EXPECT_EQ(d->fileTextForDate(kNewYear + kDay), "I 2026-01-02 00:00:00.100 f():2 after midnight\n");
}

// Three hours before midnight UTC is exactly 00:00 on January 1 in Moscow, and one second earlier
// is still December 31. The zone is an option of the environment, so the test builds its own.
TEST_F(FileLogDestinationTest, DaysFollowTheDeviceTimeZone) {
  testing_support::TestEnvironmentOptions options;
  options.locale.timeZone = "Europe/Moscow";  // UTC+3
  testing_support::TestEnvironment moscow(options);
  moscow.env().shared<Logger>().useStringTable(testing::logTestStrings());
  FileLogDestination d(moscow.env(), moscow.env().shared<Logger>().texts());
  EXPECT_EQ(d.fileUrlForDate(kNewYear - 3 * 3600).filename(), "2026-01-01.log");
  EXPECT_EQ(d.fileUrlForDate(kNewYear - 3 * 3600 - 1).filename(), "2025-12-31.log");
}

// Listing goes by creation date and availableDates by the day in the name, so the dates are set to
// make the two orders differ.
TEST_F(FileLogDestinationTest, ListingAndReadingTheDays) {
  auto d = makeDestination();
  env_.logger().add(d);
  for (int day = 0; day < 3; ++day) {
    setWallTime(kNewYear + day * kDay + 60);
    Logger::log(7, __FILE__, "f", day, nullptr, "day %d", day);
  }
  d->flush();
  // Creation dates decide the listing order; make it differ from the name order.
  for (int day = 1; day < 3; ++day)
    ASSERT_TRUE(platform::setFileCreationDate(d->fileUrlForDate(kNewYear + day * kDay), kNewYear + day * kDay));
  // The oldest name gets the newest creation date, January 11, and so comes first in the listing.
  ASSERT_TRUE(platform::setFileCreationDate(d->fileUrlForDate(kNewYear), kNewYear + 10 * kDay));
  // An empty file whose name is no day: it is listed, but gives no date and adds no header to the
  // joined texts.
  testing_support::writeTestFile(d->logDirectory() / "notes.txt", "");
  ASSERT_TRUE(platform::setFileCreationDate(d->logDirectory() / "notes.txt", kNewYear - kDay));
  testing_support::writeTestFile(d->logDirectory() / ".hidden.log", "x\n");
  std::filesystem::create_directories(d->logDirectory() / "folder.log");

  std::vector<std::string> names;
  for (const auto& f : d->listFiles()) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"2026-01-01.log", "2026-01-03.log", "2026-01-02.log", "notes.txt"}));
  EXPECT_EQ(d->availableDates(), (std::vector<double>{kNewYear + 2 * kDay, kNewYear + kDay, kNewYear}));

  EXPECT_EQ(d->fileTextForDate(std::nullopt), "");
  // Any moment of the day finds its file: 5000 seconds past midnight is 01:23:20 on January 2.
  EXPECT_EQ(d->fileTextForDate(kNewYear + kDay + 5000), "I 2026-01-02 00:01:00.000 f():1 day 1\n");
  EXPECT_EQ(d->allFilesText(),
            "== 2026-01-01.log ==\nI 2026-01-01 00:01:00.000 f():0 day 0\n\n"
            "== 2026-01-03.log ==\nI 2026-01-03 00:01:00.000 f():2 day 2\n\n"
            "== 2026-01-02.log ==\nI 2026-01-02 00:01:00.000 f():1 day 1\n\n");
  std::string raw = d->allFilesRaw();
  EXPECT_EQ(raw.find("day 0"), std::string::npos);  // stored form: still scrambled
  EXPECT_EQ(raw.find("== 2026-01-01.log ==\n" + platform::readFile(d->fileUrlForDate(kNewYear)).value() + "\n"), 0u);
  // Three files with three newlines each: the header, the one stored line and the blank line after
  // it.
  EXPECT_EQ(countLines(raw), 3u * 3u);

  FileLogDestination missing(env_.env(), env_.logger().texts(), env_.test().root() / "nowhere");
  EXPECT_TRUE(missing.listFiles().empty());
  EXPECT_TRUE(missing.availableDates().empty());
  EXPECT_EQ(missing.allFilesText(), "");
}

// A destination that cannot write must neither disturb the logger nor keep the record from the
// other destination.
TEST_F(FileLogDestinationTest, AnUnwritableLineIsLostQuietly) {
  // The log folder's place is taken by a regular file: nothing can be created there.
  auto blocker = env_.test().root() / "blocker";
  testing_support::writeTestFile(blocker, "");
  auto d = std::make_shared<FileLogDestination>(env_.env(), env_.logger().texts(), blocker / "logs");
  d->setMinLevel(0);
  auto good = makeDestination();
  env_.logger().add(d);
  env_.logger().add(good);
  Logger::log(7, __FILE__, "f", 1, nullptr, "still logged");
  Logger::flushAll();
  EXPECT_FALSE(d->appendLine("x", d->fileUrlForDate(kNewYear)));
  EXPECT_EQ(good->fileTextForDate(kNewYear), "I 2026-01-01 00:00:00.000 f():1 still logged\n");
}

// A world whose file system is the fault injector, from before the logger is made (so
// that it outlives the logger's destinations).
class FaultyFileLogTest : public ::testing::Test {
 protected:
  // The pointer is taken before ownership moves into the environment, so fs_ does not own the
  // injector and is valid only as long as world_ is.
  FaultyFileLogTest() {
    auto faulty = std::make_unique<testing_support::FaultInjectingFileSystem>(world_.env());
    fs_ = faulty.get();
    EXPECT_TRUE(world_.env().install<platform::FileSystem>(std::move(faulty)));
    Logger& logger = world_.env().shared<Logger>();
    logger.useStringTable(testing::logTestStrings());
    d_ = std::make_shared<FileLogDestination>(world_.env(), logger.texts());
    d_->setMinLevel(0);
    d_->setEncodeLines(true);
    logger.add(d_);
  }
  testing_support::TestEnvironment world_;
  testing_support::FaultInjectingFileSystem* fs_ = nullptr;
  std::shared_ptr<FileLogDestination> d_;
};

// A stored "lost 0" line takes 73 bytes: 38 of text and 16 of key make 72 characters, plus the
// newline. The 100 bytes allowed therefore hold one whole line and part of the next, yet the file
// must return to its old content, without even that whole line.
TEST_F(FaultyFileLogTest, AWriteThatFailsPartWayLeavesOnlyWholeLines) {
  auto& fs = *fs_;
  auto& d = d_;
  Logger::log(7, __FILE__, "f", 1, nullptr, "kept");
  d->flush();
  auto file = d->fileUrlForDate(kNewYear);
  std::string before = platform::readFile(file).value_or("");
  ASSERT_FALSE(before.empty());

  // Room for only 100 more bytes: the next batch fails part way.
  fs.appendableBytes = 100;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  d->queue().async([released] { released.wait(); });
  for (int i = 0; i < 50; ++i) Logger::log(7, __FILE__, "f", 2, nullptr, "lost %d", i);
  release.set_value();
  d->flush();
  // Shows that the write really was tried and cut short. Without it, the comparison below would
  // also pass if nothing had been written.
  EXPECT_EQ(fs.appendableBytes.load(), 0) << "the batch did reach the limit";
  EXPECT_EQ(platform::readFile(file).value_or(""), before);

  fs.appendableBytes = testing_support::FaultInjectingFileSystem::kUnlimited;
  Logger::log(7, __FILE__, "f", 3, nullptr, "after");
  d->flush();
  EXPECT_EQ(d->readFile(file), "I 2026-01-01 00:00:00.000 f():1 kept\nI 2026-01-01 00:00:00.000 f():3 after\n");
}

// Trimming needs the old content, so when that cannot be read the cap gives way and lines are
// simply appended. Early lines take 41 bytes and late ones 37: 3 * 41 + 4 * 37 = 271 still fits in
// 300, and the fifth late line, at 308, is the first to want a trim.
TEST_F(FaultyFileLogTest, ADayFileThatCannotBeReadBackIsNotTrimmedAway) {
  d_->setMaxFileBytes(300);
  auto file = d_->fileUrlForDate(kNewYear);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(d_->appendLine("early line " + std::to_string(i), file));
  fs_->failReads = true;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(d_->appendLine("late line " + std::to_string(i), file));
  EXPECT_EQ(fs_->replaces.load(), 0);
  fs_->failReads = false;
  auto lines = splitLines(d_->readFile(file));
  ASSERT_EQ(lines.size(), 13u) << "nothing is lost for the cap's sake";
  EXPECT_EQ(lines.front(), "early line 0");
  // Readable again: the next write trims.
  ASSERT_TRUE(d_->appendLine("last", file));
  EXPECT_LE(platform::fileSize(file).value_or(0), 300u);
  EXPECT_EQ(splitLines(d_->readFile(file)).back(), "last");
}

// A stored record takes 82 bytes plain and 133 encoded, so the first 50, flushed one by one,
// already pass 4000 bytes in both forms (4100 and 6650). The other 50 are left to the queue and
// may arrive as larger batches.
TEST_F(FileLogDestinationTest, ADayFilePastItsCapDropsItsOldestLines) {
  for (bool encode : {true, false}) {
    SCOPED_TRACE(encode ? "encoded" : "plain");
    auto d = makeDestination(encode);
    auto file = d->fileUrlForDate(kNewYear);
    std::filesystem::remove(file);
    d->setMaxFileBytes(4000);
    env_.logger().add(d);
    // Records one at a time, then a batch: both roads keep under the cap.
    for (int i = 0; i < 100; ++i) {
      Logger::log(7, __FILE__, "f", 1, nullptr, "line %03d %@", i, std::string(40, 'x'));
      if (i < 50) d->flush();
    }
    d->flush();
    auto size = platform::fileSize(file);
    ASSERT_TRUE(size);
    EXPECT_LE(*size, 4000u);
    EXPECT_GE(*size, 1500u) << "a trim keeps the newest part of the cap";
    // Whole lines, the newest kept, in order, and every stored line still decodes.
    auto lines = splitLines(d->readFile(file));
    ASSERT_FALSE(lines.empty());
    // readFile skips what it cannot decode, so equal counts mean that every stored line decoded.
    EXPECT_EQ(countLines(platform::readFile(file).value_or("")), lines.size());
    EXPECT_NE(lines.back().find("line 099 "), std::string::npos) << lines.back();
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1], lines[i]);
    // The cap applies to single lines appended directly too.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(d->appendLine("direct " + std::to_string(1000 + i), file));
    EXPECT_LE(platform::fileSize(file).value_or(0), 4000u);
    EXPECT_EQ(splitLines(d->readFile(file)).back(), "direct 1199");
    // Otherwise this destination would go on writing the next round's records into the same file.
    env_.logger().remove(d);
  }
}

// Writes of one line cut inside the file's old lines, which stay in front of the new
// one; a write larger than the kept share cuts inside its own lines. Either way the file
// ends as an unbroken run of the newest lines within the cap.
TEST_F(FileLogDestinationTest, ATrimKeepsAnUnbrokenRunOfTheNewestLines) {
  for (int batch : {1, 60}) {
    SCOPED_TRACE(batch);
    auto d = makeDestination(false);
    auto file = d->fileUrlForDate(kNewYear);
    std::filesystem::remove(file);
    d->setMaxFileBytes(1500);
    env_.logger().add(d);
    constexpr int kLines = 240;
    for (int i = 0; i < kLines; ++i) {
      Logger::log(7, __FILE__, "f", 1, nullptr, "entry %d", 1000 + i);
      if ((i + 1) % batch == 0) d->flush();
    }
    d->flush();
    env_.logger().remove(d);
    EXPECT_LE(platform::fileSize(file).value_or(0), 1500u);
    auto lines = splitLines(d->readFile(file));
    ASSERT_GE(lines.size(), 10u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Counts back from the last number, 1239: with 26 lines left, the first must be entry 1214.
      // A gap, a repeat or a lost newest line shifts the numbers and fails.
      std::string expected = "f():1 entry " + std::to_string(1000 + kLines - lines.size() + i);
      EXPECT_TRUE(lines[i].ends_with(expected)) << lines[i];
    }
  }
}

// The reader uses a coordinator of its own, so only coordination on the path keeps it from seeing
// a write in progress. Torn reads are counted in an atomic and checked after the join.
TEST_F(FileLogDestinationTest, ACoordinatedReaderNeverSeesHalfALine) {
  auto d = makeDestination();
  env_.logger().add(d);
  auto file = d->fileUrlForDate(kNewYear);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    platform::FileCoordinator coordinator;
    while (!done) {
      coordinator.coordinateReading(file, [&](const std::filesystem::path& p) {
        std::string content = platform::readFile(p).value_or("");
        if (!content.empty() && content.back() != '\n') ++torn;
      });
      ++reads;
    }
  });
  std::string longText(300, 'x');
  // The total must stay below the default cap, or a trim would break the final count of 10000. The
  // longest line is stored in 477 bytes, so all of them take at most about 4.8 million bytes of
  // the 8 MiB.
  for (int i = 0; i < 10000; ++i) Logger::log(7, __FILE__, "f", i, nullptr, "%d %@", i, longText);
  d->flush();
  // Set only after the flush, so that the reader keeps going through all of the writing.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(countLines(d->readFile(file)), 10000u);
}

// The quoted part of the format is literal, so the name would come out as "../2026" and lead out
// of the log folder. Such a name gives an empty path, and appendLine returns false for that.
TEST_F(FileLogDestinationTest, FileNamesStayInsideTheFolder) {
  testing::LogTestEnvironment t(Json{{"logFileNameDateFormat", "'../'yyyy"}});
  FileLogDestination d(t.env(), t.logger().texts());
  EXPECT_TRUE(d.fileUrlForDate(kNewYear).empty());
  EXPECT_FALSE(d.appendLine("x", d.fileUrlForDate(kNewYear)));
}

}  // namespace
}  // namespace sdk
