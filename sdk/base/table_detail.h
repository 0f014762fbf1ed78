#pragma once
// Shared pieces of the text tables (StringTable, UiTexts and their screen views): the
// readers that turn an absent entry into an empty value.

#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace sdk::table_detail {

const std::string& textOf(const std::optional<std::string>& value);
const platform::Json& listOf(const std::optional<platform::Json>& value);
const platform::Json& dictionaryOf(const std::optional<platform::Json>& value);

}  // namespace sdk::table_detail
