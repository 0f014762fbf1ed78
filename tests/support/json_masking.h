#pragma once
// Test-only: a JSON value with every occurrence of a text inside its strings replaced, so
// that recorded output holding a generated value (a user id) compares with a reviewed
// expectation file.

#include <string>

#include "platform/foundation/json.h"

namespace testing_support {

// `value` with `text` replaced by `mask` in every string it holds, keys left as they are.
inline platform::Json maskedText(const platform::Json& value, const std::string& text, const std::string& mask) {
  if (value.is_string()) {
    std::string out = value.get<std::string>();
    for (std::size_t at = 0; !text.empty() && (at = out.find(text, at)) != std::string::npos; at += mask.size())
      out.replace(at, text.size(), mask);
    return out;
  }
  if (value.is_object() || value.is_array()) {
    platform::Json out = value;
    for (auto it = out.begin(); it != out.end(); ++it) *it = maskedText(*it, text, mask);
    return out;
  }
  return value;
}

}  // namespace testing_support
