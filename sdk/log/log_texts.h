#pragma once
// The string-table texts of the logger and the pretty printer, copied once into plain
// values so that any thread can read them while the table itself may be replaced. Every
// entry is empty when the table has none: an empty format writes nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/log/log_level.h"

namespace sdk {

struct LogTexts {
#define GS_TEXT(name) std::string name;
#define GS_NUMBER(name) double name = 0;
#define GS_INTEGER(name) std::int64_t name = 0;
#define GS_LIST(name) platform::Json name = platform::Json::array();
#define GS_DICT(name) platform::Json name = platform::Json::object();
#include "sdk/log/log_string_entries.inc"
#undef GS_TEXT
#undef GS_NUMBER
#undef GS_INTEGER
#undef GS_LIST
#undef GS_DICT

  // Reads the entries from a string-table dictionary (entry name -> value). A missing
  // member, or one of another kind, leaves its entry empty (0 for numbers).
  static LogTexts fromDictionary(const platform::Json& table);

  // The mark for 1, 3, 7, 15, 31 or "all"; the empty text for any other level.
  const std::string& levelMark(LogLevel level) const;
};

// A shared empty set of texts (no string table loaded).
std::shared_ptr<const LogTexts> emptyLogTexts();

}  // namespace sdk

namespace sdk {
// The texts of the current environment's logger (emptyLogTexts() when there is no
// environment). Any thread.
std::shared_ptr<const LogTexts> currentLogTexts();
}  // namespace sdk
