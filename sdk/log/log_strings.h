#pragma once
// The logger's view of the string table: its line formats, marks and file names.
// Read as `table.view<LogStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS LogStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT log
#define GS_VIEW_ENTRIES "sdk/log/log_string_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
