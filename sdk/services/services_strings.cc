/*
 * Expands the shared describe template for ServicesStrings over its entry list.
 */
#include "sdk/services/services_strings.h"

#define GS_VIEW_CLASS ServicesStrings
#define GS_VIEW_ENTRIES "sdk/services/services_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
