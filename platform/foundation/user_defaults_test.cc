/*
 * Checks the key-value store through its public calls and the SQLite layer beneath it directly.
 * Tests of conversions, registration and refusals take the store from a fresh TestEnvironment,
 * while those about the file's content mostly open stores on a chosen path, so that two can share
 * one file or follow each other. A store answers reads from a cache filled when it opens, so what
 * reached the file is proved by reopening or by synchronize(). The crash test starts a second
 * process that writes until it is killed, then inspects the file left behind.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>
#include <algorithm>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/sqlite_database.h"
#include "tests/support/child_process.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::ChildProcess;
using testing_support::TestEnvironment;

std::filesystem::path defaultsFile(const Environment& env) {
  return env.containerDir() / "Library" / "Preferences" / "defaults.sqlite";
}

// A miss is an ordinary answer, so lastError stays empty. integer() cannot tell an absent key from
// a stored 0; object() can.
TEST(UserDefaultsTest, AbsentKeysReadAsEmptyDefaults) {
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  EXPECT_EQ(defaults.object("missing"), std::nullopt);
  EXPECT_EQ(defaults.string("missing"), std::nullopt);
  EXPECT_EQ(defaults.integer("missing"), 0);
  EXPECT_EQ(defaults.doubleValue("missing"), 0.0);
  EXPECT_FALSE(defaults.boolValue("missing"));
  EXPECT_EQ(defaults.lastError(), std::nullopt);
}

// Each stored value read back through every typed read.
struct TypedCase {
  // Serves both as the key the value is stored under and as the trace label when a case fails.
  const char* name;
  Json stored;
  // Empty for objects and arrays, which have no string form; booleans do have one, true reading as
  // "1".
  std::optional<std::string> asString;
  // Fractions are cut toward zero, -2.75 giving -2, and values too large stop at the int64
  // maximum.
  std::int64_t asInteger;
  double asDouble;
  // Not derivable from asInteger: "YES" and 0.25 both read as integer 0 yet are true, while "000"
  // is false.
  bool asBool;
};

TEST(UserDefaultsTest, TypedReadsConvertLikeThePlatform) {
  // Finite, so the store accepts it, but far outside the int64 range, which makes the integer read
  // stop at its maximum.
  const double big = 1e300;
  const TypedCase cases[] = {
      {"text", Json("hello"), "hello", 0, 0.0, false},
      {"numeric text", Json("  -42.5xyz"), "  -42.5xyz", -42, -42.5, true},
      {"text yes", Json("YES"), "YES", 0, 0.0, true},
      {"text zero", Json("000"), "000", 0, 0.0, false},
      {"text 007", Json("007"), "007", 7, 7.0, true},
      {"text huge", Json("99999999999999999999"), "99999999999999999999",
       std::numeric_limits<std::int64_t>::max(), 1e20, true},
      {"integer", Json(42), "42", 42, 42.0, true},
      {"negative", Json(-7), "-7", -7, -7.0, true},
      {"zero", Json(0), "0", 0, 0.0, false},
      {"unsigned max", Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615",
       std::numeric_limits<std::int64_t>::max(), 18446744073709551615.0, true},
      {"double", Json(2.75), "2.75", 2, 2.75, true},
      {"negative double", Json(-2.75), "-2.75", -2, -2.75, true},
      {"fraction", Json(0.25), "0.25", 0, 0.25, true},
      {"huge double", Json(big), "1e+300", std::numeric_limits<std::int64_t>::max(), big, true},
      {"true", Json(true), "1", 1, 1.0, true},
      {"false", Json(false), "0", 0, 0.0, false},
      {"object", Json{{"a", 1}}, std::nullopt, 0, 0.0, false},
      {"array", Json::array({1, 2}), std::nullopt, 0, 0.0, false},
  };
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(defaults.set(c.name, c.stored));
    // set() keeps the value itself in the cache, so this loop tests conversions only; the trip
    // through JSON text is tested by reopening a store.
    EXPECT_EQ(defaults.object(c.name), c.stored);
    EXPECT_EQ(defaults.string(c.name), c.asString);
    EXPECT_EQ(defaults.integer(c.name), c.asInteger);
    EXPECT_DOUBLE_EQ(defaults.doubleValue(c.name), c.asDouble);
    EXPECT_EQ(defaults.boolValue(c.name), c.asBool);
  }
}

TEST(UserDefaultsTest, TypedWritersStoreTheirType) {
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  ASSERT_TRUE(defaults.setString("s", "text"));
  // Needs more than 32 bits, so a narrowing anywhere on the way would change it.
  ASSERT_TRUE(defaults.setInteger("i", -9000000000));
  ASSERT_TRUE(defaults.setDouble("d", 0.1));
  ASSERT_TRUE(defaults.setBool("b", true));
  EXPECT_EQ(defaults.object("s"), Json("text"));
  EXPECT_EQ(defaults.object("i"), Json(-9000000000));
  EXPECT_EQ(defaults.object("d"), Json(0.1));
  // Json never treats a boolean as equal to a number, so a writer that stored 1 for true would
  // fail here.
  EXPECT_EQ(defaults.object("b"), Json(true));
}

// The environments are built by hand on one container folder, so that the folder outlives the
// first of them.
TEST(UserDefaultsTest, SurvivesReopeningTheContainer) {
  auto root = testing_support::makeTempDir();
  EnvironmentOptions options;
  options.containerDir = root / "container";
  options.bundleDir = root;
  options.virtualTime = true;
  // Only a null at the top level means removal; the null under "z" is part of the value and has to
  // come back.
  const Json nested = Json::parse(R"({"list":[1,"two",{"three":3.5}],"flag":false,"z":null})");
  {
    Environment env(options);
    UserDefaults& defaults = env.shared<UserDefaults>();
    ASSERT_TRUE(defaults.set("nested", nested));
    ASSERT_TRUE(defaults.setInteger("hostIndex", 2));
    ASSERT_TRUE(defaults.setString("gone", "x"));
    ASSERT_TRUE(defaults.remove("gone"));
  }
  {
    // This environment's store starts with an empty cache, so whatever it returns was read from
    // the rows of the file.
    Environment env(options);
    UserDefaults& defaults = env.shared<UserDefaults>();
    EXPECT_EQ(defaults.object("nested"), nested);
    // Member order is kept.
    EXPECT_EQ(toJsonText(*defaults.object("nested")), toJsonText(nested));
    EXPECT_EQ(defaults.integer("hostIndex"), 2);
    EXPECT_EQ(defaults.object("gone"), std::nullopt);
  }
  std::filesystem::remove_all(root);
}

// A database that syncs in the background: commits are in the file for another connection
// (and a killed process) at once, and the background sync copies the log back into the
// database file, the checkpoint the connection no longer runs itself. A full-sync
// database without it is unchanged.
TEST(SqliteDatabaseTest, SyncInBackgroundWritesThroughAndCheckpointsOffTheCallersThread) {
  testing_support::ScopedTempDir dir;
  for (bool inBackground : {true, false}) {
    SCOPED_TRACE(inBackground);
    const std::filesystem::path file = dir.path / (inBackground ? "behind.sqlite" : "full.sqlite");
    SqliteOptions options;
    options.fullSync = true;
    options.syncInBackground = inBackground;
    auto db = SqliteDatabase::open(file, options);
    ASSERT_TRUE(db);
    // exec() and run() return an error when they fail, so false means success in these checks.
    ASSERT_FALSE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
    for (int i = 0; i < 50; ++i) {
      SqliteStatement* insert = db->statement("INSERT INTO t (v) VALUES (?1)");
      ASSERT_TRUE(insert);
      insert->bindText(1, std::string(200, 'a' + i % 26));
      ASSERT_FALSE(insert->run());
    }
    // Opened while the first connection is still open and before any wait for the sync, so the
    // rows must already be visible to others through the log.
    auto other = SqliteDatabase::open(file, SqliteOptions{});
    ASSERT_TRUE(other);
    SqliteStatement* count = other->statement("SELECT count(*) FROM t");
    ASSERT_EQ(count->step(), SqliteStatement::Step::row);
    EXPECT_EQ(count->columnInt64(0), 50);
    // Ends the read that step() began, so this connection holds no snapshot of the log while the
    // sync works.
    count->reset();
    SqliteStatement* mode = db->statement("PRAGMA synchronous");
    ASSERT_EQ(mode->step(), SqliteStatement::Step::row);
    EXPECT_EQ(mode->columnInt64(0), inBackground ? 0 : 2);  // the caller's connection never syncs, else FULL
    if (inBackground) {
      // Without this wait the size check would race with the thread that copies the log back.
      SqliteDatabase::waitForBackgroundSyncs();
      // 50 rows of 200 bytes take a few pages: copied back, the database file holds them.
      EXPECT_GT(std::filesystem::file_size(file), 3u * 4096);
    }
  }
}

// A new file is switched to the log without a sync on the caller's thread; its first
// durable state comes from the background sync, which copies the first commits back: after
// it the database file alone, with no log beside it, holds the schema and the rows.
TEST(SqliteDatabaseTest, ANewFilesFirstStateReachesTheDatabaseFileThroughTheBackgroundSync) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path file = dir.path / "new.sqlite";
  SqliteOptions options;
  options.fullSync = true;
  options.syncInBackground = true;
  auto db = SqliteDatabase::open(file, options);
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
  SqliteStatement* insert = db->statement("INSERT INTO t (v) VALUES (?1)");
  ASSERT_TRUE(insert);
  insert->bindText(1, "first");
  ASSERT_FALSE(insert->run());
  SqliteDatabase::waitForBackgroundSyncs();

  const std::filesystem::path alone = dir.path / "alone.sqlite";
  // Copied while db is still open: SQLite normally folds the log back when the last connection
  // closes, which would hide a background sync that had done nothing.
  std::filesystem::copy_file(file, alone);
  ASSERT_FALSE(std::filesystem::exists(dir.path / "alone.sqlite-wal"));
  auto copy = SqliteDatabase::open(alone, SqliteOptions{});
  ASSERT_TRUE(copy);
  SqliteStatement* read = copy->statement("SELECT v FROM t");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->step(), SqliteStatement::Step::row);
  EXPECT_EQ(read->columnText(0), "first");
  read->reset();

  // Reopened, the file is no longer new: the same settings, the same answers.
  db.reset();
  db = SqliteDatabase::open(file, options);
  ASSERT_TRUE(db);
  SqliteStatement* mode = db->statement("PRAGMA journal_mode");
  ASSERT_EQ(mode->step(), SqliteStatement::Step::row);
  // Log mode is recorded in the database file itself, so it persists across connections.
  EXPECT_EQ(mode->columnText(0), "wal");
  mode->reset();
  SqliteStatement* count = db->statement("SELECT count(*) FROM t");
  ASSERT_EQ(count->step(), SqliteStatement::Step::row);
  EXPECT_EQ(count->columnInt64(0), 1);
  count->reset();
}

TEST(UserDefaultsTest, KeysAndTextsWithSqlMetacharactersAreStoredLiterally) {
  // Keys travel as bound parameters, so quotes and wildcards carry no meaning. The empty key is
  // legal because an empty text is not NULL, and the explicit length 10 keeps the bytes after the
  // NUL.
  const std::string keys[] = {
      "it's",
      "\"quoted\"",
      "x'); DROP TABLE defaults; --",
      "%_*?[]",
      "",
      std::string("nul\0inside", 10),
      "ключ 鍵",
  };
  TestEnvironment t;
  auto file = defaultsFile(t.env());
  {
    auto defaults = newSqliteUserDefaults(file);
    for (const std::string& key : keys) ASSERT_TRUE(defaults->setString(key, "value of " + key)) << key;
    // A key differing only after the NUL byte is its own key.
    EXPECT_EQ(defaults->object("nul"), std::nullopt);
  }
  // The first store is gone by now, so these lookups succeed only if each key came back from its
  // row byte for byte.
  auto reopened = newSqliteUserDefaults(file);
  for (const std::string& key : keys) EXPECT_EQ(reopened->string(key), "value of " + key) << key;
  // Pasted into SQL text, the third key would have closed its literal right after x.
  EXPECT_EQ(reopened->object("x"), std::nullopt);
}

// Lookups try the stored values first and the registered ones second, and registering writes
// nothing to the file.
TEST(UserDefaultsTest, NullRemovesAndRegisteredDefaultsShowThrough) {
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  defaults.registerDefaults(Json{{"volume", 5}, {"name", "guest"}});
  defaults.registerDefaults(Json::array({1}));  // ignored
  EXPECT_EQ(defaults.integer("volume"), 5);
  ASSERT_TRUE(defaults.setInteger("volume", 9));
  EXPECT_EQ(defaults.integer("volume"), 9);
  ASSERT_TRUE(defaults.set("volume", Json()));  // null removes
  // Removal erased only the stored 9, which uncovers the registered 5 again.
  EXPECT_EQ(defaults.integer("volume"), 5);
  // The array passed to the second registration was dropped whole, leaving the first registration
  // in force.
  EXPECT_EQ(defaults.string("name"), "guest");
}

TEST(UserDefaultsTest, RefusesValuesJsonCannotHoldAndKeepsTheOldOne) {
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  ASSERT_TRUE(defaults.setDouble("d", 1.5));
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // The refusal comes before the database is touched, so both the row and the cached value stay
    // at 1.5.
    EXPECT_FALSE(defaults.setDouble("d", bad));
    ASSERT_TRUE(defaults.lastError().has_value());
    EXPECT_EQ(defaults.lastError()->domain, kUserDefaultsErrorDomain);
    EXPECT_EQ(defaults.lastError()->code, kUserDefaultsValueNotStorable);
    EXPECT_EQ(defaults.doubleValue("d"), 1.5);
  }
  // The check descends into containers: the object leads to the array, where 1.0 passes and the
  // infinity is refused.
  EXPECT_FALSE(defaults.set("d", Json{{"deep", Json::array({1.0, INFINITY})}}));
  EXPECT_FALSE(defaults.set("b", Json::binary({1, 2, 3})));
  EXPECT_TRUE(defaults.setDouble("d", 2.5));
  // A successful write clears the error left by the refusals before it.
  EXPECT_EQ(defaults.lastError(), std::nullopt);
}

TEST(UserDefaultsTest, SynchronizePicksUpWritesOfAnotherConnection) {
  TestEnvironment t;
  auto file = defaultsFile(t.env());
  auto first = newSqliteUserDefaults(file);
  auto second = newSqliteUserDefaults(file);
  // The constructor only starts the loading on another thread, and this read waits for it.
  // Otherwise the second store might load after the write below and see the value too early.
  EXPECT_EQ(second->string("shared"), std::nullopt);  // its cache is read by now
  ASSERT_TRUE(first->setString("shared", "from first"));
  EXPECT_EQ(second->string("shared"), std::nullopt);  // served from its cache
  EXPECT_TRUE(second->synchronize());
  EXPECT_EQ(second->string("shared"), "from first");
  ASSERT_TRUE(first->remove("shared"));
  // Synchronizing replaces the whole cache instead of merging into it, which is why a row deleted
  // elsewhere disappears here as well.
  EXPECT_TRUE(second->synchronize());
  EXPECT_EQ(second->string("shared"), std::nullopt);
}

TEST(UserDefaultsTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone) {
  TestEnvironment t;
  auto file = defaultsFile(t.env());
  std::filesystem::create_directories(file.parent_path());
  // These bytes lack the header that SQLite expects at the start of a database, so opening the
  // store fails.
  const std::string junk(4096, 'j');
  ASSERT_TRUE(writeFileAtomically(file, junk));

  auto defaults = newSqliteUserDefaults(file);
  defaults->registerDefaults(Json{{"k", "registered"}});
  // Registered values live in memory, so reads still work when the database could not be opened.
  EXPECT_EQ(defaults->string("k"), "registered");
  // Each write tries the opening again; when that fails, set() returns before it changes the
  // cache, so the registered value still shows afterwards.
  EXPECT_FALSE(defaults->setString("k", "new"));
  ASSERT_TRUE(defaults->lastError().has_value());
  EXPECT_EQ(defaults->lastError()->domain, kSqliteErrorDomain);
  EXPECT_FALSE(defaults->synchronize());
  EXPECT_EQ(defaults->string("k"), "registered");
  EXPECT_EQ(readFile(file), junk);
}

// The child side of KillDuringWritesLeavesEveryValueWhole: writes rounds of values for
// ever, reporting each finished round on a pipe, until it is killed.
constexpr const char* kChildFileVar = "GS_DEFAULTS_CHILD_FILE";
// Carries the pipe's descriptor as decimal text; the number is usable because the child is started
// with that descriptor handed on.
constexpr const char* kChildPipeVar = "GS_DEFAULTS_CHILD_PIPE";
// Shared by the writing child and the checking parent, which expects every one of these keys to
// exist.
constexpr int kKeys = 8;

// Depends on nothing but its arguments, so the parent can rebuild the exact value from the round
// it finds. The pad is 100 to 3099 characters long: round 20, key 3 gives 743, so 843; round 81,
// key 3 wraps to 100.
Json roundValue(int round, int key) {
  // Sizes vary so that rows move between pages.
  return Json{{"round", round}, {"key", key}, {"pad", std::string(100 + (round * 37 + key) % 3000, 'p')}};
}

TEST(UserDefaultsChildProcess, WriteRoundsUntilKilled) {
  // In an ordinary run the variable is not set, and the endless loop below is skipped.
  std::string file = testing_support::childEnv(kChildFileVar);
  if (file.empty()) GTEST_SKIP() << "runs only as a child process";
  int pipeFd = std::atoi(testing_support::childEnv(kChildPipeVar).c_str());
  auto defaults = newSqliteUserDefaults(file);
  for (int round = 1;; ++round) {
    for (int key = 0; key < kKeys; ++key) {
      // Exit codes 2 and 3 differ from the status of a kill, so the parent notices a child that
      // failed by itself.
      if (!defaults->set("key" + std::to_string(key), roundValue(round, key))) _exit(2);
    }
    char done = 1;
    // Sent only after all eight writes succeeded, so n bytes in the pipe prove that rounds 1 to n
    // are committed.
    if (::write(pipeFd, &done, 1) != 1) _exit(3);
  }
}

TEST(UserDefaultsTest, KillDuringWritesLeavesEveryValueWhole) {
  TestEnvironment t;
  auto file = defaultsFile(t.env());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto child = ChildProcess::start("UserDefaultsChildProcess.WriteRoundsUntilKilled",
                                   {{kChildFileVar, file.string()}, {kChildPipeVar, std::to_string(fds[1])}},
                                   fds[1]);
  ::close(fds[1]);
  // Let a few rounds finish, then kill the child in the middle of its next ones.
  int rounds = 0;
  // The parent has closed its own writing end, so a child that dies early makes read() return 0
  // instead of blocking for ever.
  char byte;
  while (rounds < 20 && ::read(fds[0], &byte, 1) == 1) ++rounds;
  child.kill();
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  ::close(fds[0]);
  ASSERT_EQ(rounds, 20) << "the child stopped writing early";

  auto defaults = newSqliteUserDefaults(file);
  // Waits for the opening thread, so an empty error means that the schema and every row were read
  // after the kill.
  ASSERT_EQ(defaults->lastError(), std::nullopt);
  // Both start outside the possible rounds, so the first key replaces them.
  int lowest = 1 << 30, highest = 0;
  for (int key = 0; key < kKeys; ++key) {
    SCOPED_TRACE(key);
    std::optional<Json> value = defaults->object("key" + std::to_string(key));
    ASSERT_TRUE(value.has_value());
    int round = value->at("round").get<int>();
    EXPECT_EQ(*value, roundValue(round, key));  // whole: the pad matches its round
    lowest = std::min(lowest, round);
    highest = std::max(highest, round);
  }
  EXPECT_GE(lowest, 20);
  // Keys are written in order: a kill in round 23 after key 4 leaves keys 0 to 4 at 23 and keys 5
  // to 7 at 22.
  EXPECT_LE(highest - lowest, 1);  // one round at most was under way

  Error error;
  auto db = SqliteDatabase::open(file, SqliteOptions{}, &error);
  ASSERT_TRUE(db) << error.description;
  // Examines the structure of the whole database, which reading rows would not reveal, and answers
  // with the single row "ok" when it finds no damage.
  SqliteStatement* check = db->statement("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_EQ(check->step(), SqliteStatement::Step::row);
  EXPECT_EQ(check->columnText(0), "ok");
}

TEST(UserDefaultsTest, ConcurrentWritersAndReadersOnOneStore) {
  TestEnvironment t;
  UserDefaults& defaults = t->shared<UserDefaults>();
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    // w is copied because the loop goes on changing it; the store may be captured by reference
    // since the threads are joined before it goes away.
    threads.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(defaults.setInteger("w" + std::to_string(w) + "." + std::to_string(i), i));
        (void)defaults.integer("w0.0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Reloads the cache from the file, so the loop below checks the 200 committed rows and not
  // merely what the writers left in memory.
  ASSERT_TRUE(defaults.synchronize());
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 50; ++i) EXPECT_EQ(defaults.integer("w" + std::to_string(w) + "." + std::to_string(i)), i);
}

}  // namespace
}  // namespace platform
