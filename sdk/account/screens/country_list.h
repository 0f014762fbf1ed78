#pragma once
// The dialling-code list as the country picker shows it: sorted once by name without
// regard to case, the device's region first, filtered by name or calling code.

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Environment;
}

namespace sdk {

struct CountryEntry {
  std::string name;         // as shown: in the device's language where the list has it
  std::string countryCode;  // "JP"
  std::string dialCode;     // "+81"
  std::string listName;     // the list's own (English) name; empty when it is `name`
};

// The language the country names are shown in: the device's first preferred language.
std::string shownLanguage(const platform::Environment& env);

class CountryList {
 public:
  // The bundle's list named in `languageCode` ("ru"; each entry's own name where it has
  // none in that language), sorted, with the entry of `regionCode` (case-insensitive)
  // first.
  static CountryList load(std::string_view regionCode, std::string_view languageCode = {});

  CountryList() = default;
  CountryList(std::vector<CountryEntry> entries, std::string_view regionCode);

  const std::vector<CountryEntry>& all() const { return entries_; }
  // The entry of `regionCode` (case-insensitive), or null.
  const CountryEntry* find(std::string_view regionCode) const;
  // The entries whose shown name, list name or calling code contains `search` without
  // regard to case; all of them for an empty search.
  std::vector<CountryEntry> filtered(std::string_view search) const;

  // A row's text: "<flag> <name>".
  static std::string rowTitle(const CountryEntry& entry);

 private:
  std::vector<CountryEntry> entries_;
};

}  // namespace sdk
