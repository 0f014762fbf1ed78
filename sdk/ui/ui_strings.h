#pragma once
// The UI layer's view of the string table: the windows, the feedback components, the
// support screen and the agreement pages.
// Read as `table.view<UiStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS UiStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT ui
#define GS_VIEW_ENTRIES "sdk/ui/ui_view_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
