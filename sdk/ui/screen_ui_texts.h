#pragma once
// The screens' view of the UI-texts file: the shared base texts plus those of the login
// and user-centre screens (sdk/ui/screen_ui_text_entries.inc).

#include "sdk/base/ui_texts.h"

namespace sdk {

class ScreenUiTexts : public ModelOf<ScreenUiTexts, UiTextsBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

}  // namespace sdk
