#pragma once
// The networking layer's view of the string table: the envelope, the wire format, the
// answers' keys, the device record's keys and the account store's keys.
// Read as `table.view<NetStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS NetStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT net
#define GS_VIEW_ENTRIES "sdk/net/net_view_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
