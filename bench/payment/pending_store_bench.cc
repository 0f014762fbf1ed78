// The pending store transactions over 100 stored records: a pending check (which settles
// or submits every record) and one submit, beside reading and writing the keychain item
// once, on the device keychain (SQLite, synced writes). Every operation reads the item
// afresh, so the counters show the keychain reads and writes per operation: a constant
// number, whatever the list holds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/keychain_store.h"
#include "platform/storekit/payment_queue.h"
#include "sdk/base/account_record.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/account_store.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/pending_transaction_store.h"
#include "sdk/payment/store_purchase_manager.h"

namespace {

class CountingKeychain final : public platform::ForwardingKeychainStore {
 public:
  using ForwardingKeychainStore::ForwardingKeychainStore;
  platform::KeychainResult readItem(std::string_view service, std::string_view key) override {
    ++reads;
    return ForwardingKeychainStore::readItem(service, key);
  }
  platform::KeychainResult writeItem(std::string_view service, std::string_view key, std::string_view value) override {
    ++writes;
    return ForwardingKeychainStore::writeItem(service, key, value);
  }
  long reads = 0;
  long writes = 0;
};

struct World {
  std::filesystem::path dir;
  std::unique_ptr<platform::Environment> env;
  CountingKeychain* keychain = nullptr;

  World() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gs-bench-pending-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    platform::EnvironmentOptions options;
    options.containerDir = dir;
    options.bundleDir = GS_APP_DIR;
    options.virtualTime = true;
    env = std::make_unique<platform::Environment>(options);
    env->shared<sdk::SdkRuntimeState>().setBundleName("SdkBundleMarker");
    auto counting = std::make_unique<CountingKeychain>(platform::newSqliteKeychainStore(dir / "keychain.sqlite"));
    keychain = counting.get();
    env->install<platform::KeychainStore>(std::move(counting));
    auto account = std::make_shared<sdk::AccountRecord>();
    account->userId = "u1";
    sdk::AccountStore::setCurrent(account);
    // A receipt on file, so that a pending check submits at once.
    if (env->shared<platform::storekit::PaymentQueue>().writeReceipt(true)) std::abort();
  }
  ~World() {
    env.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  const sdk::PaymentStrings& keys() { return env->shared<sdk::SdkRuntimeState>().strings().view<sdk::PaymentStrings>(); }

  // 100 paid records of u1, each with a receipt on file.
  void storeHundred(sdk::PendingTransactionStore& store) {
    std::vector<sdk::StoreRecordPtr> list;
    for (int i = 0; i < 100; ++i) {
      auto r = sdk::StoreTransactionRecord::create(
          keys(), "com.gameshell.demo.gems_60",
          sdk::makeApplicationUsername(keys(), "0.99", "O-" + std::to_string(i), "u1", "USD"), 1000.0 + i * 100);
      r->status = sdk::kRecordPaid;
      list.push_back(r);
    }
    if (!store.save(list)) std::abort();
  }
};

class Verifier final : public sdk::PendingTransactionStore::Delegate {
 public:
  void verify(const sdk::StoreRecordPtr&) override {}
};

void report(benchmark::State& state, const CountingKeychain& keychain, long reads, long writes) {
  const double n = static_cast<double>(state.iterations());
  state.counters["reads"] = static_cast<double>(keychain.reads - reads) / n;
  state.counters["writes"] = static_cast<double>(keychain.writes - writes) / n;
}

// The floor: the item read and written once.
void BM_ItemReadWriteOnce(benchmark::State& state) {
  World world;
  sdk::PendingTransactionStore store(world.keys(), *world.keychain, world.env->mainLoop(), "com.gameshell.demo");
  world.storeHundred(store);
  const long reads = world.keychain->reads, writes = world.keychain->writes;
  for (auto _ : state) {
    platform::KeychainResult item = world.keychain->readItem(store.service(), store.account());
    world.keychain->writeItem(store.service(), store.account(), item.value);
  }
  report(state, *world.keychain, reads, writes);
}
BENCHMARK(BM_ItemReadWriteOnce)->Unit(benchmark::kMicrosecond);

// What any store of a JSON list pays beside the keychain: the item read, parsed, each
// record's user name text parsed, the list written back and stored.
void BM_ItemParseDumpOnce(benchmark::State& state) {
  World world;
  sdk::PendingTransactionStore store(world.keys(), *world.keychain, world.env->mainLoop(), "com.gameshell.demo");
  world.storeHundred(store);
  const long reads = world.keychain->reads, writes = world.keychain->writes;
  for (auto _ : state) {
    platform::KeychainResult item = world.keychain->readItem(store.service(), store.account());
    std::optional<platform::Json> list = platform::parseJson(item.value);
    for (const platform::Json& entry : *list)
      benchmark::DoNotOptimize(platform::parseJson(entry.value("applicationUsername", std::string())));
    world.keychain->writeItem(store.service(), store.account(), list->dump());
  }
  report(state, *world.keychain, reads, writes);
}
BENCHMARK(BM_ItemParseDumpOnce)->Unit(benchmark::kMicrosecond);

// One paid record submitted for verification and released.
void BM_Submit100(benchmark::State& state) {
  World world;
  Verifier verifier;
  sdk::PendingTransactionStore store(world.keys(), *world.keychain, world.env->mainLoop(), "com.gameshell.demo");
  store.setDelegate(&verifier);
  world.storeHundred(store);
  const long reads = world.keychain->reads, writes = world.keychain->writes;
  long i = 0;
  for (auto _ : state) {
    auto paid = sdk::StoreTransactionRecord::create(
        world.keys(), "com.gameshell.demo.gems_60",
        sdk::makeApplicationUsername(world.keys(), "0.99", "O-" + std::to_string(i++ % 100), "u1", "USD"), 0);
    paid->transactionId = "T-" + std::to_string(i);
    paid->receipt = "R";
    store.submit(paid);
    store.release(*paid);
  }
  report(state, *world.keychain, reads, writes);
}
BENCHMARK(BM_Submit100)->Unit(benchmark::kMicrosecond);

// A pending check over 100 paid records: every one submitted, the first verified.
void BM_CheckPending100(benchmark::State& state) {
  World world;
  long reads = 0, writes = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<sdk::StorePurchaseManager>(*world.env);
    manager->startObserving();
    world.storeHundred(*manager->pendingStore());
    const long r0 = world.keychain->reads, w0 = world.keychain->writes;
    state.ResumeTiming();
    manager->checkPending();
    state.PauseTiming();
    reads += world.keychain->reads - r0;
    writes += world.keychain->writes - w0;
    ++iterations;
    manager.reset();
    world.env->mainLoop().runUntilIdle();
    state.ResumeTiming();
  }
  state.counters["reads"] = static_cast<double>(reads) / static_cast<double>(iterations);
  state.counters["writes"] = static_cast<double>(writes) / static_cast<double>(iterations);
}
BENCHMARK(BM_CheckPending100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
