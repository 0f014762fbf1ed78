/*
 * Builds the class description of the texts once, on first use, from the entry list that also
 * declares the members.
 */
#include "sdk/ui/screen_ui_texts.h"

namespace sdk {

const ModelClass& ScreenUiTexts::describe() {
#define GS_TABLE_CLASS ScreenUiTexts
  static const ModelClass cls = ModelClass::of<ScreenUiTexts>("ScreenUiTexts", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/ui/screen_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

}  // namespace sdk
