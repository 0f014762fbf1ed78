/*
 * Looks a key up in the Info dictionary of the current environment's bundle and turns the value
 * into text.
 */
#include "host/game_framework/find_value.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/string_format.h"

namespace host {

std::optional<std::string> findValue(std::string_view key) {
  platform::Environment* env = platform::Environment::current();
  if (!env) return std::nullopt;
  std::optional<platform::Json> value = env->shared<platform::Bundle>().objectForInfoKey(key);
  if (!value) return std::nullopt;
  // A string is returned before describeJson() is reached; other values go through it, so the
  // number 5 becomes "5".
  if (value->is_string()) return value->get<std::string>();
  return platform::describeJson(*value);
}

}  // namespace host
