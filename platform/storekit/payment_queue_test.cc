/*
 * Adds payments, lets the main loop run, and compares what a recording observer heard with the
 * queue, the transaction file and the receipt. A new launch over the same container plays the next
 * process; the last two tests do this with a real child process that is killed. The child's part
 * is itself a test, which skips unless the parent hands it a container through the environment.
 * Main loop time is moved by hand where a delay matters.
 */
#include "platform/storekit/payment_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/atomic_file.h"
#include "platform/storekit/receipt.h"
#include "platform/storekit/store_request.h"
#include "platform/storekit/storekit_test_fixture.h"
#include "platform/storekit/transaction_file.h"
#include "tests/support/child_process.h"

namespace platform::storekit {
namespace {

using testing::payment;
using testing::RecordingObserver;
using testing::StorekitTest;
using State = TransactionState;

// Must name the same place as the queue's constructor, or the tests would read and spoil a file
// the queue does not use.
std::filesystem::path transactionFilePath(const std::filesystem::path& container) {
  return container / "Library" / "StoreKit" / "transactions.sqlite";
}

// Null both when there is no receipt file and when the text does not decode with the fixture's
// signing key.
std::optional<Receipt> receiptOf(const Environment& env) {
  std::optional<std::string> text = readAppStoreReceipt(env);
  if (!text) return std::nullopt;
  return decodeReceipt(*text, testing::kSigningKey).receipt;
}

using PaymentQueueTest = StorekitTest;

TEST_F(PaymentQueueTest, ThePlayersAnswerDecidesHowThePaymentEnds) {
  // Of the expected codes, 2 comes from a cancelled payment and 5 from a product the catalogue
  // lacks; 7 is merely the failCode knob passed through.
  struct Case {
    const char* name;
    StoreKnobs knobs;
    std::string product;
    State end;
    std::optional<std::int64_t> errorCode;
  } cases[] = {
      {"buys", {.player = PlayerAction::buy}, testing::kGems, State::purchased, std::nullopt},
      {"cancels", {.player = PlayerAction::cancel}, testing::kGems, State::failed, 2},
      {"store fails", {.player = PlayerAction::fail, .failCode = 7}, testing::kGems, State::failed, 7},
      {"deferred", {.player = PlayerAction::defer}, testing::kGems, State::deferred, std::nullopt},
      {"unknown product", {.player = PlayerAction::buy}, "no_such_product", State::failed, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshLaunch();
    setKnobs(c.knobs);
    auto observer = observe();
    // Lets the delivery queued by adding the observer run first, so that what is seen later comes
    // from the payment alone.
    settle();
    queue().addPayment(payment(c.product, "order-1"));
    EXPECT_TRUE(observer->seen.empty()) << "observers are called on the main queue, not from inside addPayment";
    settle();
    // Exactly two deliveries: the purchasing state is told on its own even when the answer follows
    // at once.
    ASSERT_EQ(observer->states(), (std::vector<State>{State::purchasing, c.end}))
        << (observer->last.empty() || !observer->last.back()->error() ? "" : observer->last.back()->error()->description);
    EXPECT_EQ(observer->seen[0].id, std::nullopt);
    const testing::Seen& last = observer->seen[1];
    EXPECT_EQ(last.username, "order-1");
    EXPECT_EQ(last.errorCode, c.errorCode);
    // Only a charge gives an identifier; failed and deferred transactions have none.
    EXPECT_EQ(last.id.has_value(), c.end == State::purchased);
    ASSERT_EQ(queue().transactions().size(), 1u);
    if (c.end == State::purchased) {
      std::optional<Receipt> receipt = receiptOf(env());
      ASSERT_TRUE(receipt) << "a purchase writes the signed receipt";
      EXPECT_EQ(receipt->bundleId, "com.example.game");
      const ReceiptTransaction* paid = receipt->find(*last.id);
      ASSERT_NE(paid, nullptr);
      EXPECT_EQ(paid->productId, testing::kGems);
      EXPECT_EQ(paid->price, "0.99");
      EXPECT_EQ(paid->currency, "USD");
      // Twenty characters is the length of a date such as 1970-01-01T00:00:00Z.
      EXPECT_EQ(paid->purchaseDate.size(), 20u) << paid->purchaseDate;
    }
    // Uses the transaction the observer was given, whose told state is the end state by now;
    // deferred is the one end in this table that is refused.
    EXPECT_EQ(queue().finishTransaction(observer->last.back()), c.end != State::deferred)
        << "only an ended transaction can be finished";
  }
}

TEST_F(PaymentQueueTest, ObserversAreHeldOnceAndWeaklyAndHearOnlyWhileAdded) {
  setKnobs({.player = PlayerAction::buy});
  auto observer = observe();
  queue().addTransactionObserver(observer);  // again: no second delivery
  auto removed = observe();
  // Removed before the loop has run, so it must miss both the delivery for earlier transactions
  // and the payment's.
  queue().removeTransactionObserver(removed.get());
  auto dropped = observe();
  dropped.reset();  // held weakly: a gone observer is skipped
  queue().addPayment(payment(testing::kGems));
  settle();
  // One for purchasing and one for purchased. There is nothing to restore, so that turn makes no
  // call; an observer held twice would count 4.
  EXPECT_EQ(observer->deliveries, 2);
  EXPECT_EQ(removed->deliveries, 0);
}

TEST_F(PaymentQueueTest, EveryChangeIsInTheFileBeforeAnObserverHearsOfIt) {
  setKnobs({.player = PlayerAction::buy});
  auto observer = observe();
  std::vector<int> statesOnDisk;
  // Reads the file from inside the delivery, because a check after the loop had run could not tell
  // whether the write came first.
  observer->onDelivery = [&](const TransactionList& changed) {
    // Another connection, as a next process would read it.
    Error error;
    auto file = TransactionFile::open(transactionFilePath(container_.path), &error);
    ASSERT_TRUE(file) << error.description;
    auto rows = file->unfinished(&error);
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ((*rows)[0].state, static_cast<int>(changed[0]->transactionState()));
    // Both are null at purchasing, and both hold the new identifier at purchased.
    EXPECT_EQ((*rows)[0].transactionId, changed[0]->transactionIdentifier());
    statesOnDisk.push_back((*rows)[0].state);
  };
  queue().addPayment(payment(testing::kGems, "order-1"));
  settle();
  // A failed ASSERT in the callback leaves only the callback, so this list also proves that it ran
  // to its end twice, for purchasing (0) and purchased (1).
  EXPECT_EQ(statesOnDisk, (std::vector<int>{0, 1}));
}

TEST_F(PaymentQueueTest, ADeferredPurchaseIsApprovedLaterOnTheClock) {
  setKnobs({.player = PlayerAction::defer, .approveDeferredAfter = 5});
  auto observer = observe();
  queue().addPayment(payment(testing::kGems, "order-1"));
  settle();
  // The approval is due at 5 seconds: 4.9 stops just short of it, and 0.2 more makes 5.1.
  env().mainLoop().advance(4.9);
  EXPECT_EQ(observer->states(), (std::vector<State>{State::purchasing, State::deferred}));
  env().mainLoop().advance(0.2);
  ASSERT_EQ(observer->states(), (std::vector<State>{State::purchasing, State::deferred, State::purchased}));
  EXPECT_EQ(observer->seen.back().username, "order-1");
}

TEST_F(PaymentQueueTest, UnfinishedTransactionsComeBackToTheNextProcesssFirstObserverOnly) {
  setKnobs({.player = PlayerAction::buy});
  auto first = observe();
  queue().addPayment(payment(testing::kGems, "kept"));
  queue().addPayment(payment(testing::kGems, "finished"));
  settle();
  // Each payment is told twice and the turns interleave: kept purchasing, finished purchasing,
  // kept purchased, finished purchased. Hence index 2 is the kept one and index 3 the finished
  // one.
  ASSERT_EQ(first->last.size(), 4u);
  const std::optional<std::string> keptId = first->last[2]->transactionIdentifier();
  ASSERT_TRUE(queue().finishTransaction(first->last[3]));
  EXPECT_EQ(first->seen[3].username, "finished");

  launch();
  EXPECT_TRUE(queue().transactions().empty()) << "nothing is in the queue before an observer is added";
  auto next = observe();
  // Added before the loop runs, so it is in the list when the queued delivery goes out.
  auto second = observe();
  settle();
  ASSERT_EQ(next->seen.size(), 1u) << "the finished one never comes back";
  EXPECT_EQ(next->seen[0].state, State::purchased);
  EXPECT_EQ(next->seen[0].username, "kept");
  EXPECT_EQ(next->seen[0].id, keptId);
  EXPECT_EQ(second->deliveries, 1) << "observers added by then hear the same delivery";
  // The queue still holds the kept transaction, but a delivery of earlier transactions is queued
  // only for the first observer.
  auto late = observe();
  settle();
  EXPECT_EQ(late->deliveries, 0) << "only once per process";
  ASSERT_EQ(queue().transactions().size(), 1u);
  ASSERT_TRUE(queue().finishTransaction(queue().transactions()[0]));

  // A third launch shows that finishing a restored transaction removes its row as well.
  launch();
  auto third = observe();
  settle();
  EXPECT_TRUE(third->seen.empty());
}

TEST_F(PaymentQueueTest, KnobsTakeMembersFromRedeliveredTransactions) {
  setKnobs({.player = PlayerAction::buy});
  // No observer is needed for a payment to go through; here nobody hears of it, so it stays
  // unfinished for the next launch.
  queue().addPayment(payment(testing::kGems, "order-1"));
  settle();
  launch();
  // Set before the loop runs, since the knobs are read when the restored rows are turned into
  // transactions.
  setKnobs({.redeliverWithoutApplicationUsername = true, .redeliverWithoutIdentifier = true});
  auto observer = observe();
  settle();
  ASSERT_EQ(observer->seen.size(), 1u);
  EXPECT_EQ(observer->seen[0].state, State::purchased);
  EXPECT_EQ(observer->seen[0].username, std::nullopt);
  EXPECT_EQ(observer->seen[0].id, std::nullopt);
  // Finishing goes by the told state and the row number, so the missing identifier does not
  // matter.
  ASSERT_TRUE(queue().finishTransaction(observer->last[0])) << "it can still be finished";
  launch();
  auto after = observe();
  settle();
  EXPECT_TRUE(after->seen.empty());
}

TEST_F(PaymentQueueTest, ACorruptTransactionFileRefusesPaymentsAndIsLeftAsItWas) {
  std::filesystem::create_directories(transactionFilePath(container_.path).parent_path());
  // Large enough to be read as a file with content, yet not an SQLite database, which starts with
  // a fixed header.
  const std::string garbage(4096, 'x');
  // Has to be in place before the queue is created, because the constructor opens the file.
  testing::writeText(transactionFilePath(container_.path), garbage);
  setKnobs({.player = PlayerAction::buy});
  ASSERT_TRUE(queue().storageError());
  EXPECT_NE(queue().storageError()->description.find("transaction file"), std::string::npos);
  auto observer = observe();
  queue().addPayment(payment(testing::kGems, "order-1"));
  settle();
  // No purchasing comes first: addPayment fails the transaction before the turn that would tell
  // that state is queued.
  ASSERT_EQ(observer->states(), std::vector<State>{State::failed}) << "nothing charged";
  EXPECT_EQ(readAppStoreReceipt(env()), std::nullopt);
  // Compared in full, so opening the file, refusing the payment and recording the failure must all
  // leave it untouched.
  EXPECT_EQ(readFile(transactionFilePath(container_.path)), garbage);
}

// --- a real second process, killed

constexpr const char* kChildContainerVar = "GS_STORE_CHILD_CONTAINER";
constexpr const char* kChildBundleVar = "GS_STORE_CHILD_BUNDLE";
// The number of the pipe's write end, on which the child reports that it is ready.
constexpr const char* kChildFdVar = "GS_STORE_CHILD_FD";

// Buys one product and leaves it unfinished, buys and finishes a second, has a third
// deferred, tells the parent and waits to be killed.
TEST(StoreChildProcess, PurchasesThenWaitsToBeKilled) {
  const std::string container = testing_support::childEnv(kChildContainerVar);
  if (container.empty()) GTEST_SKIP() << "run by StoreAcrossProcesses";
  EnvironmentOptions options;
  options.containerDir = container;
  options.bundleDir = testing_support::childEnv(kChildBundleVar);
  options.virtualTime = true;
  Environment env(options);
  PaymentQueue& queue = env.shared<PaymentQueue>();
  auto observer = std::make_shared<RecordingObserver>();
  queue.addTransactionObserver(observer);
  // Each step that can go wrong leaves with its own status, 3 to 7, which the parent prints when
  // no ready byte arrives.
  if (!writeStoreKnobs(env, {.player = PlayerAction::buy})) _exit(3);
  queue.addPayment(payment(testing::kGems, "unfinished"));
  queue.addPayment(payment(testing::kGems, "finished"));
  env.mainLoop().runUntilIdle();
  // The same interleaving as with two payments in one process: four deliveries, the last being the
  // second payment as purchased.
  if (observer->last.size() != 4 || !queue.finishTransaction(observer->last[3])) _exit(4);
  if (!writeStoreKnobs(env, {.player = PlayerAction::defer})) _exit(5);
  queue.addPayment(payment("crown", "deferred"));
  env.mainLoop().runUntilIdle();
  if (observer->states().back() != State::deferred) _exit(6);
  const int fd = std::stoi(testing_support::childEnv(kChildFdVar));
  // Sent only after the deferred state has been heard, so the kill cannot come before the three
  // payments are saved.
  if (::write(fd, "r", 1) != 1) _exit(7);
  // pause returns after a handled signal, so the loop keeps the child here until it is killed.
  for (;;) ::pause();
}

TEST(StoreAcrossProcesses, AKilledProcesssUnfinishedPurchaseComesBackAndAFinishedOneNever) {
  testing_support::ScopedTempDir container("gs-store-kill-");
  testing_support::ScopedTempDir bundle("gs-store-kill-bundle-");
  testing::writeStoreBundle(bundle.path);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  auto child = testing_support::ChildProcess::start(
      "StoreChildProcess.PurchasesThenWaitsToBeKilled",
      {{kChildContainerVar, container.path.string()},
       {kChildBundleVar, bundle.path.string()},
       {kChildFdVar, std::to_string(pipeFds[1])}},
      pipeFds[1]);
  ::close(pipeFds[1]);
  char ready = 0;
  // The parent has closed its own write end, so if the child ends early the read returns 0 instead
  // of waiting for ever.
  ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1) << "the child ended early with status " << child.wait();
  ::close(pipeFds[0]);
  child.kill();
  // A death by signal is reported as 128 plus its number, 137 for SIGKILL; an ordinary exit would
  // mean the child was not killed while waiting.
  ASSERT_EQ(child.wait(), 128 + SIGKILL);

  EnvironmentOptions options;
  options.containerDir = container.path;
  options.bundleDir = bundle.path;
  options.virtualTime = true;
  Environment env(options);
  // Written before the observer is added, so that the restored deferred purchase is approved in
  // the same turn that delivers it.
  ASSERT_TRUE(writeStoreKnobs(env, {.approveDeferred = true}));
  auto observer = std::make_shared<RecordingObserver>();
  env.shared<PaymentQueue>().addTransactionObserver(observer);
  env.mainLoop().runUntilIdle();
  // The first two come together as the restored list; the third is the deferred one told again
  // after its approval. The finished purchase is absent.
  ASSERT_EQ(observer->seen.size(), 3u);
  EXPECT_EQ(observer->seen[0].state, State::purchased);
  EXPECT_EQ(observer->seen[0].username, "unfinished");
  EXPECT_TRUE(observer->seen[0].id);
  EXPECT_EQ(observer->seen[1].state, State::deferred);
  EXPECT_EQ(observer->seen[2].state, State::purchased) << "the deferred purchase, approved";
  EXPECT_EQ(observer->seen[2].username, "deferred");
  EXPECT_EQ(observer->seen[2].product, "crown");
  std::optional<Receipt> receipt = receiptOf(env);
  ASSERT_TRUE(receipt);
  // Finishing removes a purchase from the queue but not from the paid entries, so the receipt has
  // one more purchase than the observer was told of.
  EXPECT_EQ(receipt->transactions.size(), 3u) << "both earlier purchases and the approved one";
  EXPECT_TRUE(receipt->find(*observer->seen[0].id));
  EXPECT_TRUE(receipt->find(*observer->seen[2].id));
}

}  // namespace
}  // namespace platform::storekit
