#pragma once
// Indented, bounded descriptions of dictionaries, arrays, errors and server answers for
// log messages (request parameters, responses, failures). Every text it adds around the
// values (the nil text, counts, labels, the ellipsis) is a string-table text of the
// current environment's logger; with no texts loaded those parts are empty.
//
// A JSON null at the top level is an absent value (the nil text); inside a dictionary or
// an array it is a present null and prints as the platform describes it ("<null>").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/foundation/string_format.h"

namespace platform {
class Url;
}

namespace sdk {

struct LogTexts;

namespace LogPrettyPrinter {

// Nesting limits of describe(): dictionaries 7 levels deep, arrays 5.
inline constexpr int kDictionaryDepth = 7;
inline constexpr int kArrayDepth = 5;
// Scalars whose description is longer than this many characters are cut.
inline constexpr std::size_t kScalarLimit = 200;
// Response texts longer than this many characters are cut.
inline constexpr std::size_t kResponseTextLimit = 500;

// A point in time (seconds since 1970), described with the string-table date format.
struct Date {
  double secondsSince1970 = 0;
};

// Absent (null) -> the nil text; dictionary -> describeDictionary(value, 0, 7); array ->
// describeArray(value, 0, 5); text -> itself; anything else -> its description.
std::string describe(const platform::Json& value);
std::string describe(const platform::Error& error);

// "{}" when empty; "{<count text>}" when depth <= 0; otherwise one line per member,
// "<indent><key>: <value>", keys in ascending order, indented 2 spaces per level.
std::string describeDictionary(const platform::Json& dictionary, int level, int depth);
// "[]" when empty; "[<count text>]" when depth <= 0; "[a, b, c]" for at most three
// scalars; otherwise one line per element, "<indent>[i]: <value>".
std::string describeArray(const platform::Json& array, int level, int depth);
// Dictionaries and arrays nest (one level deeper, one less depth); anything else is a
// scalar.
std::string describeValue(const platform::Json& value, int level, int depth);
// Texts in double quotes; numbers as numbers; any other description cut after 200
// characters with the ellipsis text.
std::string describeScalar(const platform::Json& value);
// The date with the string-table date format, in the device's time zone, in quotes.
std::string describeScalar(Date date);
// The URL's absolute text, in quotes.
std::string describeScalar(const platform::Url& url);
// The string-table data format filled with the byte count.
std::string describeScalar(std::span<const std::uint8_t> data);
inline std::string describeScalar(const std::vector<std::uint8_t>& data) {
  return describeScalar(std::span<const std::uint8_t>(data));
}
// Any other object: its description, cut after 200 characters with the ellipsis text.
std::string describeScalarDescription(std::string description);
template <platform::Describable T>
  requires(!std::convertible_to<const T&, const platform::Json&>)
std::string describeScalar(const T& object) {
  return describeScalarDescription(object.description());
}

// A non-empty dictionary -> describeDictionary(dictionary, 0, 7); otherwise the
// string-table "empty" text.
std::string describeParameters(const platform::Json& dictionary);

// A decoded answer: absent -> the nil text, otherwise describe().
std::string describeResponse(const platform::Json& value);
// An answer body: parsed JSON is described; UTF-8 text is shown under a label (cut
// after 500 characters, with its length in the label); anything else gives the byte count.
std::string describeResponse(std::span<const std::uint8_t> body);
inline std::string describeResponse(const std::vector<std::uint8_t>& body) {
  return describeResponse(std::span<const std::uint8_t>(body));
}
// Absent body -> the nil text.
std::string describeResponse(const std::optional<std::vector<std::uint8_t>>& body);

// Code and description lines, then the user info (when not empty) as a dictionary.
// Absent -> the string-table "no error" text.
std::string describeError(const platform::Error* error);
inline std::string describeError(const platform::Error& error) { return describeError(&error); }

}  // namespace LogPrettyPrinter
}  // namespace sdk
