/*
 * Turns a purchase record into its stored JSON object and back, takes the payment's user name text
 * apart, and decides whether two records mean the same purchase. Creating and loading share the
 * same setters, so order, player, price and currency are rebuilt from the text rather than stored
 * on their own. makeApplicationUsername() writes the text that setApplicationUsername() reads, so
 * the two must agree on keys and value types.
 */
#include "sdk/payment/store_transaction_record.h"

#include <cmath>

#include "sdk/payment/payment_strings.h"

namespace sdk {

namespace {

std::optional<std::string> textMember(const platform::Json& object, const std::string& key) {
  auto it = object.find(key);
  // A wrong type counts as missing: "0.99" is returned, the number 0.99 is not.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

StoreRecordPtr StoreTransactionRecord::create(const PaymentStrings& keys, std::string productIdentifier,
                                              std::optional<std::string> applicationUsername, double now) {
  auto record = std::make_shared<StoreTransactionRecord>();
  record->setProductIdentifier(std::move(productIdentifier));
  record->setApplicationUsername(keys, std::move(applicationUsername));
  record->setCreatedAt(now);
  return record;
}

StoreRecordPtr StoreTransactionRecord::fromDictionary(const PaymentStrings& keys, const platform::Json& dictionary) {
  // Only a non-object is refused; an empty object gives a record without a product, in status
  // purchasing.
  if (!dictionary.is_object()) return nullptr;
  auto record = std::make_shared<StoreTransactionRecord>();
  record->setProductIdentifier(textMember(dictionary, keys.pendingRecordProductKey()));
  record->setApplicationUsername(keys, textMember(dictionary, keys.pendingRecordUserNameKey()));
  auto status = dictionary.find(keys.pendingRecordStatusKey());
  if (status != dictionary.end() && status->is_number()) {
    // An unsigned integer: negative, fractional or huge values are not a status.
    const double value = status->get<double>();
    // The range test comes before the cast, which is undefined for values that do not fit. -1 and
    // 2.5 leave the status at 0; a whole number outside the enum, such as 9, is kept.
    if (value >= 0 && value <= 0xffffffffu && std::floor(value) == value)
      record->status = static_cast<std::uint32_t>(value);
  }
  auto created = dictionary.find(keys.pendingRecordCreatedKey());
  if (created != dictionary.end() && created->is_number()) {
    const double value = created->get<double>();
    if (std::isfinite(value)) record->setCreatedAt(value);
  }
  return record;
}

// The transaction id is not written, so a reloaded record is first compared by its user name text
// in equals().
platform::Json StoreTransactionRecord::toDictionary(const PaymentStrings& keys) const {
  platform::Json out = platform::Json::object();
  if (productIdentifier_) out[keys.pendingRecordProductKey()] = *productIdentifier_;
  if (applicationUsername_) out[keys.pendingRecordUserNameKey()] = *applicationUsername_;
  out[keys.pendingRecordStatusKey()] = status;
  if (createdAt_) out[keys.pendingRecordCreatedKey()] = *createdAt_;
  return out;
}

void StoreTransactionRecord::setApplicationUsername(const PaymentStrings& keys, std::optional<std::string> text) {
  applicationUsername_ = std::move(text);
  // A null text clears only the text; the fields taken from an earlier one stay.
  if (!applicationUsername_) return;
  std::optional<platform::Json> object = platform::parseJson(*applicationUsername_);
  if (!object || !object->is_object()) return;
  price = textMember(*object, keys.userNamePriceKey());
  // Assigned directly because setOrderId() ignores null and would keep an old order.
  orderId_ = textMember(*object, keys.userNameOrderKey());
  userId_ = textMember(*object, keys.userNameUserKey());
  currency = textMember(*object, keys.userNameCurrencyKey());
}

bool StoreTransactionRecord::equals(const StoreTransactionRecord& other) const {
  if (!productIdentifier_ || !other.productIdentifier_ || *productIdentifier_ != *other.productIdentifier_)
    return false;
  // The first value both records have decides alone: different ids mean different purchases even
  // if the texts match.
  if (transactionId && other.transactionId) return *transactionId == *other.transactionId;
  if (applicationUsername_ && other.applicationUsername_) return *applicationUsername_ == *other.applicationUsername_;
  if (orderId_ && other.orderId_) return *orderId_ == *other.orderId_;
  // Strictly less: 59 seconds apart match, 60 do not.
  if (createdAt_ && other.createdAt_) return std::fabs(*createdAt_ - *other.createdAt_) < 60.0;
  return false;
}

std::string makeApplicationUsername(const PaymentStrings& keys, const std::string& price, const std::string& orderId,
                                    const std::string& userId, const std::string& currency) {
  platform::Json object{{keys.userNamePriceKey(), price},
                        {keys.userNameOrderKey(), orderId},
                        {keys.userNameUserKey(), userId},
                        {keys.userNameCurrencyKey(), currency}};
  // equals() compares this text exactly, so a change of layout would stop new texts matching
  // stored ones.
  return object.dump(2);
}

}  // namespace sdk
