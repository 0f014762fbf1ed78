/*
 * Parses hexadecimal colours and chooses text colours that stay legible on a given background. The
 * choice is built in layers: relativeLuminance feeds contrastRatio, which readableTextColor and
 * textColorKeepingContrast use to compare candidates. The functions keep no state.
 */
#include "sdk/base/color_utils.h"

#include <cmath>

#include <algorithm>
#include <array>

namespace sdk {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<platform::Color> colorFromHex(std::string_view text) {
  // At most 8 digits are meaningful; a longer text is refused whatever it holds.
  std::array<int, 8> digits{};
  std::size_t count = 0;
  for (char c : text) {
    if (c == '#') continue;
    int value = hexDigit(c);
    // The count is tested before the write, so a ninth digit is refused instead of running past
    // the array.
    if (value < 0 || count == digits.size()) return std::nullopt;
    digits[count++] = value;
  }
  auto single = [&](std::size_t i) { return (digits[i] * 16 + digits[i]) / 255.0; };
  // Two digits form one byte scaled to 0..1: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about
  // 0.502.
  auto pair = [&](std::size_t i) { return (digits[i] * 16 + digits[i + 1]) / 255.0; };
  switch (count) {
    case 3: return platform::Color{single(0), single(1), single(2), 1.0};
    case 4: return platform::Color{single(1), single(2), single(3), single(0)};
    case 6: return platform::Color{pair(0), pair(2), pair(4), 1.0};
    case 8: return platform::Color{pair(2), pair(4), pair(6), pair(0)};
    default: return std::nullopt;
  }
}

std::optional<platform::Color> colorFromHex(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return colorFromHex(std::string_view(*text));
}

platform::Color lighterColor(const platform::Color& color, double amount) {
  // An amount of 20 takes 0.3 to 0.5 and 0.9 to 1.0, where the clamp stops it.
  auto raise = [&](double component) { return std::clamp(component + amount / 100.0, 0.0, 1.0); };
  return platform::Color{raise(color.red), raise(color.green), raise(color.blue), color.alpha};
}

double relativeLuminance(const platform::Color& c) {
  auto linear = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrastRatio(const platform::Color& a, const platform::Color& b) {
  double la = relativeLuminance(a), lb = relativeLuminance(b);
  // The lighter colour goes on top, so the argument order does not matter and the ratio is at
  // least 1.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

platform::Color readableTextColor(const platform::Color& background, const platform::Color& darkText) {
  constexpr platform::Color white{1, 1, 1, 1};
  constexpr platform::Color black{0, 0, 0, 1};
  const double onWhite = contrastRatio(white, background);
  const double onDark = contrastRatio(darkText, background);
  platform::Color best = onWhite >= onDark ? white : darkText;
  double bestRatio = std::max(onWhite, onDark);
  // On a background of luminance 0.2 white reaches 1.05 / 0.25 = 4.2 and black 0.25 / 0.05 = 5, so
  // black wins if darkText stays below 4.5 too. White and black cannot both miss 4.5, so the
  // result reaches kReadableContrast.
  if (bestRatio < kReadableContrast && contrastRatio(black, background) > bestRatio) best = black;
  return best;
}

platform::Color textColorKeepingContrast(const platform::Color& preferred, const platform::Color& background,
                                         const platform::Color& darkText, double minimum) {
  if (contrastRatio(preferred, background) >= minimum) return preferred;
  // The fallback is not tested against minimum, so a minimum above kReadableContrast may not be
  // met.
  return readableTextColor(background, darkText);
}

}  // namespace sdk
