/*
 * Decides what counts as white space, on whole Unicode characters instead of bytes. decodeUtf8 is
 * the shared base: validation and leading skips walk forward with it, while trimming at the end
 * first searches back for the start of the last character. Undecodable bytes stop a skip or trim,
 * which is why a text holding them is not blank.
 */
#include "sdk/base/value_utils.h"

#include <cstdint>

namespace sdk {
namespace {

// Decodes one UTF-8 sequence at the front of `text`. Returns its length, or 0 when the
// bytes there are not a valid sequence.
std::size_t decodeUtf8(std::string_view text, char32_t& out) {
  // `text` must not be empty, since the first byte is read without a check. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // `minimum` refuses overlong forms: C0 A0 decodes to 0x20, below the 0x80 a two-byte sequence
  // must reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// Length of the white space character ending `text`, or 0.
std::size_t trailingWhitespaceLength(std::string_view text) {
  // A UTF-8 sequence is at most 4 bytes: find where the last one starts.
  std::size_t start = text.size();
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    std::uint8_t b = static_cast<std::uint8_t>(text[text.size() - back]);
    if ((b & 0xC0) != 0x80) {
      start = text.size() - back;
      break;
    }
  }
  // Either the text is empty or its last four bytes are all continuation bytes, so no character
  // ends here.
  if (start == text.size()) return 0;
  char32_t c;
  std::size_t length = decodeUtf8(text.substr(start), c);
  // The sequence must reach exactly to the end; a stray continuation byte after a valid character
  // makes the lengths differ.
  if (length != text.size() - start || !isWhitespaceOrNewline(c)) return 0;
  return length;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    std::size_t length = decodeUtf8(text, c);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string_view skipLeadingWhitespace(std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    std::size_t length = decodeUtf8(text, c);
    if (length == 0 || !isWhitespaceOrNewline(c)) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  text = skipLeadingWhitespace(text);
  while (std::size_t length = trailingWhitespaceLength(text)) text.remove_suffix(length);
  return text;
}

bool isBlank(std::string_view text) { return skipLeadingWhitespace(text).empty(); }

// The explicit string_view selects the overload that looks at the characters.
bool isBlank(const std::optional<std::string>& text) { return !text || isBlank(std::string_view(*text)); }

bool isBlank(const platform::Json& value) {
  // The type test has to come first, because get_ref is only valid on a Json that holds a string.
  return !value.is_string() || isBlank(std::string_view(value.get_ref<const std::string&>()));
}

}  // namespace sdk
