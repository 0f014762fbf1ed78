#pragma once
// One country or region of the resource bundle's dialling-code list.

#include <optional>
#include <string>
#include <string_view>

#include "sdk/base/model.h"

namespace sdk {

struct AreaCode : ModelOf<AreaCode> {
  std::optional<std::string> name;         // English name of the country or region
  std::optional<std::string> countryCode;  // ISO 3166-1 alpha-2 ("RU")
  std::optional<std::string> dialCode;     // international calling code as shown ("+7")
  // The name in other languages: language code -> name ({"ru": "Япония"}); a language
  // without one shows `name`.
  std::optional<platform::Json> names;

  // The name shown on a device in `languageCode` ("ru"): its entry in `names`, else `name`.
  std::string nameIn(std::string_view languageCode) const;

  static const ModelClass& describe();
};

}  // namespace sdk
