#pragma once
// The orchestrator's view of the string table: the start-up, the dispatcher, the server
// actions and the facade.
// Read as `table.view<CoreStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS CoreStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT core
#define GS_VIEW_ENTRIES "sdk/core/core_flow_string_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
