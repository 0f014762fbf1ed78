/*
 * Runs one set of parameterized tests twice, once on the backend FileSystem::create makes and once
 * on a FaultInjectingFileSystem, with both working on real paths below a TestEnvironment root.
 * Modes are read with stat rather than through the interface, so a backend's own report is not
 * taken as proof of them. The two tests after the parameterized ones stand apart: one limits
 * appendableBytes to make an append stop part way, the other calls createPrivateFolders directly.
 */
#include "platform/foundation/file_system.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed stat
// gives 0, which equals none of the modes expected below, so a missing path fails the comparison.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The contract every backend keeps, run against the POSIX backend and through the
// forwarding wrapper (a fault injector with no faults set must behave the same).
struct Backend {
  // Ends the generated test name, so it must be unique among the backends and use only letters and
  // digits.
  const char* name;
  // A factory, because each test needs a backend made from its own environment.
  std::function<std::unique_ptr<FileSystem>(Environment&)> make;
};

class FileSystemContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { fs_ = GetParam().make(env_.env()); }
  std::filesystem::path root() { return env_.root(); }
  // Declared before fs_, so that fs_ is destroyed first, while the environment it was made from
  // still exists.
  testing_support::TestEnvironment env_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FileSystemContractTest, AppendsCreateTheFileAndItsFoldersPrivately) {
  auto file = root() / "a" / "b" / "day.log";
  Error error;
  auto out = fs_->openForAppending(file, &error);
  ASSERT_TRUE(out) << error.description;
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(root() / "a"), 0700u);
  EXPECT_EQ(modeOf(root() / "a" / "b"), 0700u);
  EXPECT_EQ(out->size(), 0u);
  EXPECT_EQ(out->write("one\n"), 4u);
  EXPECT_EQ(out->write(""), 0u);
  // Adds 4 + 6 bytes to the 4 already written, hence the size of 14. Cutting to 8 then leaves
  // "one\ntwo\n".
  ASSERT_TRUE(appendWholeLines(*out, "two\nthree\n"));
  EXPECT_TRUE(out->sync());
  EXPECT_EQ(out->size(), 14u);
  EXPECT_TRUE(out->truncate(8));
  out.reset();
  // A second opening appends after what is there.
  auto again = fs_->openForAppending(file);
  ASSERT_TRUE(again);
  // Lands at offset 8, the end left by the truncation, which gives the 10 bytes checked below.
  EXPECT_EQ(again->write("4\n"), 2u);
  again.reset();
  EXPECT_EQ(fs_->readFile(file), "one\ntwo\n4\n");
  EXPECT_EQ(fs_->fileSize(file), 10u);
}

TEST_P(FileSystemContractTest, ReplacingListingAndRemoving) {
  auto folder = root() / "cache";
  ASSERT_TRUE(fs_->createFolder(folder));
  EXPECT_EQ(modeOf(folder), 0700u);
  // "b" is made before "a", so the order checked below cannot simply be the order of creation.
  ASSERT_TRUE(fs_->replaceFile(folder / "b", "bee"));
  ASSERT_TRUE(fs_->replaceFile(folder / "a", "old"));
  // As long as "old", so the size in the listing cannot tell the two apart; only reading the file
  // back shows that the replacement took place.
  ASSERT_TRUE(fs_->replaceFile(folder / "a", "ay!"));
  EXPECT_EQ(modeOf(folder / "a"), 0600u);
  ASSERT_TRUE(fs_->replaceFile(folder / ".hidden", "x"));
  ASSERT_TRUE(fs_->createFolder(folder / "sub"));

  auto listed = fs_->listFolder(folder);
  ASSERT_TRUE(listed);
  // Four entries were made, but ".hidden" must be left out. The assertion also guards the indexing
  // that follows.
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].path, folder / "a");
  EXPECT_EQ((*listed)[0].size, 3u);
  EXPECT_FALSE((*listed)[0].isDirectory);
  EXPECT_GT((*listed)[0].modified, 0);
  EXPECT_EQ((*listed)[1].path, folder / "b");
  EXPECT_EQ((*listed)[2].path, folder / "sub");
  EXPECT_TRUE((*listed)[2].isDirectory);
  EXPECT_EQ(fs_->readFile(folder / "a"), "ay!");

  EXPECT_TRUE(fs_->removeFile(folder / "a"));
  EXPECT_TRUE(fs_->removeFile(folder / "a")) << "already gone counts as removed";
  EXPECT_FALSE(fs_->readFile(folder / "a"));
  EXPECT_EQ(fs_->listFolder(folder)->size(), 2u);
}

TEST_P(FileSystemContractTest, FailuresSayWhy) {
  // A regular file where a folder should be: nothing can be made below it.
  auto blocker = root() / "blocker";
  ASSERT_TRUE(fs_->replaceFile(blocker, ""));
  struct Case {
    const char* what;
    // Reduces calls with different results (a pointer, a bool, an optional) to one question: did
    // it succeed?
    std::function<bool(Error&)> run;
  } cases[] = {
      {"open below a file", [&](Error& e) { return fs_->openForAppending(blocker / "x.log", &e) != nullptr; }},
      {"create a folder over a file", [&](Error& e) { return fs_->createFolder(blocker, &e); }},
      {"replace without a folder", [&](Error& e) { return fs_->replaceFile(root() / "none" / "f", "x", &e); }},
      {"read a missing file", [&](Error& e) { return fs_->readFile(root() / "missing", &e).has_value(); }},
      {"size of a missing file", [&](Error& e) { return fs_->fileSize(root() / "missing", &e).has_value(); }},
      {"size of a folder", [&](Error& e) { return fs_->fileSize(root(), &e).has_value(); }},
      {"list a missing folder", [&](Error& e) { return fs_->listFolder(root() / "missing", &e).has_value(); }},
      {"remove a folder", [&](Error& e) { return fs_->removeFile(root(), &e); }},
  };
  for (auto& c : cases) {
    Error error;
    EXPECT_FALSE(c.run(error)) << c.what;
    // Returning failure is not enough: the domain, a nonzero code and a description must be filled
    // in too.
    EXPECT_EQ(error.domain, kFileErrorDomain) << c.what;
    EXPECT_NE(error.code, 0) << c.what;
    EXPECT_FALSE(error.description.empty()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, FileSystemContractTest,
    ::testing::Values(Backend{"Posix", [](Environment& env) { return FileSystem::create(env); }},
                      Backend{"Wrapped",
                              [](Environment& env) -> std::unique_ptr<FileSystem> {
                                return std::make_unique<testing_support::FaultInjectingFileSystem>(env);
                              }}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST(AppendWholeLines, AWriteThatStopsPartWayIsCutBack) {
  testing_support::TestEnvironment env;
  testing_support::FaultInjectingFileSystem fs(env.env());
  auto path = env.root() / "f.log";
  auto file = fs.openForAppending(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(appendWholeLines(*file, "kept\n"));
  // Room for 7 more bytes: the next lines stop part way; then the disk is full.
  for (std::int64_t room : {7, 0}) {
    // Set afresh on each pass. The text is 10 + 8 bytes, so 7 bytes of room end inside the first
    // line, and 0 lets nothing through; both must leave the 5 bytes of "kept\n".
    fs.appendableBytes = room;
    Error error;
    EXPECT_FALSE(appendWholeLines(*file, "lost line\nanother\n", &error)) << room;
    EXPECT_EQ(error.code, ENOSPC) << room;
    EXPECT_EQ(fs.readFile(path), "kept\n") << room;
  }
  fs.appendableBytes = testing_support::FaultInjectingFileSystem::kUnlimited;
  // The same handle must still work after the failures and go on from the end that was cut back
  // to.
  ASSERT_TRUE(appendWholeLines(*file, "after\n"));
  EXPECT_EQ(fs.readFile(path), "kept\nafter\n");
}

TEST(CreatePrivateFolders, MakesOnlyWhatIsMissingAndKeepsExistingModes) {
  testing_support::TestEnvironment env;
  auto existing = env.root() / "shared";
  ASSERT_TRUE(createPrivateFolders(existing));
  // Gives the folder a mode other than the 0700 new folders get, so a changed mode would show.
  // Unlike a mode passed at creation, chmod is not narrowed by the umask.
  ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
  ASSERT_TRUE(createPrivateFolders(existing / "x" / "y"));
  EXPECT_EQ(modeOf(existing), 0755u);
  EXPECT_EQ(modeOf(existing / "x"), 0700u);
  EXPECT_EQ(modeOf(existing / "x" / "y"), 0700u);
  EXPECT_TRUE(createPrivateFolders(existing / "x" / "y" / ""));  // a trailing slash
}

}  // namespace
}  // namespace platform
