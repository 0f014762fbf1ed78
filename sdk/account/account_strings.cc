/*
 * Expands the shared table-view describe code for AccountStrings from its entry list.
 */
#include "sdk/account/account_strings.h"

#define GS_VIEW_CLASS AccountStrings
#define GS_VIEW_ENTRIES "sdk/account/login_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
