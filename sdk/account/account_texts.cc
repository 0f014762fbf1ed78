/*
 * Expands the shared table-view describe code for AccountTexts from its entry list.
 */
#include "sdk/account/account_texts.h"

#define GS_VIEW_CLASS AccountTexts
#define GS_VIEW_ENTRIES "sdk/account/login_ui_text_entries.inc"
#include "sdk/base/table_view_describe.inc"
