#pragma once
// The presence test used wherever the SDK asks whether a value is there: only a text
// with something other than white space counts. Numbers, lists, dictionaries and null
// are blank.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace sdk {

// True for the white space and line-break characters of the Unicode space separators,
// U+0009..U+000D and U+0085 (the platform's whitespaceAndNewlineCharacterSet).
bool isWhitespaceOrNewline(char32_t c);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

// `text` without leading and trailing white space and line breaks. Bytes that are not
// valid UTF-8 are kept (they are not white space).
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// `text` without its leading white space and line breaks.
std::string_view skipLeadingWhitespace(std::string_view text);

bool isBlank(std::string_view text);
bool isBlank(const std::optional<std::string>& text);
// A Json value is blank unless it is a text that is not blank.
bool isBlank(const platform::Json& value);
// These two keep texts away from the Json overload (and from ambiguity).
inline bool isBlank(const std::string& text) { return isBlank(std::string_view(text)); }
inline bool isBlank(const char* text) { return text == nullptr || isBlank(std::string_view(text)); }

inline bool isNotBlank(std::string_view text) { return !isBlank(text); }
inline bool isNotBlank(const std::optional<std::string>& text) { return !isBlank(text); }
inline bool isNotBlank(const platform::Json& value) { return !isBlank(value); }
inline bool isNotBlank(const std::string& text) { return !isBlank(text); }
inline bool isNotBlank(const char* text) { return !isBlank(text); }

}  // namespace sdk
