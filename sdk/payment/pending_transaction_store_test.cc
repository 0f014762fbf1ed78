/*
 * Runs the store against an in-memory keychain that can be told to fail and a delegate that only
 * notes what it is given. Because that delegate never answers, a test ends each verification
 * itself with release() and then runs the main loop until idle so that the next hand-out can
 * happen. Stored text is read from the keychain behind the fault switches, so it can be checked
 * while the store's own access fails. A relaunch is imitated by reading the list again, since each
 * read builds new records from that text.
 */
#include "sdk/payment/pending_transaction_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/security/keychain_store.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/payment/payment_strings.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;

// A memory keychain whose reads and writes can be made to fail, counting both.
class FaultyKeychain final : public platform::ForwardingKeychainStore {
 public:
  FaultyKeychain() : ForwardingKeychainStore(platform::newMemoryKeychainStore()) {}
  platform::KeychainResult readItem(std::string_view service, std::string_view key) override {
    // Counted before the switch is looked at, so refused attempts count as well; the same holds
    // for writes.
    ++reads;
    if (failReads) return platform::KeychainResult::failure({"Test", 5, "locked"});
    return ForwardingKeychainStore::readItem(service, key);
  }
  platform::KeychainResult writeItem(std::string_view service, std::string_view key,
                                     std::string_view value) override {
    ++writes;
    if (failWrites) return platform::KeychainResult::failure({"Test", 6, "full"});
    return ForwardingKeychainStore::writeItem(service, key, value);
  }
  bool failReads = false;
  bool failWrites = false;
  int reads = 0;
  int writes = 0;
};

// Never calls release(), so the store stays busy after a hand-out until the test releases the
// record.
class RecordingVerifier final : public PendingTransactionStore::Delegate {
 public:
  void verify(const StoreRecordPtr& record) override { verified.push_back(record); }
  bool answersVerify() const override { return answers; }
  std::vector<StoreRecordPtr> verified;
  bool answers = true;
};

class PendingStoreTest : public ::testing::Test {
 protected:
  PendingStoreTest() {
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      // ASSERT macros return a value-less result and cannot be used in a constructor, hence the
      // explicit failure and return.
      ADD_FAILURE() << "the build has no resource bundle";
      return;
    }
    testing_support::writeTestBundle(env->bundleDir(), *files);
    // The bundle name has to be set before keys() is first called below, as the string table is
    // looked up through this runtime state.
    env->shared<SdkRuntimeState>().setBundleName(files->bundleName);
    storePtr = std::make_unique<PendingTransactionStore>(keys(), keychain, env->mainLoop(), "com.example.game");
    storePtr->setDelegate(&verifier);
  }

  const PaymentStrings& keys() { return env->shared<SdkRuntimeState>().strings().view<PaymentStrings>(); }
  // Two calls with the same product and order give separate objects that are equal through their
  // user name text. Without an order there is no such text, and only product and creation time are
  // left to compare.
  StoreRecordPtr record(const std::string& product, std::optional<std::string> order, double created = 1000) {
    std::optional<std::string> userName;
    if (order) userName = makeApplicationUsername(keys(), "0.99", *order, "u1", "USD");
    return StoreTransactionRecord::create(keys(), product, userName, created);
  }
  // Goes to the inner keychain directly, so it works while failReads is set. The fallback text
  // tells a missing item from an empty list, which is stored as [].
  std::string stored() { return keychain.target().read(store().service(), store().account()).value_or("<absent>"); }

  // Members are destroyed in reverse order, so the store goes first, before the verifier, keychain
  // and loop it refers to.
  testing_support::TestEnvironment env;
  FaultyKeychain keychain;
  RecordingVerifier verifier;
  // Made once the bundle is written (the keys come from its string table).
  std::unique_ptr<PendingTransactionStore> storePtr;
  PendingTransactionStore& store() { return *storePtr; }
};

TEST_F(PendingStoreTest, RecordsKeepFourMembersAndDeriveTheRestFromTheUserNameText) {
  StoreRecordPtr r = record("gems", "O-1", 1234.5);
  r->status = kRecordPaid;
  r->transactionId = "T-1";
  r->receipt = "R";
  EXPECT_EQ(store().service(), "com.example.gameservice");
  EXPECT_EQ(store().account(), "com.example.gameaccount");
  ASSERT_TRUE(store().save({r}));

  // What a relaunch reads: the four members, and the fields derived from the text.
  Json list = Json::parse(stored());
  ASSERT_EQ(list.size(), 1u);
  // The four are product, user name text, status and creation time. Transaction id and receipt
  // were set above but are not written.
  EXPECT_EQ(list[0].size(), 4u) << list.dump();
  std::vector<StoreRecordPtr> back = store().records();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->productIdentifier(), "gems");
  EXPECT_EQ(back[0]->status, kRecordPaid);
  EXPECT_EQ(back[0]->createdAt(), 1234.5);
  // Order, user, price and currency have no members of their own; they come back out of the user
  // name text.
  EXPECT_EQ(back[0]->orderId(), "O-1");
  EXPECT_EQ(back[0]->userId(), "u1");
  EXPECT_EQ(back[0]->price, "0.99");
  EXPECT_EQ(back[0]->currency, "USD");
  EXPECT_FALSE(back[0]->transactionId);
  EXPECT_FALSE(back[0]->receipt);
  EXPECT_NE(back[0].get(), store().records()[0].get()) << "every read makes new objects";
}

// A member of the wrong type costs only that field, while the record survives. Only an entry that
// is no object at all, such as the array below, gives no record.
TEST_F(PendingStoreTest, StoredMembersOfTheWrongTypeAreLeftOut) {
  const PaymentStrings& k = keys();
  StoreRecordPtr r = StoreTransactionRecord::fromDictionary(
      k, Json{{k.pendingRecordProductKey(), 5},
              {k.pendingRecordUserNameKey(), "[1,2]"},
              {k.pendingRecordStatusKey(), -1},
              {k.pendingRecordCreatedKey(), "yesterday"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->productIdentifier());
  EXPECT_EQ(r->applicationUsername(), "[1,2]") << "the text is kept, though it is no object";
  EXPECT_FALSE(r->orderId());
  EXPECT_EQ(r->status, kRecordPurchasing);
  EXPECT_FALSE(r->createdAt());
  EXPECT_FALSE(StoreTransactionRecord::fromDictionary(k, Json::array()));
  // A fraction is not cut down to 3, which would turn the record into a paid one.
  EXPECT_EQ(StoreTransactionRecord::fromDictionary(k, Json{{k.pendingRecordStatusKey(), 3.5}})->status, 0u);
}

TEST_F(PendingStoreTest, EqualityTakesTheFirstFieldBothRecordsHave) {
  // With no ids and no user name text, these records can only be compared by product and creation
  // time.
  auto bare = [&](const std::string& product, double created) {
    return StoreTransactionRecord::create(keys(), product, std::nullopt, created);
  };
  struct Case {
    const char* name;
    StoreRecordPtr a, b;
    bool equal;
  };
  // Created 500 s apart, so the time rule alone would call them different; the shared transaction
  // id makes them equal.
  StoreRecordPtr idA = bare("gems", 0), idB = bare("gems", 500);
  idA->transactionId = "T";
  idB->transactionId = "T";
  // The reverse case: the user name texts agree, yet the differing transaction ids settle it.
  StoreRecordPtr otherIdA = record("gems", "O-1"), otherIdB = record("gems", "O-1");
  otherIdA->transactionId = "T1";
  otherIdB->transactionId = "T2";
  // The order number is set without a user name text, and 900 s lie between them, so only the
  // order number can make them equal.
  StoreRecordPtr orderA = bare("gems", 0), orderB = bare("gems", 900);
  orderA->setOrderId("O-9");
  orderB->setOrderId("O-9");
  // The time limit is exclusive: 1059 - 1000 = 59 still matches, 1060 - 1000 = 60 does not.
  std::vector<Case> cases{
      {"59 s apart", bare("gems", 1000), bare("gems", 1059), true},
      {"60 s apart", bare("gems", 1000), bare("gems", 1060), false},
      {"other product", bare("gems", 1000), bare("coins", 1000), false},
      {"same transaction id", idA, idB, true},
      {"transaction ids decide before the user name text", otherIdA, otherIdB, false},
      {"same user name text", record("gems", "O-1", 0), record("gems", "O-1", 900), true},
      {"other user name text", record("gems", "O-1"), record("gems", "O-2"), false},
      {"same order number", orderA, orderB, true},
  };
  // Checked both ways round, since the store calls equals() from the stored record in some places
  // and tests pass records in either role.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.name;
    EXPECT_EQ(c.b->equals(*c.a), c.equal) << c.name;
  }
}

TEST_F(PendingStoreTest, AFailedReadWritesNothing) {
  ASSERT_TRUE(store().addIfAbsent(record("gems", "O-1")));
  const std::string before = stored();
  keychain.failReads = true;
  // Taken after the first add has written, so any later difference comes from the calls made
  // during the failure.
  const int writes = keychain.writes;
  StoreRecordPtr other = record("gems", "O-2");
  EXPECT_FALSE(store().addIfAbsent(other));
  EXPECT_FALSE(store().updateStatus(*other));
  EXPECT_FALSE(store().remove(*other));
  EXPECT_FALSE(store().read());
  EXPECT_TRUE(store().records().empty());
  // The paid record still reaches the delegate, but its paid status is not stored, because writing
  // without having read could lose O-1.
  other->transactionId = "T-2";
  store().submit(other);
  ASSERT_EQ(verifier.verified.size(), 1u) << "a paid record is verified even when the list cannot be read";
  EXPECT_EQ(keychain.writes, writes);
  keychain.failReads = false;
  EXPECT_EQ(stored(), before);
}

TEST_F(PendingStoreTest, AnUnreadableItemIsKeptAsideBeforeItIsOverwritten) {
  // Three ways of not being a list: text that is not JSON, an object and a bare number.
  for (const char* corrupt : {"{not json", "{\"an\":\"object\"}", "7"}) {
    SCOPED_TRACE(corrupt);
    keychain.target().write(store().service(), store().account(), corrupt);
    ASSERT_TRUE(store().read());
    // This second read finds the copy already aside and must still report an empty list, not a
    // failure.
    EXPECT_TRUE(store().read()->empty());
    ASSERT_TRUE(store().addIfAbsent(record("gems", "O-1")));
    // One record means that the add started from an empty list and replaced the bad text.
    EXPECT_EQ(Json::parse(stored()).size(), 1u);
  }
  // Each different unreadable item has its own place aside.
  for (const char* corrupt : {"{not json", "{\"an\":\"object\"}", "7"})
    EXPECT_EQ(keychain.target().read(store().service(), store().asideAccount(corrupt)), corrupt);

  // When it cannot be kept aside, it is left where it is.
  keychain.target().write(store().service(), store().account(), "{broken");
  // Reads still work, so the store sees the new bad text, finds no copy of it aside and fails only
  // when it tries to write one.
  keychain.failWrites = true;
  EXPECT_FALSE(store().read());
  EXPECT_FALSE(store().addIfAbsent(record("gems", "O-3")));
  keychain.failWrites = false;
  EXPECT_EQ(stored(), "{broken");
}

TEST_F(PendingStoreTest, SubmitMarksTheStoredRecordPaidAndVerifiesOneAtATime) {
  ASSERT_TRUE(store().addIfAbsent(record("gems", "O-1")));
  // Created at 5000, while the matching submission below is created at 9000. They are far more
  // than 60 s apart, so equals() would not join them and the product match has to.
  ASSERT_TRUE(store().addIfAbsent(record("coins", "O-2", 5000)));

  // The store reports the first purchase with its user name text.
  StoreRecordPtr first = record("gems", "O-1");
  first->transactionId = "T-1";
  first->receipt = "R-1";
  store().submit(first);
  // The second comes without one (a redelivered transaction): matched by product.
  StoreRecordPtr second = StoreTransactionRecord::create(keys(), "coins", std::nullopt, 9000);
  second->transactionId = "T-2";
  store().submit(second);
  // The repeat is dropped because T-2 is already in the queue, although it has not reached the
  // delegate yet.
  store().submit(second);

  ASSERT_EQ(verifier.verified.size(), 1u) << "never two at once";
  // The count includes the record being verified, which stays at the front until it is released.
  EXPECT_EQ(store().inFlight().size(), 2u) << "a transaction already in flight is not queued again";
  EXPECT_TRUE(store().busy());
  EXPECT_EQ(verifier.verified[0]->transactionId, "T-1");
  // The delegate holds the stored record, so this shows that the receipt was copied onto it.
  EXPECT_EQ(verifier.verified[0]->receipt, "R-1");
  EXPECT_EQ(second->orderId(), "O-2") << "took the stored record's user name text";
  for (const StoreRecordPtr& r : store().records()) EXPECT_EQ(r->status, kRecordPaid);

  // Releasing the first hands the second to the delegate on the next turn.
  store().release(*verifier.verified[0]);
  // The delegate is free at once, but the hand-out is only scheduled; it happens when the loop
  // runs.
  EXPECT_FALSE(store().busy());
  EXPECT_EQ(verifier.verified.size(), 1u);
  env->mainLoop().runUntilIdle();
  ASSERT_EQ(verifier.verified.size(), 2u) << "both interrupted purchases are verified in one run";
  EXPECT_EQ(verifier.verified[1]->transactionId, "T-2");
  store().release(*verifier.verified[1]);
  env->mainLoop().runUntilIdle();
  EXPECT_TRUE(store().inFlight().empty());
  EXPECT_EQ(verifier.verified.size(), 2u);
}

TEST_F(PendingStoreTest, RecordsWithoutTransactionIdsAreReleasedByThemselves) {
  // After a relaunch stored paid records have no transaction id.
  StoreRecordPtr a = record("gems", "O-1"), b = record("gems", "O-2");
  a->status = b->status = kRecordPaid;
  ASSERT_TRUE(store().save({a, b}));
  // Without transaction ids no repeat check applies, and each submitted record is replaced by a
  // newly read one that matches its user name text.
  for (const StoreRecordPtr& r : store().records()) store().submit(r);
  ASSERT_EQ(verifier.verified.size(), 1u);
  EXPECT_EQ(store().inFlight().size(), 2u);
  // It has to be the object the delegate got: a and b are equal to the queued records but are not
  // the same objects, so neither would be found.
  store().release(*verifier.verified.back());
  env->mainLoop().runUntilIdle();
  ASSERT_EQ(verifier.verified.size(), 2u);
  EXPECT_EQ(verifier.verified[1]->orderId(), "O-2");
  store().release(*verifier.verified.back());
  env->mainLoop().runUntilIdle();
  EXPECT_EQ(verifier.verified.size(), 2u) << "nothing is verified twice";
  EXPECT_TRUE(store().inFlight().empty());
}

TEST_F(PendingStoreTest, AnUnmatchedSubmitIsVerifiedButNotStored) {
  StoreRecordPtr lone = record("gems", "O-7");
  lone->transactionId = "T-7";
  store().submit(lone);
  ASSERT_EQ(verifier.verified.size(), 1u);
  // With no stored match, the submitted object itself goes to the delegate.
  EXPECT_EQ(verifier.verified[0], lone);
  // The list is saved even without a match, so the absent item becomes an empty list and the lone
  // record is not added.
  EXPECT_EQ(stored(), "[]");

  // Without a delegate that verifies, records wait in flight.
  verifier.answers = false;
  store().release(*lone);
  // The queue is empty after the release above, so this record is first in line and only the
  // delegate's answer holds it back.
  StoreRecordPtr waiting = record("gems", "O-8");
  waiting->transactionId = "T-8";
  store().submit(waiting);
  EXPECT_EQ(verifier.verified.size(), 1u);
  EXPECT_FALSE(store().busy());
}

TEST_F(PendingStoreTest, StatusRetryCountAndRemovalFindTheirStoredRecord) {
  StoreRecordPtr r = record("gems", "O-1");
  ASSERT_TRUE(store().addIfAbsent(r));
  ASSERT_TRUE(store().addIfAbsent(record("gems", "O-1"))) << "an equal record is not added again";
  EXPECT_EQ(store().records().size(), 1u);

  r->status = kRecordCancelled;
  r->error = platform::Error{"Store", 2, "cancelled"};
  ASSERT_TRUE(store().updateStatus(*r));
  EXPECT_EQ(store().records()[0]->status, kRecordCancelled);

  // The retry count is not stored, but carried from one check to the next in this run.
  StoreRecordPtr seen = store().records()[0];
  // seen is a private copy from one read; its count reaches later reads only through
  // updateRetryCount().
  seen->retryCount = 2;
  ASSERT_TRUE(store().updateRetryCount(*seen));
  EXPECT_EQ(store().records()[0]->retryCount, 2);
  EXPECT_EQ(Json::parse(stored())[0].size(), 4u);

  ASSERT_TRUE(store().remove(*r));
  EXPECT_TRUE(store().records().empty());
  // Equal to the record just removed, so a count left behind would show up as 2 here.
  ASSERT_TRUE(store().addIfAbsent(record("gems", "O-1")));
  EXPECT_EQ(store().records()[0]->retryCount, 0) << "a removed record's count goes with it";
  EXPECT_TRUE(store().erase());
  // The item itself is gone, where removing the last record would have left an empty list.
  EXPECT_EQ(stored(), "<absent>");
}

}  // namespace
}  // namespace sdk
