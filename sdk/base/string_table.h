#pragma once
// The language-independent text table read from the resource bundle's string-table
// file: keys, paths, formats, log texts, switches, numbers, lists and the models' key
// maps. Each subsystem declares its entries in its own list file (GS_TEXT(name), ...);
// every entry becomes an accessor of the same name that answers "" (texts), 0 (numbers)
// or an empty list or dictionary when the file has no usable value for it.
//
// StringTableBase holds the entries shared with the screens' view (ScreenStringTable);
// StringTable adds the entries of the core and the other subsystems. Both are models
// filled by the mapping (fromDictionary), so a number given as text still reads as a
// number and a value of the wrong kind leaves its entry empty.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"
#include "sdk/base/table_detail.h"

namespace sdk {

class StringTableBase : public ModelOf<StringTableBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

class StringTable : public ModelOf<StringTable, StringTableBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/string_table_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/string_table_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

}  // namespace sdk
