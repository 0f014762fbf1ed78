#pragma once
// The payments' view of the string table.
// Read as `table.view<PaymentStrings>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"

#define GS_VIEW_CLASS PaymentStrings
#define GS_VIEW_BASE StringTableBase
#define GS_VIEW_SLOT payment
#define GS_VIEW_ENTRIES "sdk/payment/payment_string_entries.inc"
#define GS_VIEW_ENTRY_NAMES
#include "sdk/base/table_view_class.inc"
