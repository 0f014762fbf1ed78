#pragma once
// The UI layer's view of the UI texts: the feedback components, the support screen and
// the agreement pages.
// Read as `table.view<UiLayerTexts>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/ui_texts.h"

#define GS_VIEW_CLASS UiLayerTexts
#define GS_VIEW_BASE UiTextsBase
#define GS_VIEW_SLOT ui
#define GS_VIEW_ENTRIES "sdk/ui/ui_text_view_entries.inc"
#include "sdk/base/table_view_class.inc"
