#pragma once
// Errors are values: a domain, an integer code, a localised description and extra info.

#include <cstdint>
#include <string>

#include "platform/foundation/json.h"

namespace platform {

struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string description;  // the localised description shown to people
  Json userInfo = Json::object();

  static Error make(std::string domain, std::int64_t code, std::string description,
                    Json userInfo = Json::object()) {
    return Error{std::move(domain), code, std::move(description), std::move(userInfo)};
  }
  bool operator==(const Error&) const = default;
};

}  // namespace platform
