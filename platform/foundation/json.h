#pragma once
// The one JSON value type (member order kept) and the one strict parser.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

using Json = nlohmann::ordered_json;

// Nesting deeper than this (arrays and objects together) is refused as unreadable: the
// code that walks a value recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses bytes as the platform's JSON reader does without options: the top level must be
// an object or an array, surrounding white space is allowed, and anything else after the
// value (a NUL byte included) is an error, as is nesting deeper than kMaxJsonDepth. Takes
// time linear in the input (objects with many members included). Never throws; nullopt
// on any error. When `error` is given it receives a short reason.
std::optional<Json> parseJson(std::string_view bytes, std::string* error = nullptr);
inline std::optional<Json> parseJson(std::span<const std::uint8_t> bytes, std::string* error = nullptr) {
  return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

// Compact JSON text; invalid UTF-8 in texts is replaced, never thrown.
std::string toJsonText(const Json& value);
// Indented JSON text (two spaces per level, as the platform's pretty-printed writer).
std::string toPrettyJsonText(const Json& value);

// The same indented text for a value the platform's writer would refuse to write rather
// than mend: nullopt when a text is not valid UTF-8, a number is not finite or a value is
// binary. With `overrides` (an object, as `object` then must be) the text is that of
// `object` with the members of `overrides` put in, as operator[] would: a member of the
// same key is replaced where it stands, the others follow in their order; neither object
// is copied.
std::optional<std::string> toStrictPrettyJsonText(const Json& object, const Json* overrides = nullptr);

}  // namespace platform
