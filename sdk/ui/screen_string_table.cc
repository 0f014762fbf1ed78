/*
 * Builds the table's class description once, on the first call, by expanding the entry list inside
 * the ModelClass::of call.
 */
#include "sdk/ui/screen_string_table.h"

namespace sdk {

const ModelClass& ScreenStringTable::describe() {
#define GS_TABLE_CLASS ScreenStringTable
  static const ModelClass cls = ModelClass::of<ScreenStringTable>("ScreenStringTable", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

}  // namespace sdk
