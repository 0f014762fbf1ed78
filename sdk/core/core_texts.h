#pragma once
// The orchestrator's view of the UI texts.
// Read as `table.view<CoreTexts>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/ui_texts.h"

#define GS_VIEW_CLASS CoreTexts
#define GS_VIEW_BASE UiTextsBase
#define GS_VIEW_SLOT core
#define GS_VIEW_ENTRIES "sdk/core/core_flow_ui_text_entries.inc"
#include "sdk/base/table_view_class.inc"
