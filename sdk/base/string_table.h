#pragma once
// The language-independent text table read from the resource bundle's string-table
// file: keys, paths, formats, log texts, switches, numbers, lists and the models' key
// maps. Each subsystem declares its entries in its own list file (GS_TEXT(name), ...);
// every entry becomes an accessor of the same name that answers "" (texts), 0 (numbers)
// or an empty list or dictionary when the file has no usable value for it.
//
// StringTableBase holds the bottom layer's entries, shared with every view of the table
// (ScreenStringTable, and the view of each subsystem above, read as
// `table.view<NetStrings>()`; see table_views.h); StringTable is the table itself. All are models filled by
// the mapping (fromDictionary), so a number given as text still reads as a number and a
// value of the wrong kind leaves its entry empty.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"
#include "sdk/base/table_detail.h"
#include "sdk/base/table_views.h"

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

  // The subsystem's view of this table (the table itself for its own entries).
  template <class View>
  const View& view() const { return viewOf<View>(*this, views_); }
  // Called by the mapping with the dictionary the table was filled from.
  void keepSource(const platform::Json& dictionary) { views_.keepSource(dictionary); }

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/string_table_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/string_table_entries.inc"
#include "sdk/base/table_entry_undef.inc"

  TableViews views_;
};

// The table's own entries name it in sdk::entry_view, as each view's entries name the
// view (SDK_LOG finds a log format's view that way).
namespace entry_view {
#define GS_TABLE_CLASS StringTable
#define GS_TABLE_PHASE 4
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_string_entries.inc"
#include "sdk/base/table_entry_undef.inc"
#undef GS_TABLE_CLASS
}  // namespace entry_view

}  // namespace sdk
