// Merges resource fragments (one JSON object per subsystem) into one bundle file.
//
//   resource_merge -o OUT [--languages-from STRINGS --languages-entry NAME] FRAGMENT...
//
// Every fragment must be a JSON object. A member name may appear only once over all
// fragments (and once inside each fragment): two subsystems that pick the same entry name
// would otherwise silently overwrite each other, so the merge refuses and names both
// files. With --languages-from, the fragments are UI texts: every member must be an
// object holding a non-empty text for each language code listed (comma separated) in
// entry NAME of the already merged string-table file STRINGS.
// Output: the merged object, indented, members in fragment order.

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace {

using platform::Json;

bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The strict parser keeps one of two equal member names without a word; find them first.
std::vector<std::string> duplicateTopLevelNames(const std::string& text) {
  std::set<std::string> names;
  std::vector<std::string> duplicates;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      std::string name = parsed.get<std::string>();
      if (!names.insert(name).second) duplicates.push_back(name);
    }
    return true;
  };
  nlohmann::json parsed = nlohmann::json::parse(text, callback, /*allow_exceptions=*/false);
  (void)parsed;
  return duplicates;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

int fail(const std::string& message) {
  std::cerr << "resource_merge: " << message << "\n";
  return 1;
}

int usage() {
  std::cerr << "usage: resource_merge -o OUT [--languages-from STRINGS --languages-entry NAME] FRAGMENT...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath, languagesFrom, languagesEntry;
  std::vector<std::string> fragments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (arg == "--languages-from" && i + 1 < argc) {
      languagesFrom = argv[++i];
    } else if (arg == "--languages-entry" && i + 1 < argc) {
      languagesEntry = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      fragments.push_back(arg);
    }
  }
  if (outPath.empty() || languagesFrom.empty() != languagesEntry.empty()) return usage();

  std::vector<std::string> languages;
  if (!languagesFrom.empty()) {
    std::string text;
    if (!readText(languagesFrom, text)) return fail("cannot read " + languagesFrom);
    auto strings = platform::parseJson(text);
    if (!strings || !strings->is_object()) return fail(languagesFrom + " is not a JSON object");
    auto entry = strings->find(languagesEntry);
    if (entry == strings->end() || !entry->is_string())
      return fail(languagesFrom + " has no text entry " + languagesEntry);
    languages = splitList(entry->get<std::string>());
    if (languages.empty()) return fail("entry " + languagesEntry + " lists no language");
  }

  Json merged = Json::object();
  std::map<std::string, std::string> origin;  // member name -> fragment that defined it
  int errors = 0;
  for (const auto& path : fragments) {
    std::string text;
    if (!readText(path, text)) return fail("cannot read " + path);
    std::string why;
    auto fragment = platform::parseJson(text, &why);
    if (!fragment) return fail(path + ": " + why);
    if (!fragment->is_object()) return fail(path + ": top level is not an object");
    for (const auto& name : duplicateTopLevelNames(text)) {
      std::cerr << "resource_merge: " << path << ": member \"" << name << "\" appears twice\n";
      ++errors;
    }
    for (const auto& [name, value] : fragment->items()) {
      if (auto seen = origin.find(name); seen != origin.end()) {
        std::cerr << "resource_merge: member \"" << name << "\" is defined in both " << seen->second
                  << " and " << path << "\n";
        ++errors;
        continue;
      }
      if (!languages.empty()) {
        if (!value.is_object()) {
          std::cerr << "resource_merge: " << path << ": UI text \"" << name << "\" is not an object\n";
          ++errors;
        } else {
          for (const auto& language : languages) {
            auto text = value.find(language);
            if (text == value.end() || !text->is_string() || text->get<std::string>().empty()) {
              std::cerr << "resource_merge: " << path << ": UI text \"" << name << "\" has no \""
                        << language << "\" text\n";
              ++errors;
            }
          }
        }
      }
      origin[name] = path;
      merged[name] = value;
    }
  }
  if (errors) return fail(std::to_string(errors) + " error(s); nothing written");

  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << platform::toPrettyJsonText(merged) << "\n";
  if (!out.flush()) return fail("cannot write " + outPath);
  return 0;
}
