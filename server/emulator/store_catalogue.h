#pragma once
// What the emulator knows of the app's store: the products it sells with their prices
// (the same catalogue file the app bundle carries for the store) and the key the store
// signs its receipts with. Orders are priced from the catalogue; receipts are checked
// with the key.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace server {

struct StoreProduct {
  std::string productId;
  std::string price;     // decimal text, as the catalogue writes it ("0.99")
  std::string currency;  // "USD"
};

class StoreCatalogue {
 public:
  // The catalogue file's files at an app bundle's root.
  static constexpr const char* kCatalogueFileName = "StoreCatalogue.json";
  static constexpr const char* kSettingsFileName = "StoreSettings.json";

  // {"products": [{"productId", "price" (decimal text), "currency", ...}, ...]}; nullopt
  // with the reason for anything else, a product without those three texts, a price
  // that is not a decimal number or a product listed twice.
  static std::optional<StoreCatalogue> parse(const platform::Json& value, std::string* error = nullptr);
  static std::optional<StoreCatalogue> load(const std::filesystem::path& file, std::string* error = nullptr);

  // The product, or null.
  const StoreProduct* find(std::string_view productId) const;
  std::size_t size() const { return products_.size(); }

 private:
  std::map<std::string, StoreProduct, std::less<>> products_;
};

// The signing key of a store settings file ({"receiptSigningKey": "..."}); nullopt with
// the reason when the file cannot be read or has no non-empty key.
std::optional<std::string> loadReceiptSigningKey(const std::filesystem::path& settingsFile,
                                                 std::string* error = nullptr);

// A decimal number's canonical text: "4.990" and "04.99" are "4.99", "5.00" is "5";
// nullopt when `text` is not digits with at most one decimal point between digits.
std::optional<std::string> canonicalPrice(std::string_view text);

}  // namespace server
