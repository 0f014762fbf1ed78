#pragma once
// The platform's printf-style formatter ("%@", "%ld", "%1$@", ...). Format texts come from
// the string table at run time, so they are untrusted: every format text is safe to use
// with any arguments, and a fault shows as a placeholder in the result, never as a crash.

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/foundation/json.h"

namespace platform {

// Put in place of a conversion whose argument is missing ("%2$@" with one argument).
inline constexpr std::string_view kFormatMissingArgument = "(?)";
// Put in place of a conversion whose argument does not fit it (a text given to "%d").
inline constexpr std::string_view kFormatMismatchedArgument = "(!)";

// Anything with `std::string description() const` can be given to "%@".
template <class T>
concept Describable = requires(const T& value) {
  { value.description() } -> std::convertible_to<std::string>;
};

// One argument of formatString: a typed value. Texts, Json values and described objects
// given by reference are borrowed (they must outlive the formatString call, as they do in
// `format(...)`); rvalue std::string and Json are moved in and owned.
class FormatArg {
 public:
  FormatArg() noexcept = default;  // an absent object: "%@" gives "(null)"
  FormatArg(std::nullptr_t) noexcept {}
  FormatArg(const char* text) noexcept {  // a null pointer is an absent object
    if (text) value_ = std::string_view(text);
  }
  FormatArg(std::string_view text) noexcept : value_(text) {}
  FormatArg(const std::string& text) noexcept : value_(std::string_view(text)) {}
  FormatArg(std::string&& text) noexcept : value_(std::move(text)) {}
  FormatArg(bool value) noexcept : value_(value) {}
  template <std::signed_integral T>
  FormatArg(T value) noexcept : value_(static_cast<std::int64_t>(value)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T value) noexcept : value_(static_cast<std::uint64_t>(value)) {}
  template <std::floating_point T>
  FormatArg(T value) noexcept : value_(static_cast<double>(value)) {}
  FormatArg(const Json& value) noexcept : value_(&value) {}
  FormatArg(Json&& value) noexcept : value_(std::move(value)) {}
  FormatArg(const Json* value) noexcept {  // null: an absent object (a missing member)
    if (value) value_ = value;
  }
  template <Describable T>
    requires(!std::same_as<T, Json> && !std::convertible_to<const T&, std::string_view>)
  FormatArg(const T& object) noexcept
      : value_(Described{&object, [](const void* p) -> std::string {
                           return static_cast<const T*>(p)->description();
                         }}) {}

  struct Described {
    const void* object;
    std::string (*describe)(const void*);
  };
  using Value = std::variant<std::monostate, std::string_view, std::string, std::int64_t,
                             std::uint64_t, double, bool, const Json*, Json, Described>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats `format` with `args`. Supported: "%@" (an object's description), "%d" "%i" "%u"
// "%x" "%X" "%o" (with any of the length modifiers hh h l ll q j z t L, which only matter
// for how a negative value prints in hexadecimal or octal), "%f" "%F" "%e" "%E" "%g" "%G"
// "%a" "%A", "%s", "%c" "%C" (a code point, written as UTF-8) and "%%"; flags - + space 0 #
// ('\'' is accepted and ignored); widths and precisions, "*" taking them from an integer
// argument; positional forms "%2$@", "%*1$d". Widths and precisions are capped at 4096.
// Integers print in full whatever the length modifier says. A missing argument gives
// kFormatMissingArgument, one that does not fit the conversion kFormatMismatchedArgument;
// extra arguments are ignored; an unknown conversion ("%n", "%k") and a lone "%" at the
// end are copied as they stand. Never throws, never reads past `args`.
std::string formatString(std::string_view format, std::span<const FormatArg> args);

// formatString with the arguments written out: format("%@ (%ld)", message, code).
template <class... Args>
std::string format(std::string_view fmt, Args&&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatString(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(std::forward<Args>(args))...};
    return formatString(fmt, std::span<const FormatArg>(list, sizeof...(Args)));
  }
}

// The platform's description of a number: the shortest text that reads back as the same
// double, in "%.17g" style ("1", "3", "2.5", "0.1", "1e+20", "-0", "nan", "inf").
std::string describeNumber(double value);
std::string describeNumber(std::int64_t value);
std::string describeNumber(std::uint64_t value);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, std::uint64_t>)
std::string describeNumber(T value) {
  if constexpr (std::signed_integral<T>) return describeNumber(static_cast<std::int64_t>(value));
  else return describeNumber(static_cast<std::uint64_t>(value));
}

// What "%@" writes for a Json value: a text unchanged, a number by describeNumber (large
// integers exact), a boolean as "1" or "0", null as "<null>" (a present null member, unlike
// an absent one, which is "(null)"), objects and arrays as compact JSON text.
std::string describeJson(const Json& value);

}  // namespace platform
