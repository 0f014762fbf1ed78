#include "sdk/base/color_utils.h"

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
    if (value < 0 || count == digits.size()) return std::nullopt;
    digits[count++] = value;
  }
  auto single = [&](std::size_t i) { return (digits[i] * 16 + digits[i]) / 255.0; };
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
  auto raise = [&](double component) { return std::clamp(component + amount / 100.0, 0.0, 1.0); };
  return platform::Color{raise(color.red), raise(color.green), raise(color.blue), color.alpha};
}

}  // namespace sdk
