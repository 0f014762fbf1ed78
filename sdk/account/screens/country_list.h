#pragma once
// The dialling-code list as the country picker shows it: sorted once by name without
// regard to case, the device's region first, filtered by name or calling code.

#include <string>
#include <string_view>
#include <vector>

namespace sdk {

struct CountryEntry {
  std::string name;
  std::string countryCode;  // "JP"
  std::string dialCode;     // "+81"
};

class CountryList {
 public:
  // The bundle's list, sorted, with the entry of `regionCode` (case-insensitive) first.
  static CountryList load(std::string_view regionCode);

  CountryList() = default;
  CountryList(std::vector<CountryEntry> entries, std::string_view regionCode);

  const std::vector<CountryEntry>& all() const { return entries_; }
  // The entry of `regionCode` (case-insensitive), or null.
  const CountryEntry* find(std::string_view regionCode) const;
  // The entries whose name or calling code contains `search` without regard to case;
  // all of them for an empty search.
  std::vector<CountryEntry> filtered(std::string_view search) const;

  // A row's text: "<flag> <name>".
  static std::string rowTitle(const CountryEntry& entry);

 private:
  std::vector<CountryEntry> entries_;
};

}  // namespace sdk
