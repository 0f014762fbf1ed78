/*
 * Expands the shared describe include for LogStrings over the logger's entries.
 */
#include "sdk/log/log_strings.h"

#define GS_VIEW_CLASS LogStrings
#define GS_VIEW_ENTRIES "sdk/log/log_string_entries.inc"
#include "sdk/base/table_view_describe.inc"
