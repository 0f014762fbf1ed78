#pragma once
// The host game framework's JSON helpers: the game's JSON texts to dictionaries and back,
// through the platform's strict JSON reader.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace host {

namespace ChannelTools {

// The object the text holds; nullopt when the text is not strict JSON or its top level is
// not an object (an array, a bare value, trailing bytes).
std::optional<platform::Json> getDictionaryFromJSONString(std::string_view text);
// The compact JSON text of an object; nullopt for anything that is not an object.
std::optional<std::string> getJSONStringFromDictionary(const platform::Json& dictionary);

}  // namespace ChannelTools

}  // namespace host
