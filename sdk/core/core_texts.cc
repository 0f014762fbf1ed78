/*
 * Generates the describing part of the UI-text view, from the same entry list as its class.
 */
#include "sdk/core/core_texts.h"

#define GS_VIEW_CLASS CoreTexts
#define GS_VIEW_ENTRIES "sdk/core/core_flow_ui_text_entries.inc"
#include "sdk/base/table_view_describe.inc"
