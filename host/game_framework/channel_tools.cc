/*
 * Lets only JSON objects through in either direction, leaving the parsing and the writing to the
 * platform's JSON functions.
 */
#include "host/game_framework/channel_tools.h"

namespace host::ChannelTools {

std::optional<platform::Json> getDictionaryFromJSONString(std::string_view text) {
  std::optional<platform::Json> value = platform::parseJson(text);
  // An array or a bare value parses well, so the object check is needed besides the parse check.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> getJSONStringFromDictionary(const platform::Json& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  return platform::toJsonText(dictionary);
}

}  // namespace host::ChannelTools
