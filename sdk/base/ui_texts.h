#pragma once
// The user-visible texts in the language chosen for the device, read from the resource
// bundle's UI-texts file (already flattened to that language by ResourceBundleLoader).
// Each entry (GS_UITEXT(name) in a list file) is an accessor answering "" when the file
// has no text for it in the chosen language.
//
// UiTextsBase holds the texts shared with the screens' view (ScreenUiTexts); UiTexts
// adds those of the core, the payments and the web pages.

#include <optional>
#include <string>

#include "sdk/base/model.h"
#include "sdk/base/table_detail.h"

namespace sdk {

class UiTextsBase : public ModelOf<UiTextsBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/base_ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

class UiTexts : public ModelOf<UiTexts, UiTextsBase> {
 public:
  static const ModelClass& describe();

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"
};

}  // namespace sdk
