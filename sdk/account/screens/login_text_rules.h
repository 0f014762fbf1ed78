#pragma once
// The login screens' text rules: character counts, blank checks, case-insensitive
// comparison and search (Unicode case folding and collation), region flags and the
// saved accounts' relative last-login times.

#include <memory>
#include <string>
#include <string_view>

namespace platform {
class TimeZone;
}

namespace sdk {

class ScreenUiTexts;

// The number of characters (code points) of UTF-8 text; a malformed byte counts as one.
std::size_t characterCount(std::string_view text);
// The text without white space and line breaks at either end.
std::string trimmedText(std::string_view text);
// True when nothing but white space and line breaks remains.
bool isBlankText(std::string_view text);
// Removes every space character.
std::string withoutSpaces(std::string_view text);

// Compares two texts without regard to case, by the Unicode collation of their case-folded
// forms: < 0, 0 or > 0.
int compareIgnoringCase(std::string_view a, std::string_view b);
// Whether `text` contains `part` without regard to case (both case-folded). An empty part
// is contained in everything.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// The flag of a two-letter region code: the two regional indicator symbols (each letter's
// code point plus 127397). "" for "TW" and for anything that is not two ASCII letters.
std::string regionFlag(std::string_view regionCode);

// The saved-account line's relative time of `time` (Unix seconds) at `now`, with day
// numbers and clock times in `zone` (null: the device's zone).
std::string relativeLoginTime(double time, double now, const ScreenUiTexts& texts,
                              std::shared_ptr<const platform::TimeZone> zone = nullptr);

}  // namespace sdk
