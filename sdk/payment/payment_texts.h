#pragma once
// The payments' view of the UI texts.
// Read as `texts.view<PaymentTexts>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/ui_texts.h"

#define GS_VIEW_CLASS PaymentTexts
#define GS_VIEW_BASE UiTextsBase
#define GS_VIEW_SLOT payment
#define GS_VIEW_ENTRIES "sdk/payment/payment_ui_text_entries.inc"
#include "sdk/base/table_view_class.inc"
