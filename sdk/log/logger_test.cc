/*
 * Drives the logger through its class-level functions inside a test environment whose virtual
 * clock stands at a fixed start, so whole log lines can be compared as text. Records pass from
 * Logger::log through the destination set to each destination's own queue, so most tests flush or
 * synchronise with that queue before they read a result. StdoutCapture observes the console
 * destination, and RecordingDestination keeps records and lines in memory for the rest. The tests
 * that need a destination attach it after the environment exists, because the logger belongs to
 * that environment.
 */
#include "sdk/log/logger.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "platform/uikit/application.h"
#include "sdk/base/core_hooks.h"
#include "sdk/base/string_table.h"
#include "sdk/log/console_log_destination.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/log_strings.h"
#include "sdk/log/log_test_fixture.h"
#include "tests/support/test_bundle.h"

namespace sdk {
namespace {

using platform::Json;

// Points standard output at a file for its lifetime; text() ends the capture.
class StdoutCapture {
 public:
  StdoutCapture() : dir_(testing_support::makeTempDir("gs-stdout-")), path_(dir_ / "out") {
    // Text still in the stdio buffer has to leave before the descriptor changes, or output printed
    // earlier would end up in the capture file.
    std::fflush(stdout);
    // The duplicate keeps the original output open, since dup2 closes what descriptor 1 referred
    // to.
    saved_ = ::dup(STDOUT_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  // Restoring here covers a test that never calls text(). The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~StdoutCapture() {
    restore();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Restoring comes first because it flushes the stdio buffer into the file; read earlier, the
  // file could lack the last lines. Anything printed after this call goes to the real output.
  std::string text() {
    restore();
    return platform::readFile(path_).value_or("");
  }

 private:
  // Runs at most once with effect: saved_ turns to -1 after the first call, so the destructor
  // following text() does not close the descriptor a second time.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Declared before path_, whose initialiser reads it.
  std::filesystem::path dir_;
  std::filesystem::path path_;
  int saved_ = -1;
};

constexpr double kNewYear = 1767225600.0;  // the virtual clock's start, 2026-01-01 00:00 UTC

TEST(LoggerSetUp, Level7ReachesOnlyTheFileAndLevel31ReachesBoth) {
  testing::LogTestEnvironment t;
  // The capture must be in place before anything is logged and must end after flushAll(), because
  // the console destination writes on its own queue.
  StdoutCapture capture;
  Logger::configureLogging();
  EXPECT_EQ(Logger::destinationCount(), 2u);
  Logger::log(7, __FILE__, "info(int)", 10, nullptr, "seven %@", "x");
  Logger::log(31, __FILE__, "core", 11, nullptr, "thirty-one %ld", 31);
  Logger::log(kLogLevelAll, __FILE__, "all", 12, nullptr, "every");
  Logger::flushAll();
  // Level 7 is below the console's minimum of 31 and is missing here. Console lines also carry no
  // function or line number, unlike the file's lines below.
  EXPECT_EQ(capture.text(),
            "C 2026-01-01 00:00:00.000 thirty-one 31\n"
            "A 2026-01-01 00:00:00.000 every\n");

  auto file = t.logger().fileDestination();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->logDirectory(), t.env().cachesDir() / "FileLogDestination");
  EXPECT_TRUE(file->encodeLines());
  // This reads the lines back in plain form, all three levels included; the raw bytes are checked
  // separately below.
  EXPECT_EQ(file->fileTextForDate(kNewYear),
            "I 2026-01-01 00:00:00.000 info():10 seven x\n"
            "C 2026-01-01 00:00:00.000 core():11 thirty-one 31\n"
            "A 2026-01-01 00:00:00.000 all():12 every\n");
  // The stored file is scrambled: the message text is not in it.
  auto raw = platform::readFile(file->fileUrlForDate(kNewYear));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("seven"), std::string::npos);
}

TEST(LoggerSetUp, ConfiguringAgainReplacesTheSet) {
  testing::LogTestEnvironment t;
  Logger::configureLogging();
  // Holding the first destination keeps its address from being reused, so the inequality below
  // really proves that a new object was made.
  auto firstFile = t.logger().fileDestination();
  Logger::configureLogging();
  EXPECT_EQ(Logger::destinationCount(), 2u);
  EXPECT_NE(t.logger().fileDestination(), firstFile);
  Logger::removeAllDestinations();
  EXPECT_EQ(Logger::destinationCount(), 0u);
  Logger::log(31, __FILE__, "f", 1, nullptr, "silenced");
  // Neither destination is in the set any more, so flushAll() would not reach them and each is
  // flushed directly. fileDestination() still returns the last configured one after the set was
  // emptied.
  firstFile->flush();
  t.logger().fileDestination()->flush();
  EXPECT_EQ(t.logger().fileDestination()->fileTextForDate(kNewYear), "");
}

// Membership goes by object, not by settings: a and b are built from the same arguments, yet b is
// added beside a. A null destination is refused and leaves the count at 2.
TEST(LoggerSet, AddAndRemoveEachDestinationOnce) {
  testing::LogTestEnvironment t;
  auto a = std::make_shared<LogDestination>(t.env(), t.logger().texts());
  auto b = std::make_shared<LogDestination>(t.env(), t.logger().texts());
  EXPECT_TRUE(Logger::addDestination(a));
  EXPECT_FALSE(Logger::addDestination(a));
  EXPECT_TRUE(Logger::addDestination(b));
  EXPECT_FALSE(Logger::addDestination(nullptr));
  EXPECT_EQ(Logger::destinationCount(), 2u);
  EXPECT_TRUE(Logger::removeDestination(a));
  EXPECT_FALSE(Logger::removeDestination(a));
  EXPECT_EQ(Logger::destinationCount(), 1u);
  Logger::removeAllDestinations();
  EXPECT_EQ(Logger::destinationCount(), 0u);
}

TEST(LoggerSet, WithoutAnEnvironmentNothingHappens) {
  // The test means something only if no environment is current, so one left over from elsewhere
  // stops it here.
  ASSERT_EQ(platform::Environment::current(), nullptr);
  Logger::log(31, __FILE__, "f", 1, nullptr, "dropped");
  EXPECT_EQ(Logger::destinationCount(), 0u);
  EXPECT_FALSE(Logger::addDestination(nullptr));
  Logger::flushAll();
  Logger::configureLogging();
}

// The name ends at its first parenthesis, so "a(b(c))" gives "a()" and "(x)" gives just "()". The
// longer rows hold the traps: parentheses that belong to an anonymous namespace, spaces and "::"
// inside template arguments, the "<" of "operator<", and lambdas, which must give the enclosing
// function's name.
TEST(LoggerNames, FunctionNamesAreStrippedAtTheFirstParenthesis) {
  struct Case {
    const char* function;
    const char* expected;
  } cases[] = {
      {"viewDidLoad", "viewDidLoad()"},
      {"describe(const Json&)", "describe()"},
      {"a(b(c))", "a()"},
      {"(x)", "()"},
      {"", "()"},
      {nullptr, "()"},
      {"operator()", "operator()"},
      // Full names as compilers give them, lambdas inside a function included.
      {"void sdk::ApiService::initialize(Success, Failure)::<lambda(const Json&)>", "initialize()"},
      {"auto sdk::ApiService::initialize(Success)::(anonymous class)::operator()() const", "initialize()"},
      {"static std::map<int, std::string> ns::Table<std::pair<int, int> >::build(T) [with T = int]", "build()"},
      {"bool sdk::Version::operator<(const Version&) const", "operator<()"},
      {"sdk::Logger::Logger(platform::Environment&)", "Logger()"},
      // clang names an anonymous namespace and a lambda's class in parentheses.
      {"virtual void (anonymous namespace)::Suite_Case_Test::TestBody()", "TestBody()"},
      {"auto (anonymous namespace)::Suite_Case_Test::TestBody()::(anonymous class)::operator()() const", "TestBody()"},
      {"void sdk::(anonymous namespace)::helper(int)", "helper()"},
  };
  for (const auto& c : cases) EXPECT_EQ(strippedFunctionName(c.function), c.expected) << (c.function ? c.function : "null");
}

// Marks belong to exact level values, not ranges: 2 and 8 lie between marked levels and still give
// an empty mark.
TEST(LoggerNames, LevelMarks) {
  LogTexts texts = LogTexts::fromDictionary(testing::logTestStrings());
  struct Case {
    LogLevel level;
    const char* mark;
  } cases[] = {{1, "E"}, {3, "W"}, {7, "I"}, {15, "D"}, {31, "C"}, {kLogLevelAll, "A"},
               {0, ""},  {2, ""},  {8, ""},  {32, ""}, {0xFFFFFFFFu, ""}};
  for (const auto& c : cases) EXPECT_EQ(texts.levelMark(c.level), c.mark) << c.level;
  // The all-ones value has no mark of its own, so the conversion turns it into kLogLevelAll; an
  // ordinary level such as 7 passes unchanged.
  EXPECT_EQ(logLevelFromUnsigned(0xFFFFFFFFu), kLogLevelAll);
  EXPECT_EQ(logLevelFromUnsigned(7), 7u);
}

TEST(LoggerNames, ThreadNames) {
  testing::LogTestEnvironment t;
  EXPECT_EQ(Logger::threadName(), "");  // the main thread
  platform::SerialQueue queue("com.example.worker");
  std::string onQueue;
  // sync returns only after the lambda has run, so onQueue can be captured by reference and read
  // without a lock.
  queue.sync([&] { onQueue = Logger::threadName(); });
  EXPECT_EQ(onQueue, "com.example.worker");
  std::string onThread;
  std::thread thread([&] {
    // Linux limits a thread name to 15 characters, and a longer one is rejected; this one has 12.
    pthread_setname_np(pthread_self(), "plain-thread");
    onThread = Logger::threadName();
  });
  // The join orders the thread's write to onThread before the read below.
  thread.join();
  EXPECT_EQ(onThread, "plain-thread");
}

// A destination that keeps the records it was given.
class RecordingDestination : public LogDestination {
 public:
  using LogDestination::LogDestination;
  // Called in this destructor, not left to the base class, because the vectors and the write
  // override are already gone when a base destructor runs.
  ~RecordingDestination() override { finishWriting(); }
  // The base class formats the line. Record and line are stored in the same call, so lines[i] is
  // the text of records[i].
  std::string write(const LogRecord& record) override {
    std::string line = LogDestination::write(record);
    records.push_back(record);
    lines.push_back(line);
    return line;
  }
  std::vector<LogRecord> records;  // queue thread; read after flush()
  std::vector<std::string> lines;
};

TEST(LoggerRecords, FilterAndRecordFields) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  // The minimum is inclusive: with 7 set, the level 3 record is dropped and the level 7 record is
  // taken.
  recorder->setMinLevel(7);
  Logger::addDestination(recorder);
  int context = 0;
  Logger::log(3, "file.cc", "below()", 1, nullptr, "not taken");
  Logger::log(7, "file.cc", "at(int)", 2, &context, "taken %@ %lu", "text", 5u);
  // Level 15 would pass the filter, so only the empty format keeps this record out.
  Logger::log(15, "file.cc", "above", 3, nullptr, "");  // empty format: nothing
  recorder->flush();
  // An assertion that ends the test, since the lines below index element 0.
  ASSERT_EQ(recorder->records.size(), 1u);
  const LogRecord& r = recorder->records[0];
  EXPECT_EQ(r.level, 7u);
  EXPECT_EQ(r.message.view(), "taken text 5");
  EXPECT_EQ(r.strippedFunction(), "at()");
  EXPECT_STREQ(r.file, "file.cc");
  EXPECT_EQ(r.line, 2u);
  EXPECT_EQ(r.context, &context);
  EXPECT_EQ(r.thread.view(), "");
  EXPECT_EQ(r.time, kNewYear);
  EXPECT_EQ(recorder->lines[0], "I 2026-01-01 00:00:00.000 at():2 taken text 5");
}

TEST(LoggerRecords, LineDatesMatchTheFormatterAtEveryBoundary) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  Logger::addDestination(recorder);
  // Lines of one millisecond share a formatting; these times sit on both sides of
  // millisecond and second boundaries, including one that rounds up to the next second.
  const double base = kNewYear + 12345;
  // At this size doubles are about 0.00000024 apart, so 0.0000004 still differs from a whole
  // second. The time 0.9995 lies halfway between .999 and the next second. The step from 1.5 to
  // -0.0000004 moves the clock backwards, so a shared formatting must not depend on rising times.
  const double offsets[] = {0,         0.0004,    0.0005, 0.0009999, 0.001,  0.0010001, 0.9994999,
                            0.9995,    0.9999996, 1.0,    1.0000004, 1.5,    -0.0000004, 3600.25};
  for (double offset : offsets) {
    t.env().virtualClock()->setWallTime(base + offset);
    Logger::log(31, __FILE__, "f", 1, nullptr, "x");
  }
  recorder->flush();
  ASSERT_EQ(recorder->records.size(), std::size(offsets));
  // A separate formatter gives the reference text. It formats the time stored in the record, not
  // base plus offset, so the comparison covers formatting alone.
  platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss.SSS");
  for (std::size_t i = 0; i < recorder->records.size(); ++i) {
    const LogRecord& r = recorder->records[i];
    EXPECT_EQ(recorder->lines[i], "C " + formatter.format(r.time) + " f():1 x") << std::fixed << r.time;
  }
}

TEST(LoggerRecords, AsynchronousReturnsAtOnceSynchronousWaits) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  Logger::addDestination(recorder);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task holds the queue until release is set. If log waited for the queue, set_value() would
  // never be reached and the test would hang.
  recorder->queue().async([released] { released.wait(); });
  Logger::log(31, __FILE__, "f", 1, nullptr, "queued");  // returns although the queue is busy
  release.set_value();
  recorder->flush();
  EXPECT_EQ(recorder->records.size(), 1u);

  // In synchronous mode no flush follows on purpose: the record must be there as soon as log
  // returns.
  recorder->setAsynchronous(false);
  Logger::log(31, __FILE__, "f", 2, nullptr, "waited");
  EXPECT_EQ(recorder->records.size(), 2u);  // written before log returned
}

TEST(LoggerRecords, LinesAreWrittenWithoutAnExplicitFlush) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  Logger::addDestination(recorder);
  // Atomic because the queue thread sets it while the main thread polls it.
  std::atomic<bool> seen{false};
  Logger::log(31, __FILE__, "f", 1, nullptr, "soon");
  // A task queued behind the record sees it written and wakes the main loop.
  recorder->queue().async([&] {
    // Reading records here needs no lock, as this task runs on the same serial queue that writes
    // them.
    seen = recorder->records.size() == 1;
    // The empty task gives a sleeping main loop a reason to wake and test the condition again;
    // seen is set first so that this check finds it true.
    t.env().mainLoop().async([] {});
  });
  EXPECT_TRUE(t.env().mainLoop().runUntil([&] { return seen.load(); }, 10.0));
}

TEST(LoggerRecords, EndingTheAppWritesWhatIsPending) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  Logger::addDestination(recorder);
  auto& app = t.env().shared<platform::Application>();
  std::size_t writtenAtExit = 0;
  // The count is taken inside the handler, so 3 shows that the pending records were written before
  // the handler ran, not merely by the time terminate() returned.
  app.setTerminationHandler([&](int) { writtenAtExit = recorder->records.size(); });
  for (int i = 0; i < 3; ++i) Logger::log(31, __FILE__, "f", 1, nullptr, "last words %d", i);
  app.terminate(0);
  EXPECT_EQ(writtenAtExit, 3u);
}

// The message format here is not empty; it is the missing line texts that leave the file
// destination with nothing to store, so no day file appears.
TEST(LoggerRecords, WithoutStringsNothingIsWritten) {
  testing_support::TestEnvironment t;  // no bundle: every text empty
  Logger::configureLogging();
  Logger::log(31, __FILE__, "f", 1, nullptr, "message %@", "x");
  Logger::flushAll();
  auto file = t.env().shared<Logger>().fileDestination();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->listFiles().empty());
}

TEST(LoggerHooks, CoreHookRecordsGoThroughTheLogger) {
  // The extra dictionary adds an entry for the hook to look up by name, since CoreHooks::log takes
  // an entry name and not a format.
  testing::LogTestEnvironment t(Json{{"hookLogFormat", "hook %@ %@"}});
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  recorder->setMinLevel(0);
  Logger::addDestination(recorder);
  CoreHooks::log(7, "mapping.cc", "map(x)", 9, "hookLogFormat", {Json("a"), Json(3)});
  CoreHooks::log(7, "mapping.cc", "map", 9, "noSuchEntry", {});
  CoreHooks::log(0xFFFFFFFFu, "mapping.cc", "map", 9, "hookLogFormat", {Json("b")});
  recorder->flush();
  // Three calls give two records, because the unknown entry name has no format. The third call's
  // all-ones level arrives as kLogLevelAll, and its missing second argument shows as "(?)".
  ASSERT_EQ(recorder->records.size(), 2u);
  EXPECT_EQ(recorder->records[0].message.view(), "hook a 3");
  EXPECT_EQ(recorder->records[0].strippedFunction(), "map()");
  EXPECT_EQ(recorder->records[1].level, kLogLevelAll);
  EXPECT_EQ(recorder->records[1].message.view(), "hook b (?)");
}

TEST(LoggerHooks, SdkLogUsesTheStringTableEntry) {
  testing::LogTestEnvironment t;
  auto recorder = std::make_shared<RecordingDestination>(t.env(), t.logger().texts());
  Logger::addDestination(recorder);
  SDK_LOG(31, nullptr, logFileHeaderFormat, "z");
  // This must stay directly below the first SDK_LOG, whose line number it works out from its own.
  int line = __LINE__ - 1;
  SDK_LOG(31, nullptr, logFileHeaderFormat);
  // A callback's line names the function it was written in, not "operator()".
  [] { SDK_LOG(31, nullptr, logFileHeaderFormat, "cb"); }();
  recorder->flush();
  ASSERT_EQ(recorder->records.size(), 3u);
  EXPECT_EQ(recorder->records[2].strippedFunction(), "TestBody()");
  EXPECT_EQ(recorder->records[0].message.view(), "== z ==");
  EXPECT_EQ(recorder->records[0].line, static_cast<unsigned long>(line));
  EXPECT_EQ(recorder->records[0].strippedFunction(), "TestBody()");
  EXPECT_EQ(recorder->records[1].message.view(), "== (?) ==");
}

TEST(LoggerThreads, EmptyingTheSetWhileOtherThreadsLog) {
  testing::LogTestEnvironment t;
  Logger::configureLogging();
  // Keep the console quiet: these threads log at level 7.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is copied because the loop changes it while the threads run; the other names refer
    // to locals that outlive the join.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 3000 && !stop; ++n) Logger::log(7, __FILE__, "worker", i, nullptr, "line %d of %d", n, i);
    });
  }
  // Even rounds empty the set and odd rounds configure it again, so the workers keep meeting both
  // an empty set and freshly made destinations.
  for (int round = 0; round < 40; ++round) {
    if (round % 2) Logger::configureLogging();
    else Logger::removeAllDestinations();
  }
  // Configures once more so that the set is filled for flushAll() and the destination read below
  // is a current one.
  Logger::configureLogging();
  for (auto& thread : threads) thread.join();
  Logger::flushAll();
  auto file = t.logger().fileDestination();
  // Every stored line of every destination that wrote reads back whole.
  for (const auto& path : file->listFiles()) {
    std::string raw = platform::readFile(path).value_or("");
    std::string text = file->readFile(path);
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    // Compares newline counts of the stored and the decoded text: a line torn or mixed by two
    // writers would fail to decode and make the counts differ.
    EXPECT_EQ(lines(raw), lines(text));
  }
}

TEST(LoggerResources, TheBuiltBundleHasEveryLoggerText) {
  auto files = testing_support::builtBundleFiles();
  // Skipping leaves the function at once, so files is not dereferenced when there is no bundle.
  if (!files || !files->strings) GTEST_SKIP() << "no bundle in this build";
  LogTexts texts = LogTexts::fromDictionary(*files->strings);
// The included list expands to one check per text entry, with the entry's name in the failure
// message. The other kinds expand to nothing but must be defined, as the list may use them.
#define GS_TEXT(name) EXPECT_FALSE(texts.name.empty()) << #name;
#define GS_NUMBER(name)
#define GS_INTEGER(name)
#define GS_LIST(name)
#define GS_DICT(name)
#include "sdk/log/log_string_entries.inc"
#undef GS_TEXT
#undef GS_NUMBER
#undef GS_INTEGER
#undef GS_LIST
#undef GS_DICT
}

}  // namespace
}  // namespace sdk
