/*
 * Expands the shared describe template for ServicesTexts over its entry list.
 */
#include "sdk/services/services_texts.h"

#define GS_VIEW_CLASS ServicesTexts
#define GS_VIEW_ENTRIES "sdk/services/services_ui_text_entries.inc"
#include "sdk/base/table_view_describe.inc"
