/*
 * Turns texts into bools, integers and floating-point numbers, and numbers back into texts. The
 * numeric readings all start in scanDecimal, which cuts the sign and the digit runs out as views
 * into the caller's text, so a scan must not outlive that text. Integer readers then convert the
 * digits through readMagnitude and floating ones through scannedDouble; both rest on
 * std::from_chars, which ignores the locale. Values out of range are settled afterwards, by
 * saturation or by infinity and zero. textBoolValue needs no scan, since a single character
 * decides it.
 */
#include "sdk/base/text_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "sdk/base/value_utils.h"

namespace sdk {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text, split into its parts. Only ASCII characters
// take part; anything else ends the number.
struct DecimalScan {
  bool negative = false;
  std::string_view integerDigits;   // may be empty (".5")
  std::string_view fractionDigits;  // without the point
  // Also set for a point without digits after it, so textNumberValue answers a double for "1.".
  bool hasPoint = false;
  bool hasExponent = false;
  // Leaves the sign out because std::from_chars refuses a leading "+"; scannedDouble puts it back
  // from `negative`.
  std::string_view number;          // the accepted text without the sign
  bool valid() const { return !integerDigits.empty() || !fractionDigits.empty(); }
};

// `i` marks the end of the accepted text, while `j` probes ahead and is copied to `i` only when
// the probed part is complete. For " -3.5e2x" the parts are "3" and "5", and `number` is "3.5e2".
DecimalScan scanDecimal(std::string_view text, bool allowFraction) {
  DecimalScan scan;
  text = skipLeadingWhitespace(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    scan.negative = text[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  scan.integerDigits = text.substr(start, i - start);
  if (allowFraction) {
    if (i < text.size() && text[i] == '.') {
      std::size_t fractionStart = i + 1;
      std::size_t j = fractionStart;
      while (j < text.size() && isDigit(text[j])) ++j;
      // A point needs a digit on at least one side: "1." and ".5" pass, a lone "." leaves the scan
      // invalid.
      if (!scan.integerDigits.empty() || j > fractionStart) {
        scan.hasPoint = true;
        scan.fractionDigits = text.substr(fractionStart, j - fractionStart);
        i = j;
      }
    }
    if (scan.valid() && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      std::size_t digits = j;
      while (j < text.size() && isDigit(text[j])) ++j;
      // An exponent without digits is not taken: in "1e+" the number stays "1".
      if (j > digits) {
        scan.hasExponent = true;
        i = j;
      }
    }
  }
  scan.number = text.substr(start, i - start);
  return scan;
}

// Magnitude check for a number from_chars refused as out of range: true when it is too
// large (rather than too small). Compares the decimal exponent of its first significant
// digit with 0.
bool overflows(const DecimalScan& scan) {
  long long exponent = 0;
  if (scan.hasExponent) {
    std::size_t e = scan.number.find_first_of("eE");
    std::string_view digits = scan.number.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      exponent = exponent * 10 + (c - '0');
      // Stopping here also keeps `exponent` from overflowing on a very long run of digits.
      if (exponent > 1'000'000'000) break;  // far beyond any double
    }
    if (negative) exponent = -exponent;
  }
  std::size_t lead = scan.integerDigits.find_first_not_of('0');
  // For "1e400" this is 400 + (1 - 0) - 1 = 400, so the number is too large; for "1e-400" it is
  // -400, too small.
  if (lead != std::string_view::npos)
    return exponent + static_cast<long long>(scan.integerDigits.size() - lead) - 1 > 0;
  std::size_t fractionLead = scan.fractionDigits.find_first_not_of('0');
  if (fractionLead == std::string_view::npos) return false;  // zero
  // Zeros after the point lower the exponent: "0.001e-400" has fractionLead 2 and gives -400 - 2 -
  // 1 = -403.
  return exponent - static_cast<long long>(fractionLead) - 1 > 0;
}

// Saturating read of a digit sequence as an unsigned magnitude; false on overflow.
bool readMagnitude(std::string_view digits, std::uint64_t& out) {
  out = 0;
  // On overflow from_chars leaves `out` untouched, so it stays 0 and the caller has to choose the
  // result.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  (void)end;
  return error == std::errc();
}

template <class T>
T saturatedInteger(std::string_view text) {
  DecimalScan scan = scanDecimal(text, /*allowFraction=*/false);
  if (!scan.valid()) return 0;
  std::uint64_t magnitude;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (!readMagnitude(scan.integerDigits, magnitude)) magnitude = std::numeric_limits<std::uint64_t>::max();
  if (scan.negative) {
    // The lowest T has magnitude max + 1, so it takes this branch too and comes out exact. The
    // negation below therefore works only on magnitudes that fit T.
    if (magnitude > max) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
  }
  if (magnitude > max) return std::numeric_limits<T>::max();
  return static_cast<T>(magnitude);
}

double scannedDouble(const DecimalScan& scan) {
  if (!scan.valid()) return 0.0;
  double value = 0.0;
  auto [end, error] = std::from_chars(scan.number.data(), scan.number.data() + scan.number.size(), value,
                                      std::chars_format::general);
  (void)end;
  // from_chars reports too large and too small with the same error and does not store a value,
  // hence the separate magnitude check.
  if (error == std::errc::result_out_of_range)
    value = overflows(scan) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (error != std::errc())
    value = 0.0;
  return scan.negative ? -value : value;
}

}  // namespace

bool textBoolValue(std::string_view text) {
  text = skipLeadingWhitespace(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Nothing but an optional sign and zeros was there; the test also keeps text[i] within the text.
  if (i == text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t textIntegerValue(std::string_view text) { return saturatedInteger<std::int64_t>(text); }

int textIntValue(std::string_view text) { return saturatedInteger<int>(text); }

double textDoubleValue(std::string_view text) { return scannedDouble(scanDecimal(text, true)); }

float narrowToFloat(double value) {
  // Converting a finite double beyond float's range is undefined in C++, so it is replaced before
  // the cast. Infinities and NaN fail isfinite and pass through the cast.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

float textFloatValue(std::string_view text) { return narrowToFloat(textDoubleValue(text)); }

platform::Json textNumberValue(std::string_view text) {
  DecimalScan scan = scanDecimal(text, true);
  if (!scan.valid()) return 0;
  if (!scan.hasPoint && !scan.hasExponent) {
    std::uint64_t magnitude;
    if (readMagnitude(scan.integerDigits, magnitude)) {
      constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!scan.negative) {
        if (magnitude <= max) return static_cast<std::int64_t>(magnitude);
        return magnitude;
      }
      if (magnitude <= max) return -static_cast<std::int64_t>(magnitude);
      // The int64 minimum cannot be made by negating an int64, as its magnitude is one above max.
      if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    }
  }
  // Integers that fit neither 64-bit type also end here, such as "18446744073709551616" or
  // "-9223372036854775809".
  return scannedDouble(scan);
}

std::string numberText(const platform::Json& number) {
  switch (number.type()) {
    case platform::Json::value_t::boolean:
      return number.get<bool>() ? "1" : "0";
    case platform::Json::value_t::number_integer:
      return std::to_string(number.get<std::int64_t>());
    case platform::Json::value_t::number_unsigned:
      return std::to_string(number.get<std::uint64_t>());
    case platform::Json::value_t::number_float: {
      double value = number.get<double>();
      if (std::isnan(value)) return "nan";
      if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
      char buffer[64];
      // Without a precision to_chars writes the shortest digits that read back as the same double.
      // It adds no terminating zero, so the text is built up to `end`.
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
      if (error != std::errc()) return {};
      return std::string(buffer, end);
    }
    default:
      return {};
  }
}

}  // namespace sdk
