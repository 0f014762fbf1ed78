/*
 * Expands the shared describe template over the NetStrings entry list.
 */
#include "sdk/net/net_strings.h"

#define GS_VIEW_CLASS NetStrings
#define GS_VIEW_ENTRIES "sdk/net/net_view_entries.inc"
#include "sdk/base/table_view_describe.inc"
