/*
 * Generates the describing part of the string view, from the same entry list as its class.
 */
#include "sdk/core/core_strings.h"

#define GS_VIEW_CLASS CoreStrings
#define GS_VIEW_ENTRIES "sdk/core/core_flow_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
