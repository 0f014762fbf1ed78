/*
 * Reads the store's catalogue and signing key from JSON files in the app bundle and formats prices
 * for display. Both loaders fetch their file through readBundleFile, which reports failures as
 * store errors; StoreCatalogue::load then hands the text to parse and wraps its plain reason in
 * the same kind of error. Parsing is all or nothing: the first bad product refuses the whole
 * catalogue. The price functions are independent of the loading and share one currency table.
 */
#include "platform/storekit/store_catalogue.h"

#include <array>
#include <cctype>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"

namespace platform::storekit {

namespace {

struct CurrencyForm {
  const char* code;
  const char* symbol;
  bool symbolFirst;
};
// CNY and JPY share a symbol, so a symbol cannot be turned back into a code. RUB is the one entry
// whose symbol follows the amount.
constexpr std::array<CurrencyForm, 7> kCurrencies{{
    {"USD", "$", true},
    {"EUR", "€", true},
    {"GBP", "£", true},
    {"JPY", "¥", true},
    {"CNY", "¥", true},
    {"RUB", "₽", false},
    {"KRW", "₩", true},
}};

const CurrencyForm* currencyForm(std::string_view code) {
  for (const CurrencyForm& c : kCurrencies)
    if (code == c.code) return &c;
  return nullptr;
}

// Needs digits on both sides of the point when there is one: "5" and "0.99" pass, while "5.",
// ".5", "-1" and "1.2.3" do not. The casts are needed because isdigit is undefined for negative
// char values.
bool isDecimalText(std::string_view text) {
  std::size_t digits = 0, i = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  std::size_t fraction = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++fraction;
  return fraction > 0 && i == text.size();
}

// Sets why only on failure. A missing optional member becomes empty text, but one that is present
// with another type is still an error; a required member must also be non-empty.
std::optional<std::string> text(const Json& object, const char* name, bool required, std::string* why) {
  auto it = object.find(name);
  if (it == object.end()) {
    if (required) *why = std::string("has no ") + name;
    return required ? std::nullopt : std::optional<std::string>("");
  }
  if (!it->is_string() || (required && it->get<std::string>().empty())) {
    *why = std::string("has a bad ") + name;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<std::string> readBundleFile(const Bundle& bundle, const char* name, Error* error) {
  std::optional<std::filesystem::path> path = bundle.pathForResource(name, "json");
  if (!path) {
    if (error) *error = storeError(storeErrorUnknown, std::string("the store's ") + name + ".json is missing");
    return std::nullopt;
  }
  // Kept apart from the caller's error, which may be null, and so that its description can be put
  // into a store error.
  Error readError;
  std::optional<std::string> bytes = readFile(*path, &readError);
  if (!bytes && error) *error = storeError(storeErrorUnknown, readError.description);
  return bytes;
}

}  // namespace

Error storeError(int code, std::string description) {
  return Error::make(kStoreErrorDomain, code, std::move(description));
}

// The pointer refers into products, so adding or removing products can invalidate it.
const CatalogueProduct* StoreCatalogue::find(std::string_view productId) const {
  for (const CatalogueProduct& p : products)
    if (p.productId == productId) return &p;
  return nullptr;
}

std::optional<StoreCatalogue> StoreCatalogue::parse(std::string_view bytes, std::string* error) {
  std::string why;
  auto refuse = [&](std::string reason) -> std::optional<StoreCatalogue> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  std::optional<Json> value = parseJson(bytes, &why);
  if (!value) return refuse("not JSON: " + why);
  if (!value->is_object()) return refuse("not an object");
  auto list = value->find("products");
  if (list == value->end() || !list->is_array()) return refuse("no products list");
  StoreCatalogue catalogue;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    // Counted from one, so the entry at index 0 is reported as "product 1".
    const std::string where = "product " + std::to_string(i + 1) + " ";
    if (!entry.is_object()) return refuse(where + "is not an object");
    CatalogueProduct p;
    // All six members are read before any is checked, and each failure overwrites why, so with
    // several bad members the reason names the last of them.
    std::optional<std::string> fields[6] = {text(entry, "productId", true, &why),
                                            text(entry, "title", true, &why),
                                            text(entry, "description", false, &why),
                                            text(entry, "price", true, &why),
                                            text(entry, "currency", true, &why),
                                            text(entry, "locale", false, &why)};
    for (const auto& f : fields)
      if (!f) return refuse(where + why);
    // The values are matched by position, so this order must follow the declaration order of
    // CatalogueProduct.
    p = {*fields[0], *fields[1], *fields[2], *fields[3], *fields[4], *fields[5]};
    if (!isDecimalText(p.price)) return refuse(where + "has a price that is not a decimal number");
    // Checked before the product is added, or it would find itself. Unique identifiers mean that
    // find has at most one match.
    if (catalogue.find(p.productId)) return refuse(where + "repeats the identifier " + p.productId);
    catalogue.products.push_back(std::move(p));
  }
  return catalogue;
}

std::optional<StoreCatalogue> StoreCatalogue::load(const Bundle& bundle, Error* error) {
  std::optional<std::string> bytes = readBundleFile(bundle, "StoreCatalogue", error);
  if (!bytes) return std::nullopt;
  std::string why;
  std::optional<StoreCatalogue> catalogue = parse(*bytes, &why);
  if (!catalogue && error) *error = storeError(storeErrorUnknown, "the store's catalogue is unreadable: " + why);
  return catalogue;
}

std::optional<std::string> loadReceiptSigningKey(const Bundle& bundle, Error* error) {
  std::optional<std::string> bytes = readBundleFile(bundle, "StoreSettings", error);
  if (!bytes) return std::nullopt;
  std::optional<Json> value = parseJson(*bytes);
  if (value && value->is_object()) {
    auto it = value->find("receiptSigningKey");
    if (it != value->end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  // Reached when the file is not JSON, is not an object, or has a missing, empty or non-text key;
  // the caller gets the same error in each case.
  if (error) *error = storeError(storeErrorUnknown, "the store's settings have no receipt signing key");
  return std::nullopt;
}

std::string currencySymbol(std::string_view currency) {
  const CurrencyForm* form = currencyForm(currency);
  return form ? form->symbol : std::string(currency);
}

std::string formattedPrice(std::string_view price, std::string_view currency) {
  const CurrencyForm* form = currencyForm(currency);
  if (form && form->symbolFirst) return std::string(form->symbol) + std::string(price);
  // Serves two cases: a known currency whose symbol comes last, and an unknown one, where form is
  // null and the code itself is used.
  return std::string(price) + " " + (form ? std::string(form->symbol) : std::string(currency));
}

}  // namespace platform::storekit
