#pragma once
// Colours from the hexadecimal texts of the server configuration, the string table and
// the marquee items, and the lightened shade the buttons use.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/color.h"

namespace sdk {

// Every "#" removed, digits of either case. By the number of digits left: 3 RGB, 4 ARGB
// (one digit per component, written twice: "8F00" is red at alpha 0x88/255), 6 RRGGBB,
// 8 AARRGGBB; alpha is 1 where it is not given. nullopt for an empty text, any other
// length, or a character that is not a hexadecimal digit.
std::optional<platform::Color> colorFromHex(std::string_view text);
std::optional<platform::Color> colorFromHex(const std::optional<std::string>& text);
inline std::optional<platform::Color> colorFromHex(const std::string& text) { return colorFromHex(std::string_view(text)); }
inline std::optional<platform::Color> colorFromHex(const char* text) {
  return text ? colorFromHex(std::string_view(text)) : std::nullopt;
}

// Red, green and blue each raised by amount / 100 and kept within 0..1; alpha unchanged.
platform::Color lighterColor(const platform::Color& color, double amount);

}  // namespace sdk
