/*
 * Checks file coordination with real files: one side appends large patterned records in small
 * writes while the other keeps reading, and a read that is not a run of whole records counts as a
 * failure. What a record must look like is computed from its index alone, so writer and reader
 * agree without sharing data, even across processes. The writer side is either a thread or the
 * AppendRecords test run in a child process, which gets its file and first index through
 * environment variables. The remaining tests cover missing folders, a folder that is deleted and
 * made again, and accessors that throw.
 */
#include "platform/foundation/file_coordinator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/foundation/atomic_file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::ChildProcess;
using testing_support::TestEnvironment;

// Records are large and written in many small pieces, so that a reader running in the
// middle of an uncoordinated append would see part of one.
constexpr std::size_t kRecordSize = 16 * 1024;
// Must divide kRecordSize evenly, because appendRecord passes this full length to every write:
// 16384 / 256 gives 64 writes per record.
constexpr std::size_t kPieceSize = 256;

// The content depends only on `index`: record 27 is "00000027", then 16375 times 'b' (27 % 26 =
// 1), then a newline, 16384 bytes in all. The header stays at 8 characters for indexes below 100
// million.
std::string record(int index) {
  char header[16];
  std::snprintf(header, sizeof header, "%08d", index);
  std::string text(kRecordSize, static_cast<char>('a' + index % 26));
  text.replace(0, 8, header);
  text.back() = '\n';
  return text;
}

// Appends record `index` in pieces, each its own write(), under coordination.
bool appendRecord(FileCoordinator& coordinator, const std::filesystem::path& file, int index) {
  std::string bytes = record(index);
  bool crossProcess = coordinator.coordinateWriting(file, [&](const std::filesystem::path& p) {
    // O_CREAT makes the file but not its folder; the folder is there because coordinateWriting
    // creates it while opening the lock file, before this accessor runs.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (std::size_t at = 0; at < bytes.size(); at += kPieceSize)
      ASSERT_EQ(::write(fd, bytes.data() + at, kPieceSize), static_cast<ssize_t>(kPieceSize));
    ::close(fd);
  });
  return crossProcess;
}

// Reads the file under coordination; the number of records, or -1 when the content is
// not a whole number of intact, consecutive records.
int readRecords(FileCoordinator& coordinator, const std::filesystem::path& file) {
  // Only the read itself happens inside the span; the checking below works on this copy, so the
  // writer is not held up by it. A file that is missing or cannot be read counts as 0 records.
  std::string content;
  coordinator.coordinateReading(file, [&](const std::filesystem::path& p) {
    content = readFile(p).value_or("");
  });
  // Catches an append seen part way: one record and one piece are 16640 bytes, which leaves a
  // remainder of 256.
  if (content.size() % kRecordSize != 0) return -1;
  int count = static_cast<int>(content.size() / kRecordSize);
  for (int i = 0; i < count; ++i) {
    // Record i has to sit at offset i * kRecordSize, so a lost, repeated or swapped record fails
    // here even when the total size is right.
    if (content.compare(static_cast<std::size_t>(i) * kRecordSize, kRecordSize, record(i)) != 0) return -1;
  }
  return count;
}

TEST(FileCoordinatorTest, ReadersNeverSeeHalfARecordFromAnotherThread) {
  TestEnvironment t;
  auto file = t->cachesDir() / "logs" / "day.log";
  FileCoordinator writerSide, readerSide;  // separate coordinators coordinate too
  constexpr int kRecords = 150;
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      int last = 0;
      while (!done.load()) {
        int count = readRecords(readerSide, file);
        // The file only grows, so a count below an earlier one means a bad read. `last` never
        // drops below 0, which makes -1 fail this even on the first read.
        if (count < last) ++badReads;  // -1 included
        last = std::max(last, count);
        ++reads;
      }
    });
  }
  for (int i = 0; i < kRecords; ++i) {
    // Uses ADD_FAILURE and break, not ASSERT: returning from here would destroy threads that were
    // not joined, which ends the whole process.
    if (!appendRecord(writerSide, file, i)) {
      ADD_FAILURE() << "record " << i << " was not written under a cross-process lock";
      break;
    }
  }
  // Has to come before the joins, since the readers loop until they see it.
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(readRecords(readerSide, file), kRecords);
}

constexpr const char* kChildFileVar = "GS_COORDINATION_CHILD_FILE";
constexpr const char* kChildFirstVar = "GS_COORDINATION_CHILD_FIRST";
constexpr int kChildRecords = 200;

TEST(FileCoordinatorChildProcess, AppendRecords) {
  std::string file = testing_support::childEnv(kChildFileVar);
  if (file.empty()) GTEST_SKIP() << "runs only as a child process";
  // The first index defaults to 0: atoi gives 0 for an empty string, and the test that passes no
  // first index expects records from 0 on.
  int first = std::atoi(testing_support::childEnv(kChildFirstVar).c_str());
  FileCoordinator coordinator;
  for (int i = first; i < first + kChildRecords; ++i) {
    // Exit code 2 tells the parent that an append had no cross-process lock. _exit ends the child
    // at once, without returning to the test runner, so the parent sees exactly this code.
    if (!appendRecord(coordinator, file, i)) _exit(2);
  }
  _exit(0);
}

TEST(FileCoordinatorTest, ReadersNeverSeeHalfARecordFromAnotherProcess) {
  TestEnvironment t;
  auto file = t->cachesDir() / "day.log";
  auto child = ChildProcess::start("FileCoordinatorChildProcess.AppendRecords",
                                   {{kChildFileVar, file.string()}});
  ASSERT_TRUE(child.started());
  FileCoordinator coordinator;
  int last = 0, reads = 0;
  while (!child.exited()) {
    int count = readRecords(coordinator, file);
    // An ASSERT may return early here, as this test has no threads of its own to join.
    ASSERT_GE(count, last) << "a read saw a partial or damaged record";
    last = count;
    ++reads;
  }
  EXPECT_EQ(child.wait(), 0);
  // Reads once more after the child has ended, because the last read in the loop may have run
  // before the final append.
  EXPECT_EQ(readRecords(coordinator, file), kChildRecords);
  EXPECT_GT(reads, 0);
}

TEST(FileCoordinatorTest, WritingCreatesTheFolderAndReadingAMissingFolderCreatesNothing) {
  TestEnvironment t;
  FileCoordinator coordinator;
  auto missing = t->containerDir() / "nowhere" / "file";
  int ran = 0;
  // The result is false because the lock file cannot be opened in a missing folder, yet the
  // accessor still runs, once.
  EXPECT_FALSE(coordinator.coordinateReading(missing, [&](const std::filesystem::path& p) {
    EXPECT_EQ(p, missing);
    ++ran;
  }));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

  EXPECT_TRUE(coordinator.coordinateWriting(missing, [&](const std::filesystem::path&) { ++ran; }));
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(std::filesystem::is_directory(missing.parent_path()));
  // True although the accessors never created the file itself: only the folder and its lock file
  // are needed for the lock.
  EXPECT_TRUE(coordinator.coordinateReading(missing, [&](const std::filesystem::path&) { ++ran; }));
  EXPECT_EQ(ran, 3);
}

TEST(FileCoordinatorTest, AFolderRemovedAndMadeAgainStillLocksOtherProcessesOut) {
  TestEnvironment t;
  auto dir = t->cachesDir() / "logs";
  auto file = dir / "day.log";
  FileCoordinator coordinator;
  ASSERT_TRUE(appendRecord(coordinator, file, 0));
  std::filesystem::remove_all(dir);
  // The cached lock file is gone with the folder; the next span must use the new one.
  ASSERT_TRUE(appendRecord(coordinator, file, 0));
  // The child starts at 1 because record 0 was written again after the folder was removed. It adds
  // 1 to 200, hence the 201 records expected below. Had the parent kept locking the deleted lock
  // file, the child would lock a different one and the reads could see partial records.
  auto child = ChildProcess::start("FileCoordinatorChildProcess.AppendRecords",
                                   {{kChildFileVar, file.string()}, {kChildFirstVar, "1"}});
  int last = 0;
  while (!child.exited()) {
    int count = readRecords(coordinator, file);
    ASSERT_GE(count, last);
    last = count;
  }
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(readRecords(coordinator, file), kChildRecords + 1);
}

TEST(FileCoordinatorTest, AnExceptionFromTheAccessorReleasesTheLocks) {
  TestEnvironment t;
  auto file = t->containerDir() / "f";
  FileCoordinator coordinator;
  // The order matters: each call needs the lock that the call before it held. A write lock left
  // behind would block the read, and a read lock left behind would block the last write, so a lock
  // that is not released shows up as a hang.
  EXPECT_THROW(coordinator.coordinateWriting(file, [](const std::filesystem::path&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_THROW(coordinator.coordinateReading(file, [](const std::filesystem::path&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  int ran = 0;
  coordinator.coordinateWriting(file, [&](const std::filesystem::path&) { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace platform
