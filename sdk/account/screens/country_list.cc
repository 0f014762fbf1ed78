/*
 * Builds the country picker's rows from the bundle's area codes and answers lookups on them.
 * load() turns the codes into entries and hands them to the constructor, which fixes their order
 * once. find() and filtered() only read that order, so a filtered list keeps the picker's order
 * too.
 */
#include "sdk/account/screens/country_list.h"

#include <algorithm>

#include "platform/foundation/locale.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/base/area_code.h"
#include "sdk/base/resource_bundle_loader.h"

namespace sdk {

namespace {

// Folds ASCII letters only, so "jp" matches "JP" in any locale. Two empty codes do not match:
// load() gives "" to an entry without a country code, and an empty region must not select it.
bool sameRegion(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string shownLanguage(const platform::Environment& env) {
  return platform::languageCode(platform::preferredLanguages(env).front());
}

CountryList CountryList::load(std::string_view regionCode, std::string_view languageCode) {
  std::vector<CountryEntry> entries;
  for (const auto& code : ResourceBundleLoader::areaCodesAs<AreaCode>()) {
    if (!code) continue;
    std::string shown = code->nameIn(languageCode);
    std::string listName = code->name.value_or("");
    if (listName == shown) listName.clear();
    entries.push_back({std::move(shown), code->countryCode.value_or(""), code->dialCode.value_or(""), std::move(listName)});
  }
  return CountryList(std::move(entries), regionCode);
}

CountryList::CountryList(std::vector<CountryEntry> entries, std::string_view regionCode) : entries_(std::move(entries)) {
  // Stable, so names that compare equal without regard to case keep the order they came in.
  std::stable_sort(entries_.begin(), entries_.end(), [](const CountryEntry& a, const CountryEntry& b) {
    return compareIgnoringCase(a.name, b.name) < 0;
  });
  auto own = std::find_if(entries_.begin(), entries_.end(),
                          [&](const CountryEntry& e) { return sameRegion(e.countryCode, regionCode); });
  // Rotating instead of swapping keeps the rest sorted: A, B, C, D with C as the own region
  // becomes C, A, B, D.
  if (own != entries_.end()) std::rotate(entries_.begin(), own, own + 1);
}

// The pointer leads into entries_, so it must not be used once this list is destroyed or assigned
// anew.
const CountryEntry* CountryList::find(std::string_view regionCode) const {
  for (const auto& e : entries_)
    if (sameRegion(e.countryCode, regionCode)) return &e;
  return nullptr;
}

std::vector<CountryEntry> CountryList::filtered(std::string_view search) const {
  if (search.empty()) return entries_;
  std::vector<CountryEntry> out;
  for (const auto& e : entries_)
    if (containsIgnoringCase(e.name, search) || containsIgnoringCase(e.dialCode, search) ||
        (!e.listName.empty() && containsIgnoringCase(e.listName, search)))
      out.push_back(e);
  return out;
}

std::string CountryList::rowTitle(const CountryEntry& entry) { return regionFlag(entry.countryCode) + " " + entry.name; }

}  // namespace sdk
