/*
 * Builds the descriptions of both text classes by expanding their entry lists inside the argument
 * list of ModelClass::of. The header expands the same lists for the class members, so members and
 * description stay in step.
 */
#include "sdk/base/ui_texts.h"

namespace sdk {

const ModelClass& UiTextsBase::describe() {
#define GS_TABLE_CLASS UiTextsBase
  static const ModelClass cls = ModelClass::of<UiTextsBase>("UiTextsBase", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

const ModelClass& UiTexts::describe() {
#define GS_TABLE_CLASS UiTexts
  static const ModelClass cls = ModelClass::of<UiTexts>("UiTexts", ""
#define GS_TABLE_PHASE 3
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
  );
#undef GS_TABLE_CLASS
  return cls;
}

}  // namespace sdk
