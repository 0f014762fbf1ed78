/*
 * Checks the file facts, the atomic file writer and reader, and the container's standard folders
 * against a real file system. Each test works in the container of its own TestEnvironment, writes
 * what it needs there and reads it back. Directory listings double as a check on the writer: a
 * temporary file left behind would appear as an extra entry.
 */
#include "platform/foundation/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "platform/foundation/app_container.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::TestEnvironment;

TEST(FileAttributesTest, CreationDateCanBeSetAndRead) {
  TestEnvironment t;
  auto file = t->containerDir() / "day.log";
  ASSERT_TRUE(writeFileAtomically(file, "line\n"));
  // A whole second, a fraction, a moment just after 1970 and one before it, where the seconds are
  // negative but the nanoseconds must not be.
  for (double date : {1767225600.0, 1767225600.25, 0.5, -86400.75}) {
    SCOPED_TRACE(date);
    ASSERT_TRUE(setFileCreationDate(file, date));
    std::optional<double> read = fileCreationDate(file);
    ASSERT_TRUE(read.has_value());
    // A double near 1.77e9 has steps of about 2.4e-7 s, so nanoseconds cannot survive the round
    // trip and the tolerance sits just above that step.
    EXPECT_NEAR(*read, date, 1e-6);
  }
  EXPECT_FALSE(setFileCreationDate(file, std::nan("")));
  EXPECT_FALSE(setFileCreationDate(file, INFINITY));
  EXPECT_FALSE(setFileCreationDate(t->containerDir() / "missing", 1.0));
  EXPECT_EQ(fileCreationDate(t->containerDir() / "missing"), std::nullopt);
}

TEST(FileAttributesTest, SizeAndExistence) {
  TestEnvironment t;
  auto dir = t->containerDir();
  ASSERT_TRUE(writeFileAtomically(dir / "five", "12345"));
  EXPECT_EQ(fileSize(dir / "five"), 5u);
  EXPECT_EQ(fileSize(dir), std::nullopt);  // a folder has no file size
  EXPECT_EQ(fileSize(dir / "missing"), std::nullopt);
  // Starts as the opposite of the expected answer, so the check fails if fileExists leaves it
  // untouched.
  bool isDir = true;
  EXPECT_TRUE(fileExists(dir / "five", &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_TRUE(fileExists(dir, &isDir));
  EXPECT_TRUE(isDir);
  EXPECT_FALSE(fileExists(dir / "missing", &isDir));
  // The folder check above left this true, so false shows that a missing path resets it.
  EXPECT_FALSE(isDir);
}

TEST(FileAttributesTest, ListsAFolderSortedWithOrWithoutHiddenEntries) {
  TestEnvironment t;
  auto dir = t->containerDir() / "logs";
  std::filesystem::create_directories(dir / "sub");
  // Written out of order, so a sorted result cannot come from the order of creation.
  for (const char* name : {"2026-01-02.log", ".file-coordination.lock", "2026-01-01.log"})
    ASSERT_TRUE(writeFileAtomically(dir / name, "x"));
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(listDirectory(dir, true), (Paths{dir / "2026-01-01.log", dir / "2026-01-02.log", dir / "sub"}));
  // Names compare by character code: "." comes before the digits, and the digits before "sub".
  EXPECT_EQ(listDirectory(dir, false),
            (Paths{dir / ".file-coordination.lock", dir / "2026-01-01.log", dir / "2026-01-02.log", dir / "sub"}));
  // An empty folder gives an empty list, while a missing path or a plain file gives nullopt;
  // callers can tell them apart.
  EXPECT_EQ(listDirectory(dir / "sub", true), Paths{});
  EXPECT_EQ(listDirectory(dir / "missing", true), std::nullopt);
  EXPECT_EQ(listDirectory(dir / "2026-01-01.log", true), std::nullopt);
}

TEST(AtomicFileTest, ReplacesWholeFilesAndLeavesNoTemporaryFiles) {
  TestEnvironment t;
  auto dir = t->containerDir();
  auto file = dir / "receipt";
  ASSERT_TRUE(writeFileAtomically(file, "old"));
  // The explicit length of 9 keeps the bytes after the embedded NUL, which a plain literal would
  // cut off at "new".
  ASSERT_TRUE(writeFileAtomically(file, std::string("new\0bytes", 9), 0600));
  EXPECT_EQ(readFile(file), std::string("new\0bytes", 9));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(writeFileAtomically(file, ""));
  EXPECT_EQ(readFile(file), "");
  // Hidden entries are included, so a leftover temporary file would show up even under a name
  // starting with a dot.
  EXPECT_EQ(listDirectory(dir, false), std::vector<std::filesystem::path>{file});
}

TEST(AtomicFileTest, FailuresSayWhyAndChangeNothing) {
  TestEnvironment t;
  auto dir = t->containerDir();
  Error error;
  EXPECT_FALSE(writeFileAtomically(dir / "no-such-folder" / "f", "x", 0644, &error));
  EXPECT_EQ(error.domain, kFileErrorDomain);
  // The missing parent folder surfaces as the system's errno value in the error's code.
  EXPECT_EQ(error.code, ENOENT);
  // The target is a folder: the rename fails and the temporary file is removed.
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(writeFileAtomically(dir / "folder", "x", 0644, &error));
  EXPECT_EQ(listDirectory(dir, false), std::vector<std::filesystem::path>{dir / "folder"});

  EXPECT_EQ(readFile(dir / "missing", &error), std::nullopt);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(readFile(dir / "folder", &error), std::nullopt);
  // A folder is told apart from a missing file, which gives ENOENT.
  EXPECT_EQ(error.code, EISDIR);
}

TEST(AppContainerTest, StandardFoldersLiveInTheContainerAndAreCreated) {
  TestEnvironment t;
  const auto home = t->containerDir();
  EXPECT_EQ(homeDirectory(t.env()), home);
  EXPECT_EQ(libraryDirectory(t.env()), home / "Library");
  EXPECT_EQ(cachesDirectory(t.env()), home / "Library" / "Caches");
  EXPECT_EQ(documentsDirectory(t.env()), home / "Documents");
  EXPECT_EQ(temporaryDirectory(t.env()), home / "tmp");
  // Library needs no entry of its own, since Library/Caches cannot exist without it.
  for (const char* sub : {"Library/Caches", "Documents", "tmp"}) EXPECT_TRUE(std::filesystem::is_directory(home / sub)) << sub;
}

}  // namespace
}  // namespace platform
