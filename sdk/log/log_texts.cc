/*
 * Fills the logger's plain text fields from a JSON string table. The entry list that declares the
 * fields in the header is expanded again here into one read per field, so the two can't drift
 * apart. A field's type selects the readEntry overload, and with it the kind of JSON value
 * accepted.
 */
#include "sdk/log/log_texts.h"

namespace sdk {
namespace {

[[maybe_unused]] void readEntry(const platform::Json& table, const char* name, std::string& out) {
  auto it = table.find(name);
  if (it != table.end() && it->is_string()) out = it->get<std::string>();
}
[[maybe_unused]] void readEntry(const platform::Json& table, const char* name, double& out) {
  auto it = table.find(name);
  if (it != table.end() && it->is_number()) out = it->get<double>();
}
// Stricter than the double overload: 15 is taken, but 2.5 leaves the field at 0.
[[maybe_unused]] void readEntry(const platform::Json& table, const char* name, std::int64_t& out) {
  auto it = table.find(name);
  if (it != table.end() && it->is_number_integer()) out = it->get<std::int64_t>();
}
// Lists and dictionaries are both Json fields, so overloading can't tell them apart and the flag
// picks the check.
[[maybe_unused]] void readContainer(const platform::Json& table, const char* name, bool array, platform::Json& out) {
  auto it = table.find(name);
  if (it != table.end() && (array ? it->is_array() : it->is_object())) out = *it;
}

}  // namespace

LogTexts LogTexts::fromDictionary(const platform::Json& table) {
  LogTexts texts;
  if (!table.is_object()) return texts;
#define GS_TEXT(name) readEntry(table, #name, texts.name);
#define GS_NUMBER(name) readEntry(table, #name, texts.name);
#define GS_INTEGER(name) readEntry(table, #name, texts.name);
#define GS_LIST(name) readContainer(table, #name, true, texts.name);
#define GS_DICT(name) readContainer(table, #name, false, texts.name);
#include "sdk/log/log_string_entries.inc"
#undef GS_TEXT
#undef GS_NUMBER
#undef GS_INTEGER
#undef GS_LIST
#undef GS_DICT
  return texts;
}

const std::string& LogTexts::levelMark(LogLevel level) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kNone;
  switch (level) {
    case 1: return logLevelMark1;
    case 3: return logLevelMark3;
    case 7: return logLevelMark7;
    case 15: return logLevelMark15;
    case 31: return logLevelMark31;
    case kLogLevelAll: return logLevelMarkAll;
    default: return kNone;
  }
}

std::shared_ptr<const LogTexts> emptyLogTexts() {
  static const std::shared_ptr<const LogTexts> empty = std::make_shared<const LogTexts>();
  return empty;
}

}  // namespace sdk
