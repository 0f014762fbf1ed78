/*
 * Exercises the shared-object registry and the container folders of Environment. Small helper
 * types do the work: their create functions, constructors and destructors call back into the
 * environment, so each test provokes one ordering, locking or re-entry case. The tear-down tests
 * record what happens through g_events, which has to point at a live vector for as long as an
 * object that writes to it can be destroyed.
 */
#include "platform/foundation/environment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/app_container.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

std::vector<std::string>* g_events = nullptr;

struct Older {
  static std::unique_ptr<Older> create(Environment&) { return std::make_unique<Older>(); }
  ~Older() { g_events->push_back("~Older"); }
  int value = 7;
};

struct Late {
  static std::unique_ptr<Late> create(Environment&) {
    g_events->push_back("Late created");
    return std::make_unique<Late>();
  }
  ~Late() { g_events->push_back("~Late"); }
};

// Reaches other singletons from its destructor, as managers that unregister do.
struct Newer {
  static std::unique_ptr<Newer> create(Environment& env) { return std::make_unique<Newer>(env); }
  // Asking for Older here finishes its creation before Newer's, so Older is the older entry and
  // outlives Newer.
  explicit Newer(Environment& env) : env(env) { env.shared<Older>(); }
  ~Newer() {
    g_events->push_back("~Newer sees " + std::to_string(env.shared<Older>().value));
    // First request for Late, made during tear-down. The destroyer list goes from Older, Newer to
    // Older once Newer is popped, then to Older, Late, so Late is destroyed before Older.
    env.shared<Late>();
  }
  Environment& env;
};

TEST(EnvironmentTest, SingletonsAreDestroyedNewestFirstAndStayReachableMeanwhile) {
  std::vector<std::string> events;
  g_events = &events;
  {
    // The inner scope ends the environment while events is still alive, so the destructors'
    // entries can be compared afterwards.
    testing_support::TestEnvironment env;
    Newer& first = env->shared<Newer>();
    EXPECT_EQ(&first, &env->shared<Newer>());
    EXPECT_EQ(Environment::current(), &env.env());
  }
  // The object made during tear-down is destroyed too, not leaked.
  EXPECT_EQ(events, (std::vector<std::string>{"~Newer sees 7", "Late created", "~Late", "~Older"}));
  EXPECT_EQ(Environment::current(), nullptr);
  g_events = nullptr;
}

TEST(EnvironmentTest, InstallReplacesOnlyBeforeFirstUse) {
  // Not compared in this test, but ~Older writes to it, both for the discarded spare and at
  // tear-down.
  std::vector<std::string> events;
  g_events = &events;
  {
    testing_support::TestEnvironment env;
    auto mine = std::make_unique<Older>();
    mine->value = 42;
    EXPECT_TRUE(env->install(std::move(mine)));
    EXPECT_EQ(env->shared<Older>().value, 42);
    EXPECT_FALSE(env->install(std::make_unique<Older>()));  // the spare is discarded
    EXPECT_EQ(env->shared<Older>().value, 42);
  }
  g_events = nullptr;
}

TEST(EnvironmentTest, TheContainersFoldersAreTheAppsOwn) {
  auto root = testing_support::makeTempDir();
  EnvironmentOptions options;
  // Two levels below root, so the parent folder "device" has to be created as well and its mode
  // can be checked with the others.
  options.containerDir = root / "device" / "container";
  options.bundleDir = root;
  {
    Environment env(options);
    for (const auto& dir : {env.containerDir(), env.libraryDir(), env.cachesDir(), documentsDirectory(env),
                            temporaryDirectory(env), root / "device"}) {
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
  }
  std::filesystem::remove_all(root);
}

struct Plain {
  static std::unique_ptr<Plain> create(Environment&) { return std::make_unique<Plain>(); }
  int value = 7;
};

// Its creation reaches another shared object from a second thread, as a manager that
// starts a worker does; creation must not hold the environment's lock meanwhile.
struct CreatesOnAnotherThread {
  static std::unique_ptr<CreatesOnAnotherThread> create(Environment& env) {
    auto made = std::make_unique<CreatesOnAnotherThread>();
    // The join makes create wait for a thread that itself needs the environment's mutex; if
    // shared() held the mutex during creation, this would deadlock.
    std::thread([&] { made->seen = env.shared<Plain>().value; }).join();
    return made;
  }
  int seen = 0;
};

TEST(EnvironmentTest, CreationRunsOutsideTheLockSoItMayReachOthersFromAnyThread) {
  testing_support::TestEnvironment env;
  EXPECT_EQ(env->shared<CreatesOnAnotherThread>().seen, 7);
}

// Counts its creations; the first one waits until a second thread is on its way in.
struct CreatedOnce {
  static std::unique_ptr<CreatedOnce> create(Environment&) {
    // Counted before the wait, because the second thread watches this counter to know that
    // creation has begun.
    ++creations;
    while (!secondAsking.load()) std::this_thread::yield();
    return std::make_unique<CreatedOnce>();
  }
  // Both statics last for the whole process and are not reset, so the test relies on being the
  // first to create this type.
  static inline std::atomic<int> creations{0};
  static inline std::atomic<bool> secondAsking{false};
};

TEST(EnvironmentTest, TwoThreadsAskingAtOnceGetOneObject) {
  testing_support::TestEnvironment env;
  CreatedOnce* second = nullptr;
  std::thread other([&] {
    while (CreatedOnce::creations.load() == 0) std::this_thread::yield();
    // Raised before the call to shared(), which may block until the first creation ends; raised
    // after it, both threads could wait for each other.
    CreatedOnce::secondAsking = true;
    second = &env->shared<CreatedOnce>();
  });
  CreatedOnce* first = &env->shared<CreatedOnce>();
  other.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(CreatedOnce::creations.load(), 1);
}

struct ReachesItself {
  static std::unique_ptr<ReachesItself> create(Environment& env) {
    env.shared<ReachesItself>();
    return std::make_unique<ReachesItself>();
  }
};

TEST(EnvironmentDeathTest, ACreationThatReachesItsOwnTypeEndsWithAMessage) {
  testing_support::TestEnvironment env;
  // The statement runs in a child process, so the abort does not end the test run; the text is
  // matched against the child's stderr.
  EXPECT_DEATH(env->shared<ReachesItself>(), "was reached again while it was being created");
}

}  // namespace
}  // namespace platform
