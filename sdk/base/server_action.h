#pragma once
// One element of the server action list of the start-up and login answers.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct ServerAction : ModelOf<ServerAction> {
  // The code of an action whose kind is absent or unknown.
  static constexpr int kUnknownType = 999;

  std::optional<std::string> typeName;  // the action's kind, as a name
  std::optional<std::string> message;   // text of a notice or of the update prompt
  std::optional<std::string> url;       // page or download address
  std::optional<bool> forced;           // update prompt without the later button

  // The code of typeName in the action-type table (0-8), built from nine string-table
  // entries of the current environment (actionLogOnlyName ... actionChannelName, with
  // phoneKey for 6); kUnknownType when the name is absent, blank or not in the table.
  int type() const;
  // The same lookup for any kind name.
  static int typeCodeOf(const std::optional<std::string>& typeName);

  static const ModelClass& describe();
};

}  // namespace sdk
