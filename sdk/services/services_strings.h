#pragma once
// The outside services' view of the string table: adapter class names, log formats,
// page addresses and limits. Read as `table.view<ServicesStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS ServicesStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT services
#define GS_VIEW_ENTRIES "sdk/services/services_string_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
