#pragma once
// The second settings object of the start-up answer: the support screen's two contact
// values, its support address and a note.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct ExtraSettings : ModelOf<ExtraSettings> {
  std::optional<std::string> firstContact;
  std::optional<std::string> secondContact;
  std::optional<std::string> supportUrl;
  std::optional<std::string> supportNote;

  static const ModelClass& describe();
};

}  // namespace sdk
