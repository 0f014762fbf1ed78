/*
 * Gives the store tests a common base. The bundle is written once in the constructor and the
 * environment is made on the first env() call; queue(), setKnobs() and settle() go through env(),
 * so none needs an explicit launch. launch() replaces the environment but keeps the container,
 * which lets a test see what survives into the next process, while freshLaunch() empties the
 * container as well.
 */
#pragma once
// Tests of the store stand-in: an app bundle with the store's catalogue and settings, a
// fresh container, virtual time, and an observer that keeps what each delivery said.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_knobs.h"
#include "tests/support/test_environment.h"

namespace platform::storekit::testing {

inline constexpr const char* kSigningKey = "test-store-key";
inline constexpr const char* kGems = "gems_60";

// Replaces the file's whole content. The temporary stream closes at the end of the statement, so
// the text is written out before the function returns, and binary mode keeps line ends as given.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Writes Info.json, StoreCatalogue.json and StoreSettings.json into `dir`.
inline void writeStoreBundle(const std::filesystem::path& dir) {
  writeText(dir / "Info.json", R"({"CFBundleIdentifier": "com.example.game"})");
  writeText(dir / "StoreCatalogue.json", R"({"products": [
    {"productId": "gems_60", "title": "60 Gems", "description": "A pouch of 60 gems", "price": "0.99", "currency": "USD", "locale": "en_US"},
    {"productId": "crown", "title": "Royal Crown", "description": "Worn by kings", "price": "149", "currency": "RUB", "locale": "ru_RU"}]})");
  // The key is spliced in from the constant, so the bundle and the tests that decode receipts
  // cannot drift apart.
  writeText(dir / "StoreSettings.json", std::string(R"({"receiptSigningKey": ")") + kSigningKey + "\"}");
}

// One delivery of one transaction, as the observer saw it at that moment.
struct Seen {
  TransactionState state;
  std::optional<std::string> id;
  std::optional<std::string> username;
  std::optional<std::int64_t> errorCode;
  std::string product;
};

// Copies each transaction's fields at delivery, so later changes to the live objects do not alter
// the record. A call with two transactions adds 1 to `deliveries` and 2 entries to `seen`.
class RecordingObserver : public PaymentTransactionObserver {
 public:
  void paymentQueueUpdatedTransactions(PaymentQueue&, const TransactionList& transactions) override {
    ++deliveries;
    for (const auto& t : transactions) {
      seen.push_back({t->transactionState(), t->transactionIdentifier(), t->payment().applicationUsername,
                      t->error() ? std::optional<std::int64_t>(t->error()->code) : std::nullopt,
                      t->payment().productIdentifier});
      last.push_back(t);
    }
    // Runs after the recording, so the hook already finds this delivery in `seen` and `last`.
    if (onDelivery) onDelivery(transactions);
  }
  std::vector<TransactionState> states() const {
    std::vector<TransactionState> out;
    for (const Seen& s : seen) out.push_back(s.state);
    return out;
  }
  int deliveries = 0;
  std::vector<Seen> seen;
  // Nothing here clears this list: it grows with every delivery, may hold one transaction several
  // times, and has the newest at the back.
  TransactionList last;
  std::function<void(const TransactionList&)> onDelivery;
};

inline Payment payment(std::string product, std::optional<std::string> username = std::nullopt) {
  return Payment{std::move(product), 1, std::move(username)};
}

class StorekitTest : public ::testing::Test {
 protected:
  StorekitTest() { writeStoreBundle(bundle_.path); }

  // A process on the container: a fresh environment (a new "launch" when one came before).
  Environment& launch() {
    // The old environment must be gone before the new one starts on the same container. Without
    // the reset, the assignment below would build the new one first and destroy the old one after.
    env_.reset();
    EnvironmentOptions options;
    options.containerDir = container_.path;
    options.bundleDir = bundle_.path;
    options.virtualTime = true;
    env_ = std::make_unique<Environment>(options);
    return *env_;
  }
  // A first launch on an empty container.
  Environment& freshLaunch() {
    // Ends the running process before its files are deleted from under it.
    env_.reset();
    std::filesystem::remove_all(container_.path);
    std::filesystem::create_directories(container_.path);
    return launch();
  }
  Environment& env() { return env_ ? *env_ : launch(); }
  PaymentQueue& queue() { return env().shared<PaymentQueue>(); }
  // A failed ASSERT_TRUE leaves only this helper, not the calling test, and it requires the
  // function to return void.
  void setKnobs(const StoreKnobs& knobs) { ASSERT_TRUE(writeStoreKnobs(env(), knobs)); }
  void settle() { env().mainLoop().runUntilIdle(); }
  std::shared_ptr<RecordingObserver> observe() {
    auto observer = std::make_shared<RecordingObserver>();
    queue().addTransactionObserver(observer);
    return observer;
  }

  // Both folders are declared before `env_`, so they are destroyed after it and the environment
  // still has its files while it shuts down.
  testing_support::ScopedTempDir container_{"gs-store-container-"};
  testing_support::ScopedTempDir bundle_{"gs-store-bundle-"};
  std::unique_ptr<Environment> env_;
};

}  // namespace platform::storekit::testing
