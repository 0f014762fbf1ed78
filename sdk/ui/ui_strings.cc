/*
 * Expands the shared describe include for UiStrings over its entries.
 */
#include "sdk/ui/ui_strings.h"

#define GS_VIEW_CLASS UiStrings
#define GS_VIEW_ENTRIES "sdk/ui/ui_view_entries.inc"
#include "sdk/base/table_view_describe.inc"
