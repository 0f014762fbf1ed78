/*
 * Reads the store's products and its receipt signing key from JSON files, and brings price texts
 * into one form. Both loaders go through readJson and report failure as nullopt with a reason.
 * StoreCatalogue::parse uses canonicalPrice only to test a price and stores the text as written,
 * so code comparing prices has to bring both sides into canonical form first.
 */
#include "server/emulator/store_catalogue.h"

#include <fstream>
#include <iterator>

namespace server {
namespace {

std::optional<platform::Json> readJson(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string reason;
  std::optional<platform::Json> parsed = platform::parseJson(text, &reason);
  if (!parsed && error) *error = file.string() + " is not JSON: " + reason;
  return parsed;
}

// Null stands for a missing member, one that is not text and an empty text alike. The pointer
// leads into `object` and must not outlive it.
const std::string* text(const platform::Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty()
             ? &it->get_ref<const std::string&>()
             : nullptr;
}

}  // namespace

// Works on the text without floating point, so no digit is rounded. "04.990" splits into "04" and
// "990", which are trimmed to "4" and "99" and give "4.99"; "000" keeps its last zero and gives
// "0".
std::optional<std::string> canonicalPrice(std::string_view text) {
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digits = [](std::string_view part) {
    for (char c : part)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // A second point lands in the fraction and fails the digit test, so "1.2.3" is refused, as are
  // ".5" for its empty whole part and "-1" for its sign.
  if (whole.empty() || !digits(whole) || !digits(fraction)) return std::nullopt;
  // Tells "5.", which is refused, from "5", which has an empty fraction only because there is no
  // point.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out(whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  return out;
}

std::optional<StoreCatalogue> StoreCatalogue::parse(const platform::Json& value, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<StoreCatalogue> {
    if (error) *error = "the store catalogue " + reason;
    return std::nullopt;
  };
  if (!value.is_object() || !value.contains("products") || !value["products"].is_array())
    return fail("must be a dictionary with a \"products\" list");
  StoreCatalogue catalogue;
  std::size_t index = 0;
  for (const platform::Json& entry : value["products"]) {
    // Products are counted from 1 in messages, so the first list entry is "product 1".
    const std::string where = "product " + std::to_string(++index);
    if (!entry.is_object()) return fail(where + " is not a dictionary");
    const std::string* id = text(entry, "productId");
    const std::string* price = text(entry, "price");
    const std::string* currency = text(entry, "currency");
    if (!id || !price || !currency) return fail(where + " needs \"productId\", \"price\" and \"currency\" texts");
    if (!canonicalPrice(*price)) return fail(where + " (" + *id + "): the price \"" + *price + "\" is not a decimal number");
    // Checked before emplace, which would silently keep the first entry and drop the second.
    if (catalogue.products_.count(*id)) return fail("lists " + *id + " twice");
    catalogue.products_.emplace(*id, StoreProduct{*id, *price, *currency});
  }
  return catalogue;
}

std::optional<StoreCatalogue> StoreCatalogue::load(const std::filesystem::path& file, std::string* error) {
  std::optional<platform::Json> value = readJson(file, error);
  if (!value) return std::nullopt;
  // parse writes to a local text so that the file's name can be added to its reason.
  std::string reason;
  std::optional<StoreCatalogue> catalogue = parse(*value, &reason);
  if (!catalogue && error) *error = reason + " (" + file.string() + ")";
  return catalogue;
}

const StoreProduct* StoreCatalogue::find(std::string_view productId) const {
  // The map's std::less<> lets it be searched with a string_view, without building a std::string.
  auto it = products_.find(productId);
  return it == products_.end() ? nullptr : &it->second;
}

std::optional<std::string> loadReceiptSigningKey(const std::filesystem::path& settingsFile, std::string* error) {
  std::optional<platform::Json> value = readJson(settingsFile, error);
  if (!value) return std::nullopt;
  // A file whose root is not a dictionary is reported in the same way as one without the key.
  const std::string* key = value->is_object() ? text(*value, "receiptSigningKey") : nullptr;
  if (!key) {
    if (error) *error = settingsFile.string() + " has no \"receiptSigningKey\" text";
    return std::nullopt;
  }
  return *key;
}

}  // namespace server
