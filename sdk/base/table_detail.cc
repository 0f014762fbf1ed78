/*
 * Gives absent or wrong-kind table entries a shared empty value, so accessors can return
 * references without a null check.
 */
#include "sdk/base/table_detail.h"

namespace sdk::table_detail {

const std::string& textOf(const std::optional<std::string>& value) {
  // Static, because the returned reference must outlive the call.
  static const std::string empty;
  return value ? *value : empty;
}

const platform::Json& listOf(const std::optional<platform::Json>& value) {
  static const platform::Json empty = platform::Json::array();
  return value && value->is_array() ? *value : empty;
}

const platform::Json& dictionaryOf(const std::optional<platform::Json>& value) {
  static const platform::Json empty = platform::Json::object();
  return value && value->is_object() ? *value : empty;
}

}  // namespace sdk::table_detail
