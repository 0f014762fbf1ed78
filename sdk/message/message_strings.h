#pragma once
// The messaging layer's view of the string table: the channel's settings and messages,
// the compared values and the log formats. Read as `table.view<MessageStrings>()`.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS MessageStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT message
#define GS_VIEW_ENTRIES "sdk/message/message_string_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
