/*
 * Runs one set of contract tests against both the memory and the SQLite backend, then tests what
 * only a store on disk can show: survival across a restart, file modes, failed openings and
 * sharing between processes. The contract tests get their store from a factory, so a new backend
 * joins by adding a factory to the list of parameters. The two-process test starts a child that
 * runs another test in this program, with its input in environment variables and its outcome in
 * the exit status. The last part breaks one call at a time through the forwarding store and checks
 * what callers see.
 */
#include "platform/security/keychain_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/sqlite_database.h"
#include "tests/support/child_process.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::ChildProcess;
using testing_support::TestEnvironment;

// Built from the container directory without asking the store, so the disk tests also pin down
// where create puts the database.
std::filesystem::path keychainFile(const Environment& env) {
  return env.containerDir() / "Library" / "Keychain" / "keychain.sqlite";
}

// One contract, run against every backend.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<KeychainStore>(Environment&)> make;
};

class KeychainContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { store_ = GetParam().make(t_.env()); }
  // Members are destroyed in reverse order, so the store must stay declared after the environment:
  // it then closes while the environment still exists.
  TestEnvironment t_;
  std::unique_ptr<KeychainStore> store_;
};

TEST_P(KeychainContractTest, AbsentItemsAreNotFoundNotFailures) {
  KeychainResult result = store_->readItem("com.example.game", "device");
  EXPECT_TRUE(result.notFound());
  EXPECT_EQ(store_->read("com.example.game", "device"), std::nullopt);
  EXPECT_TRUE(store_->removeItem("com.example.game", "device").notFound());
  EXPECT_TRUE(store_->remove("com.example.game", "device"));
}

TEST_P(KeychainContractTest, WriteReadReplaceRemove) {
  ASSERT_TRUE(store_->writeItem("svc", "account", "first").ok());
  KeychainResult found = store_->readItem("svc", "account");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value, "first");
  ASSERT_TRUE(store_->write("svc", "account", "second"));
  EXPECT_EQ(store_->read("svc", "account"), "second");
  EXPECT_TRUE(store_->removeItem("svc", "account").ok());
  EXPECT_TRUE(store_->readItem("svc", "account").notFound());
  EXPECT_TRUE(store_->removeItem("svc", "account").notFound());
}

// A backend that joined service and key into one text would see "abc" for both of the first two
// writes and lose the first value.
TEST_P(KeychainContractTest, ServicesAndKeysAreSeparateAddresses) {
  ASSERT_TRUE(store_->write("a", "bc", "1"));
  ASSERT_TRUE(store_->write("ab", "c", "2"));
  ASSERT_TRUE(store_->write("other", "bc", "3"));
  ASSERT_TRUE(store_->write("a", "BC", "4"));
  EXPECT_EQ(store_->read("a", "bc"), "1");
  EXPECT_EQ(store_->read("ab", "c"), "2");
  EXPECT_EQ(store_->read("other", "bc"), "3");
  EXPECT_EQ(store_->read("a", "BC"), "4");
  // Removing one address must leave alone both its neighbour with the same joined text and the
  // item with the same key under another service.
  ASSERT_TRUE(store_->remove("a", "bc"));
  EXPECT_EQ(store_->read("ab", "c"), "2");
  EXPECT_EQ(store_->read("other", "bc"), "3");
}

TEST_P(KeychainContractTest, BytesAreKeptExactly) {
  // Each text serves as service, key and value at once. The length of 8 keeps the NUL and the four
  // bytes after it, and the SQL fragment would do damage if a backend spliced its input into a
  // statement.
  const std::string texts[] = {
      "",
      std::string("nul\0byte", 8),
      "x'); DELETE FROM items; --",
      "\"quotes\" and %_ wildcards",
      "\xff\xfe not UTF-8 \xc3",
      "[{\"uid\":\"1\",\"token\":\"t\"}]",
      std::string(1 << 20, 'z'),
  };
  for (const std::string& text : texts) {
    // Cut to 40 bytes so that a failure with the 1 MiB text does not flood the log.
    SCOPED_TRACE(text.substr(0, 40));
    ASSERT_TRUE(store_->write(text, text, text));
    KeychainResult found = store_->readItem(text, text);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value, text);
  }
  // "nul" is not the same address as "nul\0byte".
  EXPECT_TRUE(store_->readItem("nul", "nul").notFound());
  // The empty text was stored under an empty service and an empty key, so an empty service with
  // another key must still find nothing.
  EXPECT_TRUE(store_->readItem("", "x").notFound());
}

// The workers share the store but not their keys ("0:5" belongs to worker 0), so each read has one
// right answer however the threads interleave. Of the 160 items written, the 80 with an odd index
// are removed again.
TEST_P(KeychainContractTest, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    // w is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        std::string key = std::to_string(w) + ":" + std::to_string(i);
        EXPECT_TRUE(store_->write("svc", key, key));
        EXPECT_EQ(store_->read("svc", key), key);
        if (i % 2) {
          EXPECT_TRUE(store_->remove("svc", key));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 40; ++i) {
      std::string key = std::to_string(w) + ":" + std::to_string(i);
      EXPECT_EQ(store_->read("svc", key), i % 2 ? std::nullopt : std::optional<std::string>(key));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainContractTest,
    ::testing::Values(Backend{"Memory", [](Environment&) { return newMemoryKeychainStore(); }},
                      Backend{"Sqlite", [](Environment& env) { return KeychainStore::create(env); }}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// Permission bits of the path. A failed stat gives 0xFFFF, which lies above the 07777 mask, so a
// missing file can never pass for one with the expected mode.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

TEST(SqliteKeychainStoreTest, SurvivesARestartOnTheSameContainer) {
  auto root = testing_support::makeTempDir();
  EnvironmentOptions options;
  options.containerDir = root / "container";
  options.bundleDir = root;
  options.virtualTime = true;
  {
    // The scope ends the first environment before the second one is built on the same container,
    // so the value read below has to come from the disk.
    Environment env(options);
    ASSERT_TRUE(env.shared<KeychainStore>().write("com.example.game", "deviceGroup", "device-1"));
    ASSERT_TRUE(env.shared<KeychainStore>().write("com.example.game", "gone", "x"));
    ASSERT_TRUE(env.shared<KeychainStore>().remove("com.example.game", "gone"));
  }
  {
    Environment env(options);
    EXPECT_EQ(env.shared<KeychainStore>().read("com.example.game", "deviceGroup"), "device-1");
    EXPECT_TRUE(env.shared<KeychainStore>().readItem("com.example.game", "gone").notFound());
  }
  std::filesystem::remove_all(root);
}

TEST(SqliteKeychainStoreTest, FilesArePrivate) {
  TestEnvironment t;
  auto store = KeychainStore::create(t.env());
  // The store opens its file on a thread of its own; this write waits for that, so the files exist
  // before their modes are checked.
  ASSERT_TRUE(store->write("svc", "key", "secret"));
  auto file = keychainFile(t.env());
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  // In WAL mode the log and the shared-memory index exist while the store is open.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = file;
    // += appends without a path separator, giving keychain.sqlite-wal beside the database.
    side += suffix;
    EXPECT_EQ(modeOf(side), 0600u) << suffix;
  }
}

TEST(SqliteKeychainStoreTest, FilesLeftWithWiderModesAreMadePrivate) {
  TestEnvironment t;
  auto file = keychainFile(t.env());
  {
    auto store = KeychainStore::create(t.env());
    ASSERT_TRUE(store->write("svc", "key", "secret"));
  }
  ASSERT_EQ(::chmod(file.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // Modes are tightened when a database is opened, so a new store is needed here. For the folder,
  // 0755 has group and other bits set and is masked with 07700 down to 0700.
  auto store = KeychainStore::create(t.env());
  // Reading first makes sure the opening is over before the modes are looked at.
  EXPECT_EQ(store->read("svc", "key"), "secret");
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SqliteKeychainStoreTest, AnUnreadableFileFailsWithoutBeingTouched) {
  TestEnvironment t;
  auto file = keychainFile(t.env());
  std::filesystem::create_directories(file.parent_path());
  const std::string junk(8192, '#');
  ASSERT_TRUE(writeFileAtomically(file, junk, 0600));
  auto store = KeychainStore::create(t.env());
  KeychainResult read = store->readItem("svc", "key");
  ASSERT_TRUE(read.failed());  // not "not found": a caller must not write over it
  // The folder step succeeded and the opening of the file did not, so the error keeps SQLite's
  // domain.
  EXPECT_EQ(read.error.domain, kSqliteErrorDomain);
  EXPECT_FALSE(read.error.description.empty());
  EXPECT_TRUE(store->writeItem("svc", "key", "v").failed());
  EXPECT_TRUE(store->removeItem("svc", "key").failed());
  // For a missing item remove answers true; here it must be false, since the store cannot tell
  // whether the item exists.
  EXPECT_FALSE(store->remove("svc", "key"));
  EXPECT_EQ(readFile(file), junk);
}

TEST(SqliteKeychainStoreTest, AnUnusableFolderFailsAndTheStoreRecoversLater) {
  TestEnvironment t;
  auto file = keychainFile(t.env());
  // Creates only the Library level, leaving the name Keychain free for the plain file written
  // next.
  std::filesystem::create_directories(file.parent_path().parent_path());
  ASSERT_TRUE(writeFileAtomically(file.parent_path(), "a file where the folder belongs"));
  auto store = KeychainStore::create(t.env());
  // The opening begun by the constructor fails unseen; this call tries again itself and returns
  // the reason from its own attempt.
  KeychainResult write = store->writeItem("svc", "key", "v");
  ASSERT_TRUE(write.failed());
  EXPECT_EQ(write.error.domain, kKeychainErrorDomain);
  std::filesystem::remove(file.parent_path());
  EXPECT_TRUE(store->write("svc", "key", "v"));  // every call tries to open again
  EXPECT_EQ(store->read("svc", "key"), "v");
}

// The child side of the two-process tests: reads what the parent wrote, then writes
// items of its own, and reports through its exit status.
constexpr const char* kChildFileVar = "GS_KEYCHAIN_CHILD_FILE";
constexpr const char* kChildPrefixVar = "GS_KEYCHAIN_CHILD_PREFIX";
// Used by both sides: the parent must know how many items the child wrote to check them
// afterwards.
constexpr int kItemsPerProcess = 150;

// In a normal run the variable is unset and the test skips itself. As a child it leaves through
// _exit, so the status names the step that went wrong: 2 the parent's item was not read, 3 it had
// another value, 4 a numbered write failed, 5 the final write failed.
TEST(KeychainChildProcess, ReadThenWrite) {
  std::string file = testing_support::childEnv(kChildFileVar);
  if (file.empty()) GTEST_SKIP() << "runs only as a child process";
  auto store = newSqliteKeychainStore(file);
  KeychainResult fromParent = store->readItem("svc", "parent");
  if (!fromParent.ok()) _exit(2);
  if (fromParent.value != "written by the parent") _exit(3);
  std::string prefix = testing_support::childEnv(kChildPrefixVar);
  for (int i = 0; i < kItemsPerProcess; ++i) {
    if (!store->write("svc", prefix + std::to_string(i), "child")) _exit(4);
  }
  _exit(store->write("svc", "child", "written by the child") ? 0 : 5);
}

TEST(SqliteKeychainStoreTest, TwoProcessesShareTheStore) {
  TestEnvironment t;
  auto store = KeychainStore::create(t.env());
  // Written before the child starts, because the child reads this item first and gives up without
  // it.
  ASSERT_TRUE(store->write("svc", "parent", "written by the parent"));
  // The name must match the suite and test name of the child side above. The prefix "c" keeps the
  // child's keys, c0 to c149, apart from the parent's p0 to p149.
  auto child = ChildProcess::start("KeychainChildProcess.ReadThenWrite",
                                   {{kChildFileVar, keychainFile(t.env()).string()}, {kChildPrefixVar, "c"}});
  ASSERT_TRUE(child.started());
  // Both processes write at the same time; busy connections wait instead of failing.
  for (int i = 0; i < kItemsPerProcess; ++i) ASSERT_TRUE(store->write("svc", "p" + std::to_string(i), "parent"));
  // Waiting for status 0 before reading ensures that the child's writes are finished.
  ASSERT_EQ(child.wait(), 0);
  // The parent's open connection sees the child's writes.
  EXPECT_EQ(store->read("svc", "child"), "written by the child");
  for (int i = 0; i < kItemsPerProcess; ++i) {
    EXPECT_EQ(store->read("svc", "c" + std::to_string(i)), "child");
    EXPECT_EQ(store->read("svc", "p" + std::to_string(i)), "parent");
  }
}

// Fault injection through the forwarding base: each injector overrides one call.
class FailingReads : public ForwardingKeychainStore {
 public:
  using ForwardingKeychainStore::ForwardingKeychainStore;
  KeychainResult readItem(std::string_view, std::string_view) override {
    return KeychainResult::failure(Error::make(kKeychainErrorDomain, 99, "injected read failure"));
  }
};

class FailingWrites : public ForwardingKeychainStore {
 public:
  using ForwardingKeychainStore::ForwardingKeychainStore;
  // Returns without calling the target, so the item stored there stays as it was.
  KeychainResult writeItem(std::string_view, std::string_view, std::string_view) override {
    return KeychainResult::failure(Error::make(kKeychainErrorDomain, 98, "injected write failure"));
  }
};

class FailingRemoves : public ForwardingKeychainStore {
 public:
  using ForwardingKeychainStore::ForwardingKeychainStore;
  KeychainResult removeItem(std::string_view, std::string_view) override {
    return KeychainResult::failure(Error::make(kKeychainErrorDomain, 97, "injected remove failure"));
  }
};

TEST(ForwardingKeychainStoreTest, AnInjectedFailureReachesTheCallerAndTheRestForwards) {
  // Each block gets a fresh store holding one item, so no injector sees the changes of another.
  auto seeded = [] {
    auto store = newMemoryKeychainStore();
    store->write("svc", "key", "stored");
    return store;
  };
  {
    FailingReads store(seeded());
    KeychainResult read = store.readItem("svc", "key");
    EXPECT_TRUE(read.failed());
    EXPECT_EQ(read.error.code, 99);
    // read is not virtual but calls the overridden readItem, so the injected failure shows up here
    // as nullopt.
    EXPECT_EQ(store.read("svc", "key"), std::nullopt);
    EXPECT_TRUE(store.write("svc", "key", "new"));  // forwarded
    // Asks the wrapped store directly, going round the broken read, to prove that the write
    // arrived.
    EXPECT_EQ(store.target().read("svc", "key"), "new");
  }
  {
    FailingWrites store(seeded());
    EXPECT_FALSE(store.write("svc", "key", "new"));
    EXPECT_EQ(store.read("svc", "key"), "stored");
    EXPECT_TRUE(store.remove("svc", "key"));
  }
  {
    FailingRemoves store(seeded());
    EXPECT_FALSE(store.remove("svc", "key"));
    // The injector fails before any lookup, so even a key that was never stored must not be
    // reported as gone.
    EXPECT_FALSE(store.remove("svc", "absent"));  // failed, not "nothing there"
    EXPECT_EQ(store.read("svc", "key"), "stored");
  }
}

}  // namespace
}  // namespace platform
