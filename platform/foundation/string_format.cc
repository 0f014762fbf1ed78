/*
 * Formats printf-style text against typed arguments, so each conversion checks the kind of
 * argument it receives. appendFormatted does the work: it copies plain text, parses what follows a
 * '%' into a Spec, takes an argument and turns it into an integer, a double or text, which the
 * append helpers write with padding. A missing or unsuitable argument leaves a marker in the
 * output and the scan goes on, so a bad format never stops the rest of the text. Between
 * conversions only the scan position and the index of the next argument carry over. The describe
 * functions give values their text for "%@".
 */
#include "platform/foundation/string_format.h"
#include "platform/foundation/string_format_append.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace platform {
namespace {

// Caps width and precision, whether written in the format or taken from an argument, so that one
// conversion cannot ask for unbounded padding. It also keeps both to four digits, which the small
// format buffer in appendDouble relies on.
constexpr int kMaxWidth = 4096;

// Every modifier is parsed so that the conversion letter after it is found, but only none, h and
// hh change the output, and only for a negative value under an unsigned conversion (see
// appendInteger).
enum class Length { none, hh, h, l, ll, j, z, t, L };

// One parsed conversion. Width is never negative once parsed: a negative "*" argument becomes
// minus plus its magnitude. A precision of 0 is not the same as none: "%.0f" prints no decimals,
// "%f" prints six.
struct Spec {
  bool minus = false, plus = false, space = false, zero = false, hash = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  Length length = Length::none;
  char conversion = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at `i`, saturating far above any cap we apply.
int readNumber(std::string_view s, size_t& i) {
  // Returns 0 and leaves `i` alone when there is no digit. From 1'000'000'000 on, further digits
  // are consumed but not added, so the value peaks at 9'999'999'999, which fits a long long, and
  // is then clamped to int.
  long long value = 0;
  while (i < s.size() && isDigit(s[i])) {
    if (value < 1'000'000'000) value = value * 10 + (s[i] - '0');
    ++i;
  }
  return static_cast<int>(std::min<long long>(value, std::numeric_limits<int>::max()));
}

// The number of code points in UTF-8 text (continuation bytes are not counted).
size_t codePointCount(std::string_view text) {
  // "é" is the bytes C3 A9: the first is counted, the second has the continuation pattern 10xxxxxx
  // and is not, giving 1.
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The longest prefix of `text` with at most `limit` code points.
std::string_view codePointPrefix(std::string_view text, size_t limit) {
  // The cut falls on the lead byte of the first code point over the limit, so no sequence is
  // split. For "éa" with limit 1, the byte at index 2 starts the second code point and the first
  // two bytes are returned.
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// Width is a minimum: longer text is written whole. The zero flag has no effect here, text is
// padded with spaces only. "%5s" with "é" gets four spaces, since the width counts code points and
// not bytes.
void appendPadded(std::string& out, std::string_view body, const Spec& spec) {
  // Code points are counted only when a width asks for padding.
  size_t pad = 0;
  if (spec.width > 0) {
    size_t length = codePointCount(body);
    if (static_cast<size_t>(spec.width) > length) pad = static_cast<size_t>(spec.width) - length;
  }
  if (pad == 0) {
    out.append(body);
    return;
  }
  if (!spec.minus) out.append(pad, ' ');
  out.append(body);
  if (spec.minus) out.append(pad, ' ');
}

// Expects a valid code point; the "%c" branch rejects surrogates and values above 0x10FFFF first.
// Each continuation byte carries six bits: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An argument seen as an integer: sign and magnitude, so every int64 and uint64 fits.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// Negating the smallest int64 directly would overflow, so one is added before the negation and
// again after it, in unsigned arithmetic. For -5: -(-4) is 4, plus 1 is 5.
std::optional<Integer> fromSigned(std::int64_t v) {
  if (v < 0) return Integer{true, static_cast<std::uint64_t>(-(v + 1)) + 1};
  return Integer{false, static_cast<std::uint64_t>(v)};
}

std::optional<Integer> fromDouble(double d) {
  // Only whole numbers convert: 3.0 prints as 3 under "%ld", 2.5 is a mismatch.
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  if (d >= 0) {
    // This is 2^64. The largest uint64 has no exact double and would round up to it, so the limit
    // is excluded; converting a double outside the target's range is undefined behaviour.
    if (d >= 18446744073709551616.0) return std::nullopt;
    return Integer{false, static_cast<std::uint64_t>(d)};
  }
  // -2^63 is exactly representable and is a valid int64, so it passes and only smaller values are
  // refused.
  if (d < -9223372036854775808.0) return std::nullopt;
  return fromSigned(static_cast<std::int64_t>(d));
}

// The unsigned test comes first because is_number_integer is true for unsigned values too; read as
// int64, one above the signed maximum would turn negative.
std::optional<Integer> jsonInteger(const Json& v) {
  if (v.is_number_unsigned()) return Integer{false, v.get<std::uint64_t>()};
  if (v.is_number_integer()) return fromSigned(v.get<std::int64_t>());
  if (v.is_number_float()) return fromDouble(v.get<double>());
  if (v.is_boolean()) return Integer{false, v.get<bool>() ? 1u : 0u};
  return std::nullopt;
}

// Texts, absent objects and described objects give nullopt: a text such as "12" is not parsed as a
// number, so "%d" reports a mismatch for it.
std::optional<Integer> asInteger(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> std::optional<Integer> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) return fromSigned(v);
        else if constexpr (std::is_same_v<T, std::uint64_t>) return Integer{false, v};
        else if constexpr (std::is_same_v<T, bool>) return Integer{false, v ? 1u : 0u};
        else if constexpr (std::is_same_v<T, double>) return fromDouble(v);
        else if constexpr (std::is_same_v<T, const Json*>) return jsonInteger(*v);
        else if constexpr (std::is_same_v<T, Json>) return jsonInteger(v);
        else return std::nullopt;
      },
      arg.value());
}

std::optional<double> jsonDouble(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return std::nullopt;
}

// Accepts the same kinds as asInteger, but fractions pass too. Integers beyond 2^53 may be
// rounded, as a double has no room for all their digits.
std::optional<double> asDouble(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> std::optional<double> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) return static_cast<double>(v);
        else if constexpr (std::is_same_v<T, bool>) return v ? 1.0 : 0.0;
        else if constexpr (std::is_same_v<T, double>) return v;
        else if constexpr (std::is_same_v<T, const Json*>) return jsonDouble(*v);
        else if constexpr (std::is_same_v<T, Json>) return jsonDouble(v);
        else return std::nullopt;
      },
      arg.value());
}

// Text for "%s": texts only (a Json string included); an absent object is "(null)".
std::optional<std::string_view> asCString(const FormatArg& arg) {
  // The returned view points into the argument, or at a literal, so it must not outlive the
  // argument. Numbers are refused: 5 is a mismatch under "%s" but prints as 5 under "%@".
  const auto& v = arg.value();
  if (std::holds_alternative<std::monostate>(v)) return std::string_view("(null)");
  if (auto* s = std::get_if<std::string_view>(&v)) return *s;
  if (auto* s = std::get_if<std::string>(&v)) return std::string_view(*s);
  const Json* json = nullptr;
  if (auto* p = std::get_if<const Json*>(&v)) json = *p;
  if (auto* j = std::get_if<Json>(&v)) json = j;
  if (json && json->is_string()) return std::string_view(json->get_ref<const std::string&>());
  return std::nullopt;
}

// Unlike the as... functions this has an answer for every kind of argument, so "%@" never
// mismatches. An absent object reads "(null)", while a Json null reads "<null>".
std::string describeArg(const FormatArg& arg) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "(null)"; }
    std::string operator()(std::string_view v) const { return std::string(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(std::int64_t v) const { return describeNumber(v); }
    std::string operator()(std::uint64_t v) const { return describeNumber(v); }
    std::string operator()(double v) const { return describeNumber(v); }
    std::string operator()(bool v) const { return v ? "1" : "0"; }
    std::string operator()(const Json* v) const { return describeJson(*v); }
    std::string operator()(const Json& v) const { return describeJson(v); }
    std::string operator()(const FormatArg::Described& v) const { return v.describe(v.object); }
  };
  return std::visit(Visitor{}, arg.value());
}

// Writes, in this order, space padding, sign or base prefix, zeros, digits, and trailing spaces
// when left-justified. Computing every length first lets it append straight to the output.
void appendInteger(std::string& out, Integer value, const Spec& spec) {
  std::uint64_t magnitude = value.magnitude;
  bool negative = value.negative;
  char conv = spec.conversion;
  bool isSigned = conv == 'd' || conv == 'i';
  if (!isSigned && negative) {
    // Unsigned conversions show a negative value in two's complement of the width the
    // length modifier names, as the C library would for an argument of that type.
    std::uint64_t bits = ~magnitude + 1;
    // With -1 under "%hhx" the magnitude is 1, its two's complement is 64 one bits, and the mask
    // leaves ff.
    switch (spec.length) {
      case Length::hh: bits &= 0xFFu; break;
      case Length::h: bits &= 0xFFFFu; break;
      case Length::none:
        // A value that does not fit a 32-bit int keeps all 64 bits, so -3000000000 under "%u" does
        // not lose its upper half.
        bits &= magnitude <= 0x80000000ull ? 0xFFFFFFFFull : ~0ull;
        break;
      default: break;
    }
    magnitude = bits;
    negative = false;
  }
  // Digits are produced from the lowest up and so fill the buffer backwards. The longest case, a
  // 64-bit value in octal, takes 22. Zero produces no digit here; the minimum digit count below
  // supplies its "0".
  char digits[72];
  char* end = digits + sizeof digits;
  char* p = end;
  int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // One loop per base, so that each divides by a constant (no division instruction).
  if (base == 10) {
    for (std::uint64_t m = magnitude; m != 0; m /= 10) *--p = static_cast<char>('0' + m % 10);
  } else if (base == 16) {
    for (std::uint64_t m = magnitude; m != 0; m >>= 4) *--p = alphabet[m & 15];
  } else {
    for (std::uint64_t m = magnitude; m != 0; m >>= 3) *--p = static_cast<char>('0' + (m & 7));
  }
  std::string_view body(p, static_cast<size_t>(end - p));

  std::string prefix;
  if (negative) prefix = "-";
  else if (isSigned && spec.plus) prefix = "+";
  else if (isSigned && spec.space) prefix = " ";
  // Zero gets no base prefix, as in C: "%#x" prints 0 as "0".
  if (spec.hash && base == 16 && magnitude != 0) prefix += conv == 'X' ? "0X" : "0x";

  // Precision is the least number of digits: "%.3d" with 7 has one digit and gets two zeros,
  // "007". Without a precision the minimum is 1, and with precision 0 the value zero prints no
  // digits.
  size_t minDigits = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : 1;
  if (spec.precision == 0 && magnitude == 0) minDigits = 0;
  size_t zeros = body.size() < minDigits ? minDigits - body.size() : 0;
  // The octal '#' form must start with a 0: 8 prints as "010". Zero already has its 0 from the
  // minimum digit count, except under "%#.0o", where the empty body gets it here.
  if (spec.hash && base == 8 && zeros == 0 && (body.empty() || body.front() != '0')) zeros = 1;

  size_t length = prefix.size() + zeros + body.size();
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length
                   ? static_cast<size_t>(spec.width) - length
                   : 0;
  // Zero padding goes between the prefix and the digits: "%05d" with -42 gives "-0042". A minus
  // flag or an explicit precision switches it off, as in C.
  bool zeroPad = spec.zero && !spec.minus && spec.precision < 0;
  if (!spec.minus && !zeroPad) out.append(pad, ' ');
  out += prefix;
  if (zeroPad) out.append(pad, '0');
  out.append(zeros, '0');
  out.append(body);
  if (spec.minus) out.append(pad, ' ');
}

void appendDouble(std::string& out, double value, const Spec& spec) {
  // A format we build ourselves, for exactly one double: safe to hand to snprintf.
  char fmt[48];
  // The length modifier is left out on purpose: passing 'L' on would make snprintf read a long
  // double where a double is given. The conversion letter is one of the floating-point ones that
  // appendFormatted lets through.
  char* f = fmt;
  *f++ = '%';
  if (spec.minus) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.zero) *f++ = '0';
  if (spec.hash) *f++ = '#';
  // The '%' and five flags take at most 6 characters and the capped width 4, so to_chars stays
  // below its bound of 20; the precision then ends by 15, well under 40.
  if (spec.width >= 0) f = std::to_chars(f, fmt + 20, spec.width).ptr;
  if (spec.precision >= 0) {
    *f++ = '.';
    f = std::to_chars(f, fmt + 40, spec.precision).ptr;
  }
  *f++ = spec.conversion;
  *f = '\0';
  char small[128];
  // snprintf returns the full length needed, without the terminating NUL, even when it had to cut
  // the text.
  int n = std::snprintf(small, sizeof small, fmt, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  // Rare long results are formatted again at their exact size: "%f" with 1e300 needs 308
  // characters. The extra byte holds the NUL and is dropped by the resize.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, value);
  big.resize(static_cast<size_t>(n));
  out += big;
}

}  // namespace

std::string describeNumber(std::int64_t value) {
  // The longest 64-bit values take 20 characters. to_chars writes no NUL, so the string's end
  // comes from the returned pointer.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string describeNumber(std::uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string describeNumber(double value) {
  // NaN and infinity have to leave here: their text has no exponent, and the parsing below depends
  // on finding an 'e'.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, laid out as "%.17g" lays out its digits: plain notation
  // for exponents from -4 to 16, scientific otherwise ("1e+20", "1.5e-07").
  char sci[40];
  auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view text(sci, static_cast<size_t>(result.ptr - sci));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Splits the text into bare digits and a power of ten: 150.0 arrives as "1.5e+02" and becomes
  // digits "15" with exponent 2. The first digit stands for that power.
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp = text.substr(e + 1);
  // from_chars does not accept a leading plus sign.
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 17) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, as printf writes it.
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent < 0) {
    out += "0.";
    // 0.00015 has digits "15" and exponent -4: three zeros follow the point before the digits.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    // A whole number: 1500.0 has digits "15" and exponent 3, so four places are needed and two
    // zeros are added. No ".0" is appended.
    out += digits;
    out.append(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    // The point falls inside the digits: 12.5 has "125" and exponent 1, so two digits go before
    // it.
    out.append(digits, 0, static_cast<size_t>(exponent) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(exponent) + 1);
  }
  return out;
}

// A string here is returned bare, without quotes or escapes, and booleans read 1 and 0, unlike in
// JSON text.
std::string describeJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get_ref<const std::string&>();
    case Json::value_t::number_integer: return describeNumber(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return describeNumber(value.get<std::uint64_t>());
    case Json::value_t::number_float: return describeNumber(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case Json::value_t::null: return "<null>";
    // Arrays and objects land here and are written as JSON text.
    default: return toJsonText(value);
  }
}

std::string formatString(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  // Only a guess at the final size, to save reallocations; the string still grows when needed.
  out.reserve(format.size() + 16 * args.size());
  appendFormatted(out, format, args);
  return out;
}

void appendFormatted(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  size_t nextArg = 0;  // the next argument a non-positional conversion takes

  // Takes the argument for a conversion: `position` is 1-based, 0 for "the next one".
  auto take = [&](int position) -> const FormatArg* {
    // A positional conversion leaves nextArg alone, so in "%2$@ %@" the second conversion takes
    // the first argument. An index past the end gives null, which becomes the missing marker.
    size_t index = position > 0 ? static_cast<size_t>(position - 1) : nextArg++;
    return index < args.size() ? &args[index] : nullptr;
  };
  // Reads "N$" at `i` when present; returns N, or 0 (and leaves `i`) when absent.
  auto readPosition = [&](size_t& i) -> int {
    // Looks ahead on a copy of the index: in "%5d" the 5 is not followed by '$', so `i` stays put
    // and the same digits are read again as the width.
    size_t j = i;
    int n = readNumber(format, j);
    if (j > i && j < format.size() && format[j] == '$' && n > 0) {
      i = j + 1;
      return n;
    }
    return 0;
  };

  size_t i = 0;
  while (i < format.size()) {
    size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    // Remembers the '%' so that an unfinished or unknown conversion can be copied out exactly as
    // written.
    size_t start = percent;
    i = percent + 1;

    Spec spec;
    int position = readPosition(i);
    // Flags may come in any order and repeat. The apostrophe, which asks for digit grouping, is
    // accepted and ignored.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') spec.minus = true;
      else if (c == '+') spec.plus = true;
      else if (c == ' ') spec.space = true;
      else if (c == '0') spec.zero = true;
      else if (c == '#') spec.hash = true;
      else if (c == '\'') continue;
      else break;
    }
    // An argument that could not serve as a width or precision spoils the conversion.
    bool missing = false, mismatched = false;
    // A "*" takes its argument before the value does, as in C: "%*d" with 5 and 42 prints 42 in a
    // width of 5. After a failure the value's argument is still taken further down, which keeps
    // later conversions aligned with theirs.
    auto starValue = [&]() -> std::optional<std::int64_t> {
      ++i;
      const FormatArg* arg = take(readPosition(i));
      if (!arg) {
        missing = true;
        return std::nullopt;
      }
      auto value = asInteger(*arg);
      if (!value) {
        mismatched = true;
        return std::nullopt;
      }
      // The cap is applied to the magnitude, before the sign, so the cast cannot overflow.
      std::int64_t capped = static_cast<std::int64_t>(std::min<std::uint64_t>(value->magnitude, kMaxWidth));
      return value->negative ? -capped : capped;
    };
    if (i < format.size() && format[i] == '*') {
      if (auto w = starValue()) {
        if (*w < 0) spec.minus = true;
        spec.width = static_cast<int>(*w < 0 ? -*w : *w);
      }
    } else if (i < format.size() && isDigit(format[i])) {
      spec.width = std::min(readNumber(format, i), kMaxWidth);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        // A negative precision argument counts as no precision at all.
        if (auto p = starValue()) spec.precision = *p < 0 ? -1 : static_cast<int>(*p);
      } else {
        // A '.' without digits reads as 0, so "%.f" equals "%.0f".
        spec.precision = std::min(readNumber(format, i), kMaxWidth);
      }
    }
    if (i < format.size()) {
      switch (format[i]) {
        case 'h':
          ++i;
          spec.length = Length::h;
          if (i < format.size() && format[i] == 'h') ++i, spec.length = Length::hh;
          break;
        case 'l':
          ++i;
          spec.length = Length::l;
          if (i < format.size() && format[i] == 'l') ++i, spec.length = Length::ll;
          break;
        case 'q': ++i, spec.length = Length::ll; break;
        case 'j': ++i, spec.length = Length::j; break;
        case 'z': ++i, spec.length = Length::z; break;
        case 't': ++i, spec.length = Length::t; break;
        case 'L': ++i, spec.length = Length::L; break;
        default: break;
      }
    }
    if (i >= format.size()) {  // the text ends inside a conversion: keep it as written
      out.append(format.substr(start));
      break;
    }
    // Moves past the letter first, so that the literal copy below includes it.
    spec.conversion = format[i++];

    auto literal = [&] { out.append(format.substr(start, i - start)); };
    switch (spec.conversion) {
      // These `continue`s go on with the scan loop. "%%" and unknown letters are settled before a
      // value argument is taken, so they do not shift the arguments of later conversions.
      case '%': out += '%'; continue;
      case '@': case 's': case 'S': case 'c': case 'C': case 'd': case 'i': case 'u':
      case 'x': case 'X': case 'o': case 'f': case 'F': case 'e': case 'E': case 'g':
      case 'G': case 'a': case 'A':
        break;
      default: literal(); continue;
    }
    const FormatArg* arg = take(position);
    if (!arg) missing = true;
    if (missing || mismatched) {
      // The marker respects the width parsed so far, and missing wins when both went wrong.
      appendPadded(out, missing ? kFormatMissingArgument : kFormatMismatchedArgument, spec);
      continue;
    }
    switch (spec.conversion) {
      case '@': {
        // A text describes itself: used where it is, without a copy.
        std::string text;
        // A view over the argument's own text, or over `text`, which is declared outside the
        // branches so that a described value lives until it has been padded.
        std::string_view body;
        if (const auto* view = std::get_if<std::string_view>(&arg->value())) body = *view;
        else if (const auto* owned = std::get_if<std::string>(&arg->value())) body = *owned;
        else body = text = describeArg(*arg);
        // Precision limits code points, not bytes, so a multi-byte character is kept whole or
        // dropped.
        if (spec.precision >= 0) body = codePointPrefix(body, static_cast<size_t>(spec.precision));
        appendPadded(out, body, spec);
        break;
      }
      case 's': case 'S': {
        auto text = asCString(*arg);
        if (!text) {
          appendPadded(out, kFormatMismatchedArgument, spec);
          break;
        }
        std::string_view body = *text;
        if (spec.precision >= 0) body = codePointPrefix(body, static_cast<size_t>(spec.precision));
        appendPadded(out, body, spec);
        break;
      }
      case 'c': case 'C': {
        auto value = asInteger(*arg);
        // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
        if (!value || value->negative || value->magnitude > 0x10FFFF ||
            (value->magnitude >= 0xD800 && value->magnitude <= 0xDFFF)) {
          appendPadded(out, kFormatMismatchedArgument, spec);
          break;
        }
        std::string ch;
        // Code 0 writes no character, so no NUL enters the text, but the width still applies:
        // "%3c" gives three spaces.
        if (value->magnitude != 0) appendUtf8(ch, static_cast<std::uint32_t>(value->magnitude));
        appendPadded(out, ch, spec);
        break;
      }
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        auto value = asInteger(*arg);
        if (!value) appendPadded(out, kFormatMismatchedArgument, spec);
        else appendInteger(out, *value, spec);
        break;
      }
      // The earlier switch has let only known letters through, so what remains here is the
      // floating-point conversions.
      default: {
        auto value = asDouble(*arg);
        if (!value) appendPadded(out, kFormatMismatchedArgument, spec);
        else appendDouble(out, *value, spec);
        break;
      }
    }
  }
}

}  // namespace platform
