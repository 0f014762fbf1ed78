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

// --- readable text on colours that come from outside (server themes, login ways)
// The contrast that small text needs to be read comfortably.
inline constexpr double kReadableContrast = 4.5;
// The contrast enough for large titles (the alerts' and outlined buttons' theme-coloured
// titles on white).
inline constexpr double kLargeTextContrast = 3.0;
// Relative luminance (0 black .. 1 white) of the colour, its channels linearised; alpha
// is ignored (the colours here are opaque fills).
double relativeLuminance(const platform::Color& color);
// The contrast ratio of two colours, from 1 (alike) to 21 (black on white).
double contrastRatio(const platform::Color& a, const platform::Color& b);
// The text colour for `background`: white or `darkText`, whichever contrasts more; when
// neither reaches kReadableContrast (a mid-tone fill), black if that does better.
platform::Color readableTextColor(const platform::Color& background, const platform::Color& darkText);
// `preferred` when it reaches `minimum` on `background`, else
// readableTextColor(background, darkText).
platform::Color textColorKeepingContrast(const platform::Color& preferred, const platform::Color& background,
                                         const platform::Color& darkText, double minimum = kReadableContrast);

}  // namespace sdk
