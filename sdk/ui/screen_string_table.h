#pragma once
// The screens' view of the string-table file: the shared base entries plus the sizes,
// spacings, limits and fallback colours of the SDK screens (sdk/ui/screen_string_entries.inc).

#include "sdk/base/string_table.h"

namespace sdk {

class ScreenStringTable : public ModelOf<ScreenStringTable, StringTableBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

}  // namespace sdk
