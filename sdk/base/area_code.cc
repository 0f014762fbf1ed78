#include "sdk/base/area_code.h"

namespace sdk {

const ModelClass& AreaCode::describe() {
  static const ModelClass cls = ModelClass::of<AreaCode>(
      "AreaCode", "areaCodeKeyMap", field("name", &AreaCode::name), field("countryCode", &AreaCode::countryCode),
      field("dialCode", &AreaCode::dialCode));
  return cls;
}

}  // namespace sdk
