/*
 * Describes how a server action is mapped and turns its kind name into a number. The number is the
 * position of the first equal entry among nine texts of the current string table, so which names
 * exist depends on the loaded table. A missing name, runtime state or match gives 999.
 */
#include "sdk/base/server_action.h"

#include <array>

#include "platform/foundation/environment.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/base/value_utils.h"

namespace sdk {

const ModelClass& ServerAction::describe() {
  static const ModelClass cls = ModelClass::of<ServerAction>(
      "ServerAction", "serverActionKeyMap", field("typeName", &ServerAction::typeName),
      field("message", &ServerAction::message), field("url", &ServerAction::url),
      field("forced", &ServerAction::forced));
  return cls;
}

int ServerAction::type() const { return typeCodeOf(typeName); }

int ServerAction::typeCodeOf(const std::optional<std::string>& name) {
  if (isBlank(name)) return kUnknownType;
  SdkRuntimeState* state = SdkRuntimeState::current();
  if (!state) return kUnknownType;
  const StringTable& s = state->strings();
  // Index = code. A blank entry names no kind; with two equal names the lower code wins.
  const std::array<const std::string*, 9> names = {
      &s.actionLogOnlyName(), &s.actionNoticeAndQuitName(), &s.actionUpdateName(),
      &s.actionDisableName(), &s.actionPopupName(),         &s.actionKind5Name(),
      &s.phoneKey(),          &s.actionKind7Name(),         &s.actionChannelName()};
  // The comparison is exact: with "log" first and "update" third, "update" gives 2 and "LOG" gives
  // 999.
  for (std::size_t code = 0; code < names.size(); ++code)
    if (isNotBlank(*names[code]) && *names[code] == *name) return static_cast<int>(code);
  return kUnknownType;
}

}  // namespace sdk
