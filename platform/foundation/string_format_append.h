#pragma once
// formatString appending to a buffer of the caller's: a buffer kept between calls spares
// an allocation per text (the logger formats every line this way).

#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/string_format.h"

namespace platform {

void appendFormatted(std::string& out, std::string_view format, std::span<const FormatArg> args);

}  // namespace platform
