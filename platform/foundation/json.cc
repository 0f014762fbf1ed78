#include "platform/foundation/json.h"

namespace platform {

std::optional<Json> parseJson(std::string_view bytes, std::string* error) {
  // nlohmann takes a NUL byte for the end of input and accepts bare scalars. A raw NUL can
  // never be part of valid JSON (inside texts it must be escaped), so refuse it outright.
  if (bytes.find('\0') != std::string_view::npos) {
    if (error) *error = "NUL byte in JSON input";
    return std::nullopt;
  }
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    if (error) *error = "not valid JSON (or trailing bytes after the value)";
    return std::nullopt;
  }
  if (!value.is_object() && !value.is_array()) {
    if (error) *error = "top level is not an object or an array";
    return std::nullopt;
  }
  return value;
}

std::string toJsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string toPrettyJsonText(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace platform
