/*
 * Exercises the notification centre through its public interface: matching and order, changes made
 * while a post runs, token handling, scoped observers and threads. The fixture's helper registers
 * observers that append to one shared log, so a single vector comparison shows both who was called
 * and in what order. The threaded test counts with atomics instead, since its observer runs on
 * another thread than the one that checks the result.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// GoogleTest builds a new fixture for each test, so registrations and log entries do not leak from
// one to the next.
class NotificationCenterTest : public ::testing::Test {
 protected:
  // An observer that logs "<tag>:<name>" when called.
  ObserverToken add(const std::string& tag, std::string name, const void* sender = nullptr) {
    return center_.addObserver(std::move(name), sender,
                               [this, tag](const Notification& n) { log_.push_back(tag + ":" + n.name); });
  }

  NotificationCenter center_;
  std::vector<std::string> log_;
};

TEST_F(NotificationCenterTest, DeliversToMatchingObserversInRegistrationOrder) {
  // Only the addresses matter, as the centre compares senders by pointer.
  int senderA = 0, senderB = 0;
  add("1", "ready");
  add("2", "other");
  add("3", "ready", &senderA);
  add("4", "");  // every name
  add("5", "ready");

  center_.post(Notification{"ready", &senderA, Json(), Json::object()});
  // Observer 3 drops out here, because it asked for senderA.
  center_.post(Notification{"ready", &senderB, Json(), Json::object()});
  // This overload defaults to a null sender, which still reaches observers 2 and 4 as neither
  // names one.
  center_.post("other");
  EXPECT_EQ(log_, (std::vector<std::string>{"1:ready", "3:ready", "4:ready", "5:ready",  //
                                            "1:ready", "4:ready", "5:ready",             //
                                            "2:other", "4:other"}));
}

TEST_F(NotificationCenterTest, PassesTheNotificationThrough) {
  Notification got;
  center_.addObserver("n", nullptr, [&](const Notification& n) { got = n; });
  int sender = 0;
  center_.post(Notification{"n", &sender, Json("obj"), Json{{"k", 1}}});
  EXPECT_EQ(got.sender, &sender);
  EXPECT_EQ(got.object, Json("obj"));
  EXPECT_EQ(got.userInfo, (Json{{"k", 1}}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledLaterInIt) {
  // Captured by reference and filled in after the first observer is registered; the callback reads
  // it only when a post runs.
  ObserverToken second;
  center_.addObserver("n", nullptr, [&](const Notification&) {
    log_.push_back("first");
    center_.removeObserver(second);
  });
  second = add("second", "n");
  // Both observers are already in this post's list when the first one runs, so only the removed
  // flag keeps the second from being called.
  center_.post("n");
  center_.post("n");
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "first"}));
}

TEST_F(NotificationCenterTest, ObserverCanRemoveItselfAndOthersStillRun) {
  ObserverToken self;
  // Its use count reveals whether the callback still exists: one reference is held here and one by
  // the lambda.
  auto capture = std::make_shared<int>(0);
  self = center_.addObserver("n", nullptr, [&, capture](const Notification&) {
    log_.push_back("self");
    center_.removeObserver(self);
    EXPECT_GE(capture.use_count(), 2);  // still alive while it runs
  });
  add("after", "n");
  center_.post("n");
  center_.post("n");
  EXPECT_EQ(log_, (std::vector<std::string>{"self", "after:n", "after:n"}));
  // Back to one, so neither the registry nor a finished post still holds the removed callback.
  EXPECT_EQ(capture.use_count(), 1);
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostGetsOnlyLaterPosts) {
  bool added = false;
  center_.addObserver("n", nullptr, [&](const Notification&) {
    if (!added) {
      added = true;
      add("new", "n");
    }
  });
  // The new observer joins the registry after this post made its list, hence the empty log.
  center_.post("n");
  EXPECT_TRUE(log_.empty());
  center_.post("n");
  EXPECT_EQ(log_, std::vector<std::string>{"new:n"});
}

TEST_F(NotificationCenterTest, EmptyAndUnknownTokensAreIgnored) {
  EXPECT_FALSE(center_.addObserver("n", nullptr, nullptr));
  center_.removeObserver(ObserverToken{});
  // Nothing is registered with this centre yet, so whatever the number, it matches no observer.
  center_.removeObserver(ObserverToken{12345});
  ObserverToken t = add("x", "n");
  NotificationCenter other;
  other.addObserver("n", nullptr, [&](const Notification&) { log_.push_back("other"); });
  // Ids come from one counter shared by all centres, so this one cannot equal the id of the
  // observer in `other`.
  other.removeObserver(t);  // not its token
  other.post("n");
  EXPECT_EQ(log_, std::vector<std::string>{"other"});
  log_.clear();
  center_.removeObserver(t);
  center_.removeObserver(t);
  center_.post("n");
  EXPECT_TRUE(log_.empty());
}

TEST_F(NotificationCenterTest, ScopedObserverRemovesOnDestructionAndMoves) {
  {
    ScopedObserver scoped(center_, "n", nullptr, [&](const Notification&) { log_.push_back("scoped"); });
    center_.post("n");
    ScopedObserver moved = std::move(scoped);
    center_.post("n");
    // The registration is now back in `scoped`, and `moved` is left with an empty token. At the
    // end of the block one removal takes place, so the post after it adds nothing: three entries
    // from four posts.
    scoped = std::move(moved);  // back again
    center_.post("n");
  }
  center_.post("n");
  EXPECT_EQ(log_, (std::vector<std::string>(3, "scoped")));
}

TEST(NotificationCenterLifetime, ScopedObserverOutlivingItsCentreIsSafe) {
  auto center = std::make_unique<NotificationCenter>();
  ScopedObserver scoped(*center, "n", nullptr, [](const Notification&) {});
  // Frees the registry, so the weak pointer in `scoped` can no longer be locked and its reset has
  // nothing to remove.
  center.reset();
  scoped.reset();
  SUCCEED();
}

TEST(NotificationCenterThreads, DeliversOnThePostingThreadWhileOthersRegister) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  std::atomic<bool> wrongThread{false};
  // Needs no atomic: the posting thread writes it before its first post, and the observer reads it
  // on that same thread.
  std::thread::id poster;
  center.addObserver("n", nullptr, [&](const Notification&) {
    if (std::this_thread::get_id() != poster) wrongThread = true;
    delivered.fetch_add(1);
  });
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) center.removeObserver(center.addObserver("n", nullptr, [](const Notification&) {}));
  });
  std::thread posting([&] {
    poster = std::this_thread::get_id();
    for (int i = 0; i < 2000; ++i) center.post("n");
  });
  // The posts finish before the churn is told to stop, so registrations can change throughout
  // them. Joining `churn` before setting `stop` would wait forever.
  posting.join();
  stop = true;
  churn.join();
  // One call for each of the 2000 posts; the churned observers have empty bodies and add nothing.
  EXPECT_EQ(delivered.load(), 2000);
  EXPECT_FALSE(wrongThread.load());
}

}  // namespace
}  // namespace platform
