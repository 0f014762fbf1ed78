/*
 * Builds the class descriptions of the two string-table models from the same entry lists that
 * declare their members in the header, so both stay in step.
 */
#include "sdk/base/string_table.h"

namespace sdk {

const ModelClass& StringTableBase::describe() {
// Must be defined before the includes and undefined before the next function sets its own.
#define GS_TABLE_CLASS StringTableBase
  static const ModelClass cls = ModelClass::of<StringTableBase>("StringTableBase", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

const ModelClass& StringTable::describe() {
#define GS_TABLE_CLASS StringTable
  static const ModelClass cls = ModelClass::of<StringTable>("StringTable", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/string_table_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

}  // namespace sdk
