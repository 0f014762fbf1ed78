#include "platform/foundation/user_defaults.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

std::string_view trimLeadingSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
    ++i;
  return text.substr(i);
}

std::int64_t clampToInt64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
  if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);  // truncates toward zero
}

// The leading decimal integer of a text ("  -42abc" is -42), clamped; 0 when none.
std::int64_t leadingInteger(std::string_view text) {
  text = trimLeadingSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return (!text.empty() && text.front() == '-') ? std::numeric_limits<std::int64_t>::min()
                                                  : std::numeric_limits<std::int64_t>::max();
  }
  return ec == std::errc() ? value : 0;
}

// The leading decimal number of a text, independent of the C locale; 0 when none.
double leadingDouble(std::string_view text) {
  text = trimLeadingSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    return (!text.empty() && text.front() == '-') ? -HUGE_VAL : HUGE_VAL;
  }
  return ec == std::errc() ? value : 0.0;
}

bool textIsTrue(std::string_view text) {
  text = trimLeadingSpace(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  if (text.empty()) return false;
  char c = text.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  std::optional<Json> value = object(key);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return std::string(value->get<bool>() ? "1" : "0");
  if (value->is_number_integer()) {
    return value->is_number_unsigned() ? std::to_string(value->get<std::uint64_t>())
                                       : std::to_string(value->get<std::int64_t>());
  }
  if (value->is_number_float()) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value->get<double>());
    if (ec == std::errc()) return std::string(buffer, end);
  }
  return std::nullopt;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
  std::optional<Json> value = object(key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_unsigned()) {
    std::uint64_t u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) return clampToInt64(value->get<double>());
  if (value->is_string()) return leadingInteger(value->get_ref<const std::string&>());
  return 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
  std::optional<Json> value = object(key);
  if (!value) return 0.0;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return leadingDouble(value->get_ref<const std::string&>());
  return 0.0;
}

bool UserDefaults::boolValue(std::string_view key) const {
  std::optional<Json> value = object(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_float()) return value->get<double>() != 0.0;
  if (value->is_number()) return value->get<std::int64_t>() != 0;
  if (value->is_string()) return textIsTrue(value->get_ref<const std::string&>());
  return false;
}

}  // namespace platform
