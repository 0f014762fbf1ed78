/*
 * Builds, on the first call, the single static ModelClass of ExtraSettings, pairing each field
 * name with the optional member it stands for.
 */
#include "sdk/base/extra_settings.h"

namespace sdk {

const ModelClass& ExtraSettings::describe() {
  static const ModelClass cls = ModelClass::of<ExtraSettings>(
      "ExtraSettings", "extraSettingsKeyMap", field("firstContact", &ExtraSettings::firstContact),
      field("secondContact", &ExtraSettings::secondContact), field("supportUrl", &ExtraSettings::supportUrl),
      field("supportNote", &ExtraSettings::supportNote));
  return cls;
}

}  // namespace sdk
