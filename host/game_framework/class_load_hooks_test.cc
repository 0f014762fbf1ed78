/*
 * Checks that hooks run in the order added on each environment given, that an empty one is
 * skipped, and that clear() ends it.
 */
#include "host/game_framework/class_load_hooks.h"

#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

namespace host {
namespace {

TEST(ClassLoadHooksTest, RecordedHooksRunInOrderOnEachEnvironmentTheyAreGiven) {
  std::vector<std::pair<int, platform::Environment*>> ran;
  ClassLoadHooks::add([&](platform::Environment& env) { ran.push_back({1, &env}); });
  ClassLoadHooks::add({});
  ClassLoadHooks::add([&](platform::Environment& env) { ran.push_back({2, &env}); });
  testing_support::TestEnvironment first;
  ClassLoadHooks::runAll(first.env());
  testing_support::TestEnvironment second;
  ClassLoadHooks::runAll(second.env());
  EXPECT_EQ(ran, (std::vector<std::pair<int, platform::Environment*>>{
                     {1, &first.env()}, {2, &first.env()}, {1, &second.env()}, {2, &second.env()}}));
  // The list outlives the test while the hooks hold `ran` by reference, so they must be dropped
  // before it goes out of scope. The count staying at four shows that they were.
  ClassLoadHooks::clear();
  ClassLoadHooks::runAll(first.env());
  EXPECT_EQ(ran.size(), 4u);
}

}  // namespace
}  // namespace host
