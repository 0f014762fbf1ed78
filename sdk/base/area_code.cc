/*
 * Describes AreaCode to the model layer and picks the country name to display for a language.
 */
#include "sdk/base/area_code.h"

namespace sdk {

const ModelClass& AreaCode::describe() {
  static const ModelClass cls = ModelClass::of<AreaCode>(
      "AreaCode", "areaCodeKeyMap", field("name", &AreaCode::name), field("countryCode", &AreaCode::countryCode),
      field("dialCode", &AreaCode::dialCode), field("names", &AreaCode::names, JsonField::dictionary));
  return cls;
}

std::string AreaCode::nameIn(std::string_view languageCode) const {
  if (names && names->is_object() && !languageCode.empty()) {
    auto it = names->find(std::string(languageCode));
    // A translation that is missing, empty or not a string falls through to name, and a missing
    // name gives "".
    if (it != names->end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return name.value_or("");
}

}  // namespace sdk
