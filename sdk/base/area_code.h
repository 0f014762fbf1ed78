#pragma once
// One country or region of the resource bundle's dialling-code list.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct AreaCode : ModelOf<AreaCode> {
  std::optional<std::string> name;         // English name of the country or region
  std::optional<std::string> countryCode;  // ISO 3166-1 alpha-2 ("RU")
  std::optional<std::string> dialCode;     // international calling code as shown ("+7")

  static const ModelClass& describe();
};

}  // namespace sdk
