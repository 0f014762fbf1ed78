#pragma once
// Percent-decoding and query parsing for the SDK's own links and the bridge URLs.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace sdk {

// `text` with every %XX escape replaced by its byte ("+" stays "+"). nullopt when an
// escape is malformed ("%4", "%zz") or the decoded bytes are not valid UTF-8.
std::optional<std::string> urlDecode(std::string_view text);

// The query parameters of a URL: the text after the first "?" up to a "#" (a "?" inside
// the fragment starts no query), split at "&";
// a piece "name=value" (exactly one "=") adds name -> urlDecode(value), a later piece
// replacing an earlier one of the same name; other pieces are ignored, and so is a piece
// whose value does not decode. Names are taken as written. An object of texts, empty when
// there is no query.
platform::Json queryParameters(std::string_view url);

}  // namespace sdk
