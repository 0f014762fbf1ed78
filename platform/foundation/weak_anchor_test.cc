/*
 * Checks that a callback bound through an owner's WeakAnchor writes into the owner while it lives,
 * and does nothing once the owner is destroyed or the anchor invalidated.
 */
#include "platform/foundation/weak_anchor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

// An owner that asks for work and takes the result through its anchor.
struct Requester {
  std::string result;
  WeakAnchor anchor;
  std::function<void(std::string)> completion() {
    // The lambda holds a bare `this`, so only the binding keeps it from running on a destroyed
    // owner.
    return anchor.bind([this](std::string value) { result = std::move(value); });
  }
};

TEST(WeakAnchorTest, BoundCallbackDoesNothingOnceTheOwnerIsGone) {
  testing_support::TestEnvironment env;
  RunLoop& loop = env->mainLoop();
  auto owner = std::make_unique<Requester>();
  std::weak_ptr<const void> alive = owner->anchor.alive();
  auto deliver = owner->completion();
  // The loop keeps its own copy of the callback, which outlives the owner reset below.
  loop.after(1, [deliver] { deliver("late"); });

  deliver("first");
  EXPECT_EQ(owner->result, "first");
  EXPECT_FALSE(alive.expired());

  owner.reset();
  EXPECT_TRUE(alive.expired());
  loop.advance(1);  // would write into freed memory without the anchor
  deliver("after");
  SUCCEED();
}

TEST(WeakAnchorTest, InvalidateCutsOffEarlierCallbacksOnly) {
  Requester owner;
  auto before = owner.completion();
  owner.anchor.invalidate();
  // Bound after invalidate(), so this one must still deliver while `before` stays silent.
  auto afterwards = owner.completion();
  before("old");
  EXPECT_EQ(owner.result, "");
  afterwards("new");
  EXPECT_EQ(owner.result, "new");
}

}  // namespace
}  // namespace platform
