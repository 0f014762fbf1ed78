#pragma once
// One store transaction the payments keep until the server has settled it: what was
// bought, for which order and player (inside the payment's user name text), its status
// and when it began. Only four members are stored; the rest lives for one run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace sdk {

class PaymentStrings;

// Record status values.
enum StoreRecordStatus : std::uint32_t {
  kRecordPurchasing = 0,
  kRecordCancelled = 1,
  kRecordFailed = 2,
  kRecordPaid = 3,
  kRecordVerifying = 4,
  kRecordRejected = 5,
  kRecordVerified = 6,
};

class StoreTransactionRecord {
 public:
  // Status 0, created now (`now` in seconds since 1970).
  static std::shared_ptr<StoreTransactionRecord> create(const PaymentStrings& keys, std::string productIdentifier,
                                                        std::optional<std::string> applicationUsername, double now);
  // The stored form's four members; members of the wrong type are left out. Null when
  // `dictionary` is no object.
  static std::shared_ptr<StoreTransactionRecord> fromDictionary(const PaymentStrings& keys,
                                                                const platform::Json& dictionary);
  // The stored form: exactly the four members, a null field left out.
  platform::Json toDictionary(const PaymentStrings& keys) const;

  // Equal product identifiers, then the first of these both records have: equal
  // transaction ids; equal user name texts; equal order numbers; creation times less
  // than 60 s apart. Neither: not equal.
  bool equals(const StoreTransactionRecord& other) const;

  const std::optional<std::string>& productIdentifier() const { return productIdentifier_; }
  // A null value is ignored.
  void setProductIdentifier(std::optional<std::string> value) {
    if (value) productIdentifier_ = std::move(value);
  }
  const std::optional<std::string>& applicationUsername() const { return applicationUsername_; }
  // Keeps the text; a text holding a JSON object also sets price, order, user and
  // currency from its members (a missing member clears the field). Other text leaves
  // them as they were.
  void setApplicationUsername(const PaymentStrings& keys, std::optional<std::string> text);
  std::optional<double> createdAt() const { return createdAt_; }
  // A null value is ignored.
  void setCreatedAt(std::optional<double> value) {
    if (value) createdAt_ = value;
  }
  const std::optional<std::string>& orderId() const { return orderId_; }
  // A null value is ignored.
  void setOrderId(std::optional<std::string> value) {
    if (value) orderId_ = std::move(value);
  }
  const std::optional<std::string>& userId() const { return userId_; }
  // A null value is ignored.
  void setUserId(std::optional<std::string> value) {
    if (value) userId_ = std::move(value);
  }

  std::uint32_t status = kRecordPurchasing;
  std::optional<std::string> transactionId;
  // True when transactionId was made up for a store transaction that had none.
  bool generatedTransactionId = false;
  // For this run only: a leftover whose store transaction an earlier run finished, so
  // that run had reported its result already; it is verified without a new report.
  bool reportedEarlier = false;
  std::optional<std::string> receipt;
  std::optional<platform::Error> error;
  int retryCount = 0;
  std::optional<std::string> price;
  std::optional<std::string> currency;

 private:
  std::optional<std::string> productIdentifier_;
  std::optional<std::string> applicationUsername_;
  std::optional<double> createdAt_;
  std::optional<std::string> orderId_;
  std::optional<std::string> userId_;
};

using StoreRecordPtr = std::shared_ptr<StoreTransactionRecord>;

// The user name text a payment carries: pretty-printed JSON of the four members.
std::string makeApplicationUsername(const PaymentStrings& keys, const std::string& price,
                                    const std::string& orderId, const std::string& userId,
                                    const std::string& currency);

}  // namespace sdk
