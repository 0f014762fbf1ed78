#pragma once
// The outside services' view of the UI texts.
// Read as `texts.view<ServicesTexts>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/ui_texts.h"

#define GS_VIEW_CLASS ServicesTexts
#define GS_VIEW_BASE UiTextsBase
#define GS_VIEW_SLOT services
#define GS_VIEW_ENTRIES "sdk/services/services_ui_text_entries.inc"
#include "sdk/base/table_view_class.inc"
