#pragma once
// The login flows' view of the UI texts.
// Read as `table.view<AccountTexts>()` (see table_views.h).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/ui_texts.h"

#define GS_VIEW_CLASS AccountTexts
#define GS_VIEW_BASE UiTextsBase
#define GS_VIEW_SLOT account
#define GS_VIEW_ENTRIES "sdk/account/login_ui_text_entries.inc"
#include "sdk/base/table_view_class.inc"
