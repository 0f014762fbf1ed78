#pragma once
// The user-visible texts in the language chosen for the device, read from the resource
// bundle's UI-texts file (already flattened to that language by ResourceBundleLoader).
// Each entry (GS_UITEXT(name) in a list file) is an accessor answering "" when the file
// has no text for it in the chosen language.
//
// UiTextsBase holds the bottom layer's texts, shared with every view (ScreenUiTexts,
// and the view of each subsystem above, read as `texts.view<CoreTexts>()`; see
// table_views.h); UiTexts is the texts themselves.

#include <optional>
#include <string>

#include "sdk/base/model.h"
#include "sdk/base/table_detail.h"
#include "sdk/base/table_views.h"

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

  // The subsystem's view of these texts (the texts themselves for their own entries).
  template <class View>
  const View& view() const { return viewOf<View>(*this, views_); }
  // Called by the mapping with the dictionary the texts were filled from.
  void keepSource(const platform::Json& dictionary) { views_.keepSource(dictionary); }

#define GS_TABLE_PHASE 1
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"

 private:
#define GS_TABLE_PHASE 2
#include "sdk/base/table_entry_macros.inc"
#include "sdk/base/ui_text_entries.inc"
#include "sdk/base/table_entry_undef.inc"

  TableViews views_;
};

}  // namespace sdk
