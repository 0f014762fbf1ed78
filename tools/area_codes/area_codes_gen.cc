// Writes the resource bundle's dialling-code list: every country and region with its
// name, ISO 3166-1 alpha-2 code and international calling code.
//
// Names and codes come from Debian's iso-codes (iso_3166-1.json: the common name where
// one exists, else the short name); calling codes come from libphonenumber's region
// metadata. Run once by hand when either changes; the output is committed as
// resources/area_codes.json, so the build needs neither package. The names in the other
// supported languages are added afterwards by tools/gen_area_code_names.py: run it after
// this tool.
//
//   area_codes_gen [--iso FILE] [-o OUT]   (built with -DGS_AREA_CODE_GENERATOR=ON)
//
// Regions that libphonenumber knows but ISO 3166-1 does not list (Kosovo, Ascension,
// Tristan da Cunha) get their English names from the small table below. ISO entries for
// which libphonenumber has no calling code (uninhabited territories) are left out and
// named on standard error.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <phonenumbers/phonenumberutil.h>

namespace {

struct Entry {
  std::string name;
  std::string iso;
  std::string dial;
};

const std::map<std::string, std::string> kNamesOutsideIso = {
    {"XK", "Kosovo"},
    {"AC", "Ascension Island"},
    {"TA", "Tristan da Cunha"},
};

// Sorting key: Latin-1 letters folded to their base letter ("Åland" sorts with the A's).
std::string sortKey(const std::string& name) {
  static const char kFold[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::string key;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c == 0xC3 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        key += kFold[next - 0x80];
        ++i;
        continue;
      }
    }
    key += static_cast<char>(c);
  }
  return key;
}

int usage() {
  std::cerr << "usage: area_codes_gen [--iso iso_3166-1.json] [-o area_codes.json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string isoPath = "/usr/share/iso-codes/json/iso_3166-1.json";
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--iso" && i + 1 < argc) {
      isoPath = argv[++i];
    } else if (arg == "-o" && i + 1 < argc) {
      outPath = argv[++i];
    } else {
      return usage();
    }
  }

  std::ifstream in(isoPath);
  if (!in) {
    std::cerr << "area_codes_gen: cannot read " << isoPath << "\n";
    return 1;
  }
  nlohmann::json iso = nlohmann::json::parse(in, nullptr, false);
  if (iso.is_discarded() || !iso.contains("3166-1") || !iso["3166-1"].is_array()) {
    std::cerr << "area_codes_gen: " << isoPath << " is not an iso-codes 3166-1 file\n";
    return 1;
  }

  const auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
  std::set<std::string> regions;
  util->GetSupportedRegions(&regions);

  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (const auto& country : iso["3166-1"]) {
    std::string code = country.value("alpha_2", "");
    std::string name = country.value("common_name", country.value("name", ""));
    if (code.empty() || name.empty()) continue;
    int dial = regions.count(code) ? util->GetCountryCodeForRegion(code) : 0;
    if (dial <= 0) {
      std::cerr << "area_codes_gen: no calling code for " << code << " (" << name << "), left out\n";
      continue;
    }
    entries.push_back({name, code, "+" + std::to_string(dial)});
    seen.insert(code);
  }
  for (const auto& region : regions) {
    if (seen.count(region)) continue;
    auto named = kNamesOutsideIso.find(region);
    if (named == kNamesOutsideIso.end()) {
      std::cerr << "area_codes_gen: region " << region << " has no name, left out\n";
      continue;
    }
    entries.push_back({named->second, region, "+" + std::to_string(util->GetCountryCodeForRegion(region))});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return sortKey(a.name) < sortKey(b.name);
  });

  // One entry per line keeps the committed file reviewable in diffs.
  std::ostringstream out;
  out << "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    nlohmann::ordered_json item;
    item["name"] = entries[i].name;
    item["iso"] = entries[i].iso;
    item["code"] = entries[i].dial;
    out << "  " << item.dump() << (i + 1 < entries.size() ? ",\n" : "\n");
  }
  out << "]\n";

  if (outPath.empty()) {
    std::cout << out.str();
  } else {
    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "area_codes_gen: cannot write " << outPath << "\n";
      return 1;
    }
  }
  std::cerr << "area_codes_gen: " << entries.size() << " entries\n";
  return 0;
}
