#pragma once
// The store's product catalogue and settings, read from the app bundle
// (StoreCatalogue.json, StoreSettings.json; resources/store/README.md describes them).
// The publisher emulator reads the same catalogue for prices.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace platform {
class Bundle;
}

namespace platform::storekit {

// The domain of the store's errors (payments, requests, files).
inline constexpr const char* kStoreErrorDomain = "StoreErrorDomain";
// The store's error codes that the stand-in raises itself; knobs may raise any code.
enum StoreErrorCode : int {
  storeErrorUnknown = 0,
  storeErrorPaymentCancelled = 2,
  storeErrorPaymentInvalid = 3,
  storeErrorProductNotAvailable = 5,
};
Error storeError(int code, std::string description);

struct CatalogueProduct {
  std::string productId;
  std::string title;
  std::string description;
  std::string price;     // decimal text, "0.99"
  std::string currency;  // ISO 4217, "USD"
  std::string locale;    // "en_US"
};

struct StoreCatalogue {
  std::vector<CatalogueProduct> products;
  const CatalogueProduct* find(std::string_view productId) const;

  // Parses the catalogue's JSON text. Every product needs a non-empty productId, title,
  // price (digits with an optional fraction) and currency; description and locale are
  // optional texts. nullopt with the reason in `error` otherwise.
  static std::optional<StoreCatalogue> parse(std::string_view text, std::string* error = nullptr);
  // The bundle's StoreCatalogue.json; a missing or bad file is an error of the store.
  static std::optional<StoreCatalogue> load(const Bundle& bundle, Error* error = nullptr);
};

// The key receipts are signed with: StoreSettings.json's non-empty "receiptSigningKey".
std::optional<std::string> loadReceiptSigningKey(const Bundle& bundle, Error* error = nullptr);

// The price as the store shows it: "$0.99", "€4.99", "£1.00", "4.99 ₽"; an unknown
// currency as "4.99 XYZ".
std::string formattedPrice(std::string_view price, std::string_view currency);
// The currency's symbol ("$"), or the code itself when it has none here.
std::string currencySymbol(std::string_view currency);

}  // namespace platform::storekit
