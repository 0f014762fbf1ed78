#pragma once
// Text put into an HTML page: the five characters that could end a text or an attribute
// value, or start markup, written as character references.

#include <string>
#include <string_view>

namespace platform {

// `text` for an HTML element's content or a quoted attribute value (either quote).
std::string htmlEscaped(std::string_view text);

}  // namespace platform
