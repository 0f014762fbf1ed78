/*
 * Splits a log line format into literals and field indexes at construction, then joins them with
 * the values on each fill. compile() accepts or refuses the format as a whole. fill() turns to the
 * platform's formatter for a refused format, for fewer values than fields, or for a number too
 * large for its signed conversion.
 */
#include "sdk/log/line_template.h"

#include <charconv>
#include <cstdint>

namespace sdk {
namespace {

// The integer conversions that print an unsigned value below 2^63 as plain decimal.
bool isDecimalConversion(std::string_view conversion) {
  static constexpr std::string_view kForms[] = {"d", "i", "u", "ld", "li", "lu", "lld", "lli", "llu",
                                                "qd", "qi", "qu", "zd", "zi", "zu", "jd", "ju", "td", "tu"};
  for (std::string_view form : kForms)
    if (conversion == form) return true;
  return false;
}

}  // namespace

LineTemplate::LineTemplate(std::string format, std::vector<Field> fields)
    : format_(std::move(format)), fields_(std::move(fields)) {
  compiled_ = compile();
  // compile() can fail after it has pushed some pieces, so those are dropped here.
  if (!compiled_) pieces_.clear();
}

bool LineTemplate::compile() {
  std::string literal;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format_.size(); ++i) {
    char c = format_[i];
    if (c != '%') {
      literal += c;
      continue;
    }
    if (i + 1 < format_.size() && format_[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    // A conversion: its letters up to and including the conversion character.
    std::size_t end = i + 1;
    // Only length letters are skipped: in "%5lu" the scan stops at "5", which fits no field, so
    // the compile fails.
    while (end < format_.size() && (format_[end] == 'l' || format_[end] == 'q' || format_[end] == 'z' ||
                                    format_[end] == 'j' || format_[end] == 't'))
      ++end;
    if (end >= format_.size()) return false;  // a lone "%" at the end
    std::string_view conversion(format_.data() + i + 1, end - i);
    if (next >= fields_.size()) return false;  // more conversions than fields
    bool fits = fields_[next] == Field::text ? conversion == "@" : (conversion == "@" || isDecimalConversion(conversion));
    if (!fits) return false;
    bool isSigned = conversion.back() == 'd' || conversion.back() == 'i';
    pieces_.push_back({std::move(literal), static_cast<int>(next), isSigned});
    // A moved-from string has an unspecified value, so it is emptied before the next literal
    // collects in it.
    literal.clear();
    ++next;
    i = end;
  }
  // The closing piece is pushed even when its literal is empty. Fields left without a conversion
  // are ignored.
  pieces_.push_back({std::move(literal), -1});
  return true;
}

void LineTemplate::fillWithFormatter(std::span<const Value> values, std::string& out) const {
  std::vector<platform::FormatArg> args;
  args.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
    if (fields_[i] == Field::text) args.emplace_back(values[i].text);
    else args.emplace_back(values[i].number);
  }
  out += platform::formatString(format_, args);
}

void LineTemplate::fill(std::span<const Value> values, std::string& out) const {
  if (format_.empty()) return;
  if (!compiled_ || values.size() < fields_.size()) return fillWithFormatter(values, out);
  // Checked before anything is appended, so that falling back leaves no half line in `out`.
  for (const Piece& piece : pieces_) {
    if (piece.isSigned && values[static_cast<std::size_t>(piece.field)].number > INT64_MAX)
      return fillWithFormatter(values, out);
  }
  for (const Piece& piece : pieces_) {
    out += piece.literal;
    if (piece.field < 0) break;
    const Value& v = values[static_cast<std::size_t>(piece.field)];
    if (fields_[static_cast<std::size_t>(piece.field)] == Field::text) {
      out += v.text;
    } else {
      // A 64-bit number has at most 20 decimal digits, so to_chars always has room.
      char digits[24];
      auto result = std::to_chars(digits, digits + sizeof digits, v.number);
      out.append(digits, result.ptr);
    }
  }
}

}  // namespace sdk
