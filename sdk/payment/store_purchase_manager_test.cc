/*
 * Drives StorePurchaseManager against a scripted payment queue, a virtual clock and a SQLite
 * keychain, and checks which reports reach the delegate, which records stay stored and which
 * transactions stay unfinished. The fixture's launch() stands for one run of the process; a second
 * launch() on the same container finds the records the first one left. A test picks the store's
 * behaviour with knobs(), starts a purchase, and runs the main loop with settle() or advance().
 * The recording delegate holds each verification completion, and the test plays the server by
 * calling it with a result code.
 */
#include "sdk/payment/store_purchase_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/keychain_store.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_knobs.h"
#include "platform/storekit/store_request.h"
#include "platform/uikit/application.h"
#include "platform/storekit/storekit_test_fixture.h"
#include "sdk/base/account_record.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/account_store.h"
#include "sdk/payment/payment_strings.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

namespace sk = platform::storekit;
using Op = StorePurchaseOperation;

// The device keychain (SQLite in the container, so it outlives a launch) with reads that
// can be made to fail.
class FaultySqliteKeychain final : public platform::ForwardingKeychainStore {
 public:
  explicit FaultySqliteKeychain(const std::filesystem::path& file)
      : ForwardingKeychainStore(platform::newSqliteKeychainStore(file)) {}
  // The count goes up even for a failing read, and the failure returns before the real store is
  // touched.
  platform::KeychainResult readItem(std::string_view service, std::string_view key) override {
    ++reads;
    if (failReads) return platform::KeychainResult::failure({"Test", 5, "locked"});
    return ForwardingKeychainStore::readItem(service, key);
  }
  // Writes are counted but never made to fail; the count lets a test prove that a failed read was
  // not followed by a write.
  platform::KeychainResult writeItem(std::string_view service, std::string_view key, std::string_view value) override {
    ++writes;
    return ForwardingKeychainStore::writeItem(service, key, value);
  }
  bool failReads = false;
  // Neither counter is reset within a launch, so a test notes the value first and compares the
  // difference.
  int reads = 0;
  int writes = 0;
};

// Plays the game's side. Each report becomes one line of text, the method name, the order and, for
// failures, the error code, with "-" for an absent value, so a test can compare whole sequences at
// once.
class RecordingDelegate final : public StorePurchaseDelegate {
 public:
  // Read only by respondsTo(). Erasing an entry plays a delegate that lacks that method, although
  // the override below still exists.
  std::set<Op> answers{Op::verifyRecord,      Op::storeStatusChanged,   Op::purchased,        Op::purchaseFailed,
                       Op::purchaseSucceeded, Op::purchaseVerifyFailed, Op::pendingSucceeded, Op::pendingVerifyFailed};
  std::vector<std::string> calls;
  // Kept apart from `calls`, so calls.back() is the latest report even when a status change
  // follows it.
  std::vector<int> statuses;
  std::vector<StoreRecordPtr> toVerify;
  // Entry i belongs to toVerify[i]. A verification stays open until the test calls its completion.
  std::vector<std::function<void(int)>> completions;
  // Only purchaseFailed() adds here, so the indexes do not follow those of `calls`.
  std::vector<std::optional<platform::Error>> errors;
  // Called inside verifyRecord (say, to look at the stored record).
  std::function<void(const StoreRecordPtr&)> onVerify;

  bool respondsTo(Op op) const override { return answers.count(op) != 0; }
  void verifyRecord(const StoreRecordPtr& record, std::function<void(int)> completion) override {
    calls.push_back("verifyRecord " + record->orderId().value_or("-"));
    toVerify.push_back(record);
    completions.push_back(std::move(completion));
    // Runs after the record and completion are kept, but still inside the manager's call, so the
    // hook sees the state at the moment of the request.
    if (onVerify) onVerify(record);
  }
  void storeStatusChanged(int status) override { statuses.push_back(status); }
  void purchased(const StoreRecordPtr& r) override { calls.push_back("purchased " + r->orderId().value_or("-")); }
  void purchaseFailed(const StoreRecordPtr& r, const std::optional<platform::Error>& e) override {
    // A refusal made before a record exists passes null, as in "purchaseFailed null 40008". The
    // other reports dereference their record without a check.
    calls.push_back("purchaseFailed " + (r ? r->orderId().value_or("-") : std::string("null")) + " " +
                    (e ? std::to_string(e->code) : std::string("-")));
    errors.push_back(e);
  }
  void purchaseSucceeded(const StoreRecordPtr& r) override { calls.push_back("purchaseSucceeded " + r->orderId().value_or("-")); }
  void purchaseVerifyFailed(const StoreRecordPtr& r, const std::optional<platform::Error>& e) override {
    calls.push_back("purchaseVerifyFailed " + r->orderId().value_or("-") + " " + (e ? std::to_string(e->code) : "-"));
  }
  void pendingSucceeded(const StoreRecordPtr& r) override { calls.push_back("pendingSucceeded " + r->orderId().value_or("-")); }
  void pendingVerifyFailed(const StoreRecordPtr& r, const std::optional<platform::Error>& e) override {
    calls.push_back("pendingVerifyFailed " + r->orderId().value_or("-") + " " + (e ? std::to_string(e->code) : "-"));
  }
};

class PurchaseManagerTest : public ::testing::Test {
 protected:
  PurchaseManagerTest() {
    files_ = testing_support::builtBundleFiles();
    // ADD_FAILURE because the fatal ASSERT macros cannot be used in a constructor; the launch
    // still goes on, with the fallback bundle name.
    if (!files_) ADD_FAILURE() << "the build has no resource bundle";
    launch();
  }
  // Takes the environment down while the delegate still exists; plain member destruction would
  // release the delegate first, as it is declared last.
  ~PurchaseManagerTest() override { env_.reset(); }

  // A process on the same container and bundle; the player "u1" logged in.
  void launch(const std::string& player = "u1") {
    // The old environment is gone before the new one opens the same directories. Each launch also
    // brings a fresh delegate, so its lists and indexes start from zero.
    delegate.reset();
    env_.reset();
    platform::EnvironmentOptions options;
    options.containerDir = container_.path;
    options.bundleDir = bundle_.path;
    // Time moves only through advance(), so a test can pass 600 seconds without waiting.
    options.virtualTime = true;
    env_ = std::make_unique<platform::Environment>(options);
    if (files_) testing_support::writeTestBundle(bundle_.path, *files_);
    sk::testing::writeStoreBundle(bundle_.path);
    env_->shared<SdkRuntimeState>().setBundleName(files_ ? files_->bundleName : "SdkBundleMarker");
    auto keychain = std::make_unique<FaultySqliteKeychain>(container_.path / "keychain.sqlite");
    // Taken before ownership moves to the environment. The pointer is good until the next launch()
    // replaces that environment.
    this->keychain = keychain.get();
    env_->install<platform::KeychainStore>(std::move(keychain));
    logIn(player);
    delegate = std::make_shared<RecordingDelegate>();
    manager().setDelegate(delegate);
    // Each launch begins with a player who buys; a test that wants another answer must call
    // knobs() after launch().
    knobs(sk::PlayerAction::buy);
  }
  void logIn(const std::string& player) {
    auto account = std::make_shared<AccountRecord>();
    account->userId = player;
    account->token = "t";
    AccountStore::setCurrent(account);
  }
  void knobs(sk::PlayerAction player, std::function<void(sk::StoreKnobs&)> more = nullptr) {
    // Starts from the defaults each time, so a call replaces all earlier settings: a
    // productsFailCode set for one step is gone at the next.
    sk::StoreKnobs k;
    k.player = player;
    if (more) more(k);
    ASSERT_TRUE(sk::writeStoreKnobs(*env_, k));
  }

  // Looked up in the current environment on each call. A reference kept across launch() would
  // point into the destroyed one.
  StorePurchaseManager& manager() { return env_->shared<StorePurchaseManager>(); }
  sk::PaymentQueue& queue() { return env_->shared<sk::PaymentQueue>(); }
  PendingTransactionStore& store() { return *manager().pendingStore(); }
  const PaymentStrings& keys() { return env_->shared<SdkRuntimeState>().strings().view<PaymentStrings>(); }
  void advance(double seconds) {
    env_->mainLoop().advance(seconds);
    // Also runs what the due timers posted, so their effects are visible on return.
    env_->mainLoop().runUntilIdle();
  }
  void settle() { env_->mainLoop().runUntilIdle(); }
  std::vector<std::uint32_t> storedStatuses() {
    std::vector<std::uint32_t> out;
    for (const StoreRecordPtr& r : store().records()) out.push_back(r->status);
    return out;
  }
  // Starts observing and buys gems for `order`, up to the verification request.
  void buy(const std::string& order) {
    // Must come first: a purchase made before observing starts is refused with 40008.
    manager().startObserving();
    manager().purchase("u1", sk::testing::kGems, order);
    settle();
  }

  // Both directories are declared before env_, so they are removed only after it is gone.
  testing_support::ScopedTempDir container_{"gs-purchase-container-"};
  testing_support::ScopedTempDir bundle_{"gs-purchase-bundle-"};
  std::optional<testing_support::TestBundleFiles> files_;
  std::unique_ptr<platform::Environment> env_;
  FaultySqliteKeychain* keychain = nullptr;
  std::shared_ptr<RecordingDelegate> delegate;
};

// The refusals in order: 40008 before observing, 40002 without a product, 40002 without an order,
// 40009 while a paid record waits, and 40001 while O-3 is still asking the store. O-3 itself
// reports nothing, as its request is never answered here.
TEST_F(PurchaseManagerTest, RefusalsComeInOrderAndAnUnfinishedOneAsksTheStoreNothing) {
  manager().purchase("u1", sk::testing::kGems, "O-1");
  manager().startObserving();
  manager().purchase("u1", std::nullopt, "O-1");
  manager().purchase("u1", sk::testing::kGems, std::nullopt);

  // A paid record waiting for verification refuses before anything else is looked at.
  StoreRecordPtr waiting = StoreTransactionRecord::create(keys(), "crown", "{}", 0);
  // The record is for "crown" while the purchase below is for gems: a waiting record blocks other
  // products too.
  waiting->status = kRecordPaid;
  ASSERT_TRUE(store().save({waiting}));
  // Going on to the products request would change the status and add an entry, so an empty list
  // proves the refusal came earlier.
  delegate->statuses.clear();
  manager().purchase("u1", sk::testing::kGems, "O-2");
  EXPECT_TRUE(delegate->statuses.empty()) << "no products request";
  ASSERT_TRUE(store().save({}));

  // Deliberately without settle(): the products request stays open, and O-4 runs into it.
  manager().purchase("u1", sk::testing::kGems, "O-3");
  EXPECT_EQ(manager().status(), kStoreRequestingProduct);
  manager().purchase("u1", sk::testing::kGems, "O-4");
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"purchaseFailed null 40008", "purchaseFailed null 40002",
                                                       "purchaseFailed null 40002", "purchaseFailed null 40009",
                                                       "purchaseFailed null 40001"}));
  EXPECT_FALSE(delegate->errors[0]->description.empty()) << "a refusal carries its UI text";
}

TEST_F(PurchaseManagerTest, TheProductsAnswerGivesThePaymentItsPriceOrEndsIt) {
  knobs(sk::PlayerAction::buy, [](sk::StoreKnobs& k) { k.productsAnswerIdentifier = "other"; });
  buy("O-1");
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"purchaseFailed null 40004"}));
  EXPECT_EQ(manager().status(), kStoreIdle);

  knobs(sk::PlayerAction::buy, [](sk::StoreKnobs& k) { k.productsFailCode = 7; });
  delegate->calls.clear();
  // No second startObserving() is needed; buy() above already started it for this launch.
  manager().purchase("u1", sk::testing::kGems, "O-2");
  settle();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"purchaseFailed null 40007"}));

  knobs(sk::PlayerAction::buy);
  delegate->calls.clear();
  manager().purchase("u1", "crown", "O-3");
  settle();
  ASSERT_EQ(delegate->toVerify.size(), 1u);
  const StoreRecordPtr& paid = delegate->toVerify[0];
  // Neither value was passed to purchase(), so both must come from the store's products answer.
  EXPECT_EQ(paid->price, "149");
  EXPECT_EQ(paid->currency, "RUB");
  EXPECT_EQ(paid->orderId(), "O-3");
  EXPECT_EQ(paid->userId(), "u1");
}

TEST_F(PurchaseManagerTest, APaidRecordIsStoredBeforeItIsVerifiedAndFinishedOnlyWhenVerified) {
  std::vector<std::uint32_t> atVerify;
  // Reads the stored list from inside the verification request. Finding the paid record there
  // proves it was saved first, so a process that dies while waiting for the server can resume it.
  delegate->onVerify = [&](const StoreRecordPtr&) { atVerify = storedStatuses(); };
  buy("O-1");
  EXPECT_EQ(atVerify, (std::vector<std::uint32_t>{kRecordPaid}));
  ASSERT_EQ(delegate->toVerify.size(), 1u);
  EXPECT_TRUE(delegate->toVerify[0]->receipt);
  EXPECT_TRUE(delegate->toVerify[0]->transactionId);
  EXPECT_EQ(queue().transactions().size(), 1u) << "not finished before the server answered";
  EXPECT_EQ(manager().status(), kStoreVerifying);

  // From another thread, and twice: handled once, on the main queue.
  std::thread([c = delegate->completions[0]] { c(1); c(1); }).join();
  settle();
  EXPECT_TRUE(queue().transactions().empty());
  EXPECT_TRUE(store().records().empty());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"purchased O-1", "verifyRecord O-1", "purchaseSucceeded O-1"}));
  EXPECT_EQ(manager().status(), kStoreIdle);
  EXPECT_FALSE(manager().currentModel());
}

// Results 1 and 2 are final: the transaction is finished and the record removed, with success or
// failure reported. Results 3 and 9 keep both for a later check, the record as verifying after 3
// and as paid after 9.
TEST_F(PurchaseManagerTest, EachVerificationResultSettlesTheRecordItsWay) {
  struct Case {
    int result;
    std::vector<std::uint32_t> stored;
    bool finished;
    std::string report;
  } cases[] = {
      {1, {}, true, "purchaseSucceeded O-1"},
      {2, {}, true, "purchaseVerifyFailed O-1 40006"},
      {3, {kRecordVerifying}, false, "purchaseVerifyFailed O-1 40006"},
      {9, {kRecordPaid}, false, "purchaseVerifyFailed O-1 40006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A record kept by one case would make the next purchase fail with 40009, so each case starts
    // from an empty container.
    std::filesystem::remove_all(container_.path);
    std::filesystem::create_directories(container_.path);
    launch();
    buy("O-1");
    ASSERT_EQ(delegate->completions.size(), 1u);
    delegate->completions[0](c.result);
    settle();
    EXPECT_EQ(storedStatuses(), c.stored);
    EXPECT_EQ(queue().transactions().empty(), c.finished);
    EXPECT_EQ(delegate->calls.back(), c.report);
    EXPECT_EQ(manager().status(), kStoreIdle);
    EXPECT_FALSE(store().busy());
  }
}

TEST_F(PurchaseManagerTest, StoreAnswersOtherThanPaidEndTheLivePurchase) {
  knobs(sk::PlayerAction::cancel);
  buy("O-1");
  EXPECT_EQ(storedStatuses(), (std::vector<std::uint32_t>{kRecordCancelled})) << "a cancelled record is kept";
  EXPECT_EQ(delegate->calls.back(), "purchaseFailed O-1 2");
  EXPECT_EQ(manager().status(), kStoreIdle);

  knobs(sk::PlayerAction::fail, [](sk::StoreKnobs& k) { k.failCode = 5; });
  // The cancelled record is still stored, yet this purchase is not refused; unlike a paid record,
  // it does not block.
  manager().purchase("u1", sk::testing::kGems, "O-2");
  settle();
  EXPECT_EQ(storedStatuses(), (std::vector<std::uint32_t>{kRecordCancelled})) << "a failed one is removed";
  EXPECT_EQ(delegate->calls.back(), "purchaseFailed O-2 5");
  EXPECT_TRUE(queue().transactions().empty());

  // A cancelled record goes after three checks.
  for (int i = 0; i < 3; ++i) manager().checkPending();
  // Checks one to three leave the record in place, and the fourth removes it.
  EXPECT_EQ(storedStatuses().size(), 1u);
  manager().checkPending();
  EXPECT_TRUE(storedStatuses().empty());
}

// Deferral is reported as failure 40010 and ends the live purchase, but the transaction stays in
// the queue. The later result therefore arrives as pendingSucceeded, not purchaseSucceeded.
TEST_F(PurchaseManagerTest, ADeferredPurchaseFreesTheGameAndIsVerifiedOnceApproved) {
  knobs(sk::PlayerAction::defer, [](sk::StoreKnobs& k) { k.approveDeferredAfter = 60; });
  buy("O-1");
  EXPECT_EQ(manager().status(), kStoreIdle);
  EXPECT_EQ(delegate->calls.back(), "purchaseFailed O-1 40010");
  EXPECT_FALSE(delegate->errors.back()->description.empty());

  // One second past the 60 set for the approval.
  advance(61);
  ASSERT_EQ(delegate->completions.size(), 1u) << "approved: verified like any other";
  EXPECT_EQ(delegate->toVerify[0]->orderId(), "O-1");
  delegate->completions[0](1);
  settle();
  EXPECT_EQ(delegate->calls.back(), "pendingSucceeded O-1");
  EXPECT_TRUE(queue().transactions().empty());
}

TEST_F(PurchaseManagerTest, AReceiptRefreshThatKeepsFailingGivesUpAfterThreeTries) {
  knobs(sk::PlayerAction::buy, [](sk::StoreKnobs& k) {
    k.receiptMissing = true;
    k.refreshFailCode = 5;
  });
  buy("O-1");
  EXPECT_TRUE(delegate->completions.empty());
  // The first try was made within buy(); these two steps cover the waits before the second and the
  // third.
  advance(2);
  advance(4);
  EXPECT_EQ(delegate->calls.back(), "purchaseFailed O-1 -") << "the store's transaction had no error";
  EXPECT_EQ(manager().status(), kStoreIdle);
  EXPECT_EQ(queue().transactions().size(), 1u) << "unfinished: delivered again at the next launch";
  advance(600);
  EXPECT_EQ(delegate->completions.size(), 0u) << "no refresh after the third";
}

TEST_F(PurchaseManagerTest, InterruptedPurchasesAreVerifiedAtTheNextLaunchForTheirOwnPlayer) {
  // Two purchases paid, never answered; then the process dies.
  buy("O-1");
  // Result 3 leaves O-1 unfinished with its record kept, which is why O-2 is refused and the queue
  // still holds one transaction.
  delegate->completions[0](3);
  settle();
  manager().purchase("u1", sk::testing::kGems, "O-2");
  settle();
  ASSERT_EQ(queue().transactions().size(), 1u) << "O-2 refused while O-1 waits";

  // Another player logs in first: nothing is sent for u1's purchase.
  launch("u2");
  manager().startObserving();
  advance(3);
  EXPECT_TRUE(delegate->completions.empty());
  EXPECT_EQ(manager().status(), kStoreIdle);
  // Result 3 had left this record as verifying. After a launch it reads as paid again, so it waits
  // for a new verification when its own player returns.
  EXPECT_EQ(storedStatuses(), (std::vector<std::uint32_t>{kRecordPaid}));

  launch("u1");
  manager().startObserving();
  advance(3);
  ASSERT_EQ(delegate->completions.size(), 1u);
  EXPECT_EQ(delegate->toVerify[0]->orderId(), "O-1");
  delegate->completions[0](1);
  settle();
  EXPECT_EQ(delegate->calls.back(), "pendingSucceeded O-1");
  EXPECT_TRUE(queue().transactions().empty());
  EXPECT_TRUE(store().records().empty());
}

TEST_F(PurchaseManagerTest, AFailedKeychainReadLeavesTheStoredItemUntouched) {
  buy("O-1");
  delegate->completions[0](3);
  settle();
  // target() goes round the failing wrapper, so this read is not counted and still works once
  // failReads is set.
  const std::string before = keychain->target().read(store().service(), store().account()).value();
  keychain->failReads = true;
  const int writes = keychain->writes;
  manager().checkPending();
  manager().purchase("u1", sk::testing::kGems, "O-2");
  // A failed read must not pass for an empty list: saving on that basis would wipe the kept O-1.
  // The refusal is the same 40009 as for a waiting record.
  EXPECT_EQ(delegate->calls.back(), "purchaseFailed null 40009") << "no purchase while the store cannot be seen";
  EXPECT_EQ(keychain->writes, writes);
  keychain->failReads = false;
  EXPECT_EQ(keychain->target().read(store().service(), store().account()).value(), before);
}

// Stores 4 records with different statuses and 100 paid ones, then checks that the keychain
// traffic does not grow with the list, that verifications run one by one, and that a settled
// record leaves only once its report can be delivered.
TEST_F(PurchaseManagerTest, APendingCheckSettlesEachStoredStatusInOneReadAndTwoWrites) {
  manager().startObserving();
  auto stored = [&](std::uint32_t status, const std::string& order) {
    // Each order gives a different user name text, so equals() keeps the 104 records apart
    // although they share product and creation time and have no transaction id.
    StoreRecordPtr r = StoreTransactionRecord::create(keys(), sk::testing::kGems,
                                                      makeApplicationUsername(keys(), "0.99", order, "u1", "USD"), 0);
    r->status = status;
    return r;
  };
  std::vector<StoreRecordPtr> list{stored(kRecordVerified, "V"), stored(kRecordRejected, "R"),
                                   stored(kRecordFailed, "F"), stored(kRecordPurchasing, "P")};
  for (int i = 0; i < 100; ++i) list.push_back(stored(kRecordPaid, "O-" + std::to_string(i)));
  ASSERT_TRUE(store().save(list));
  ASSERT_TRUE(sk::writeStoreKnobs(*env_, {}));
  // A receipt on file for the paid ones.
  ASSERT_FALSE(queue().writeReceipt(true));

  // A delegate that answers neither pending report: settled records stay.
  delegate->answers.erase(Op::pendingSucceeded);
  delegate->answers.erase(Op::pendingVerifyFailed);
  delegate->answers.erase(Op::purchaseFailed);
  const int reads = keychain->reads, writes = keychain->writes;
  manager().checkPending();
  settle();
  // Differences from the counts taken above. One access per record would cost at least 100, far
  // over both limits.
  EXPECT_LE(keychain->reads - reads, 4) << "the list is read a constant number of times";
  EXPECT_LE(keychain->writes - writes, 2);
  ASSERT_EQ(delegate->completions.size(), 1u) << "one verification at a time";
  // All 100 paid records count as in flight, though only the first has reached the delegate; the
  // rest queue behind it.
  EXPECT_EQ(store().inFlight().size(), 100u);
  // 4 + 100: with the reports unanswered, nothing has been removed.
  EXPECT_EQ(store().records().size(), 104u);

  // With the reports answered again, the verified, rejected and failed records can leave at the
  // next check that runs in full.
  delegate->answers = {Op::verifyRecord, Op::pendingSucceeded, Op::pendingVerifyFailed, Op::purchaseFailed};
  delegate->calls.clear();
  delegate->completions[0](1);
  settle();
  EXPECT_EQ(delegate->completions.size(), 2u) << "the next waiting record follows";
  // While one is with the server, a check only shows the verifying status.
  manager().checkPending();
  EXPECT_EQ(manager().status(), kStoreVerifying);
  for (std::size_t i = 1; i < 100; ++i) {
    delegate->completions[i](1);
    // Needed in every round: completion i + 1 exists only after answer i has been handled. Index 0
    // was answered above, so the loop covers 1 to 99.
    settle();
  }
  manager().checkPending();
  // Only the last three lines, since the verified O- records reported before them. The codes are
  // "-" because a record's error is not part of its stored form.
  EXPECT_EQ(std::vector<std::string>(delegate->calls.end() - 3, delegate->calls.end()),
            (std::vector<std::string>{"pendingSucceeded V", "pendingVerifyFailed R -", "purchaseFailed F -"}));
  // The purchasing record has no outcome yet, so a check neither reports nor removes it.
  EXPECT_EQ(storedStatuses(), (std::vector<std::uint32_t>{kRecordPurchasing}));
  EXPECT_EQ(manager().status(), kStoreIdle);
}

TEST_F(PurchaseManagerTest, ATransactionIsFinishedOnlyByItsOwnIdentifier) {
  // A leftover with a real identifier whose transaction is gone, and one other unverified
  // purchase of the same product in the queue: that one must stay unfinished.
  knobs(sk::PlayerAction::defer);
  buy("LIVE");
  ASSERT_EQ(queue().transactions().size(), 1u);
  StoreRecordPtr gone = StoreTransactionRecord::create(keys(), sk::testing::kGems,
                                                       makeApplicationUsername(keys(), "0.99", "OLD", "u1", "USD"), 0);
  // Matches nothing in the queue, while product and player equal those of LIVE. Falling back to a
  // match by product would finish the wrong purchase.
  gone->transactionId = "T-GONE";
  gone->receipt = "R";
  store().submit(gone);
  // With an id and a receipt already set, submit() reaches the delegate at once, without settle().
  ASSERT_EQ(delegate->completions.size(), 1u);
  delegate->completions[0](1);
  settle();
  EXPECT_EQ(queue().transactions().size(), 1u) << "the other purchase is not finished";
  EXPECT_EQ(delegate->calls.back(), "pendingSucceeded OLD");
}

TEST_F(PurchaseManagerTest, AnApprovedPurchaseDoesNotTakeTheLivePurchasesPlace) {
  // A waits for approval; meanwhile the player buys B, whose sheet is still up.
  knobs(sk::PlayerAction::defer);
  buy("A");
  // The player is asked and does not answer, so B stays the live purchase while A is approved.
  knobs(sk::PlayerAction::ask);
  manager().purchase("u1", "crown", "B");
  settle();
  ASSERT_TRUE(manager().currentModel());
  EXPECT_EQ(manager().currentModel()->orderId(), "B");

  queue().approveDeferredTransactions();
  settle();
  ASSERT_EQ(delegate->toVerify.size(), 1u);
  EXPECT_EQ(delegate->toVerify[0]->orderId(), "A") << "A's transaction id and receipt stay on A";
  EXPECT_EQ(manager().currentModel()->orderId(), "B");
  // An id here would mean that A's transaction had been written onto B's record.
  EXPECT_FALSE(manager().currentModel()->transactionId);
  delegate->completions[0](1);
  settle();
  EXPECT_EQ(delegate->calls.back(), "pendingSucceeded A") << "reported as a leftover, not as the live purchase";
  EXPECT_EQ(manager().currentModel()->orderId(), "B");
}

TEST_F(PurchaseManagerTest, TheAppComingBackChecksAndTheAppEndingStopsObserving) {
  buy("O-1");
  // Result 3 keeps the purchase, so there is something to check when the app returns.
  delegate->completions[0](3);
  settle();
  env_->notificationCenter().post(platform::Application::willEnterForegroundNotification);
  settle();
  ASSERT_EQ(delegate->completions.size(), 2u) << "the kept purchase is checked again";
  delegate->completions[1](3);
  settle();

  env_->notificationCenter().post(platform::Application::willTerminateNotification);
  knobs(sk::PlayerAction::buy);
  // Goes straight into the queue, past the manager. With a buying player it would lead to a third
  // verification if the manager were still observing.
  queue().addPayment(sk::Payment{sk::testing::kGems, 1, std::string("{}")});
  settle();
  EXPECT_EQ(delegate->completions.size(), 2u) << "no longer observing the queue";
}

}  // namespace
}  // namespace sdk
