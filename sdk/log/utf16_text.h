#pragma once
// UTF-8 checks and lengths counted the way the platform's strings count characters (in
// UTF-16 code units), for the length limits of log texts.

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); isValidUtf8 with a fast path for ASCII runs, for the log writer's every line.
bool isWellFormedUtf8(std::string_view bytes);

// Appends `bytes` to `out` with every byte that does not start a well-formed sequence
// replaced by U+FFFD.
void appendRepairedUtf8(std::string_view bytes, std::string& out);

// The number of UTF-16 code units of a UTF-8 text (a character above U+FFFF counts 2).
// A byte that does not start a well-formed sequence counts as one unit.
std::size_t utf16Length(std::string_view text);

// The longest start of `text` that has at most `maxUnits` UTF-16 code units and does not
// end inside a character.
std::string_view utf16Prefix(std::string_view text, std::size_t maxUnits);

}  // namespace sdk
