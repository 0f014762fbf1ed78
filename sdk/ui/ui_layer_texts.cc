/*
 * Expands the shared describe include for UiLayerTexts over its entries.
 */
#include "sdk/ui/ui_layer_texts.h"

#define GS_VIEW_CLASS UiLayerTexts
#define GS_VIEW_ENTRIES "sdk/ui/ui_text_view_entries.inc"
#include "sdk/base/table_view_describe.inc"
