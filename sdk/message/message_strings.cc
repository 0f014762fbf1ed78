/*
 * Generates the MessageStrings view's code from its entry list, through macros.
 */
#include "sdk/message/message_strings.h"

#define GS_VIEW_CLASS MessageStrings
#define GS_VIEW_ENTRIES "sdk/message/message_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
