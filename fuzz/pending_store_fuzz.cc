// The pending store transactions' keychain item and a payment's user name text, as a
// damaged keychain or a redelivered transaction may hold them. Reading never drops an
// object entry of a list, and what is saved reads back the same.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <stdlib.h>

#include "fuzz/fuzz_world.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/keychain_store.h"
#include "sdk/base/model.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/pending_transaction_store.h"

namespace {

using platform::Json;

fuzzing::FuzzWorld g_world;
std::shared_ptr<sdk::PaymentStrings> g_keys;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_world.start("gs-pending-fuzz");
  g_keys = sdk::fromDictionary<sdk::PaymentStrings>(Json{
      {"pendingRecordProductKey", "productIdentifier"}, {"pendingRecordUserNameKey", "applicationUsername"},
      {"pendingRecordStatusKey", "status"},             {"pendingRecordCreatedKey", "createdAt"},
      {"userNamePriceKey", "price"},                    {"userNameOrderKey", "orderId"},
      {"userNameUserKey", "userId"},                    {"userNameCurrencyKey", "currency"},
      {"pendingStoreServiceSuffix", "service"},         {"pendingStoreAccountSuffix", "account"},
      {"pendingStoreAsideAccountFormat", "%@.unreadable"}});
  if (!g_keys) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const sdk::PaymentStrings& keys = *g_keys;

  // The input as a payment's user name text.
  auto record = sdk::StoreTransactionRecord::create(keys, "p", text, 0);
  if (record->applicationUsername() != text) std::abort();
  (void)record->equals(*record);

  // The input as the stored item.
  std::unique_ptr<platform::KeychainStore> keychain = platform::newMemoryKeychainStore();
  sdk::PendingTransactionStore store(keys, *keychain, g_world.env->mainLoop(), "b");
  keychain->write(store.service(), store.account(), text);
  std::optional<std::vector<sdk::StoreRecordPtr>> read = store.read();
  if (!read) std::abort();  // a memory keychain always answers, and can keep it aside
  std::optional<Json> parsed = platform::parseJson(text);
  if (parsed && parsed->is_array()) {
    std::size_t objects = 0;
    for (const Json& entry : *parsed) objects += entry.is_object();
    if (read->size() != objects) std::abort();
  } else if (!read->empty() || keychain->read(store.service(), store.asideAccount(text)) != text) {
    std::abort();
  }
  if (!store.save(*read)) std::abort();
  std::vector<sdk::StoreRecordPtr> again = store.records();
  if (again.size() != read->size()) std::abort();
  for (std::size_t i = 0; i < again.size(); ++i)
    if (again[i]->toDictionary(keys) != (*read)[i]->toDictionary(keys)) std::abort();
  return 0;
}
