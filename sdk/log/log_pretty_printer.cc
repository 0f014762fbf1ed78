/*
 * Turns JSON values, errors, dates, URLs and byte bodies into readable log text. The public
 * functions at the end fetch the current log texts and pass them to the helpers above, which take
 * all configurable wording from there. For nested JSON, valueText, dictionaryText and arrayText
 * call one another: `level` grows with each step inwards and sets the indentation, while `depth`
 * shrinks and ends the recursion, a container at depth 0 being shown only as its count.
 */
#include "sdk/log/log_pretty_printer.h"

#include <algorithm>
#include <string_view>

#include "platform/foundation/date_format.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url.h"
#include "sdk/log/log_texts.h"
#include "sdk/log/utf16_text.h"

namespace sdk::LogPrettyPrinter {
namespace {

using platform::Json;

void appendIndent(std::string& out, int level) {
  // Two spaces per level. The test also keeps a negative level from becoming a huge size in the
  // cast.
  if (level > 0) out.append(static_cast<std::size_t>(level) * 2, ' ');
}

std::string countText(const LogTexts& texts, std::size_t count) {
  return platform::format(texts.prettyCountFormat, static_cast<std::uint64_t>(count));
}

// Nothing is escaped: quotes and line breaks inside the text come out as they are.
std::string quotedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// A description longer than the scalar limit keeps its first 200 characters and gets the
// ellipsis text.
std::string cutDescription(const LogTexts& texts, std::string description) {
  // The limit is measured in UTF-16 units rather than bytes, and the ellipsis text comes on top of
  // it.
  if (utf16Length(description) <= kScalarLimit) return description;
  std::string out(utf16Prefix(description, kScalarLimit));
  out += texts.prettyEllipsisText;
  return out;
}

// Strings and numbers are shown whole, however long. Everything else is cut, including a container
// that reaches this directly through describeScalar().
std::string scalarText(const LogTexts& texts, const Json& value) {
  if (value.is_string()) return quotedText(value.get_ref<const std::string&>());
  if (value.is_number()) return platform::describeJson(value);
  return cutDescription(texts, platform::describeJson(value));
}

std::string dictionaryText(const LogTexts& texts, const Json& dictionary, int level, int depth);
std::string arrayText(const LogTexts& texts, const Json& array, int level, int depth);

std::string valueText(const LogTexts& texts, const Json& value, int level, int depth) {
  if (value.is_object()) return dictionaryText(texts, value, level, depth);
  if (value.is_array()) return arrayText(texts, value, level, depth);
  return scalarText(texts, value);
}

// `level` is the indentation of the closing brace; entries sit one level deeper. Emptiness is
// tested before depth, so an empty dictionary reads "{}" even at depth 0. With depth 1, {"a":
// {"b": 1}} opens the outer dictionary and shows the inner one as a count of 1.
std::string dictionaryText(const LogTexts& texts, const Json& dictionary, int level, int depth) {
  if (!dictionary.is_object() || dictionary.empty()) return "{}";
  if (depth <= 0) return "{" + countText(texts, dictionary.size()) + "}";
  std::vector<const std::string*> keys;
  keys.reserve(dictionary.size());
  for (auto it = dictionary.begin(); it != dictionary.end(); ++it) keys.push_back(&it.key());
  // Sorting makes the output independent of the order in which the dictionary yields its keys. The
  // comparison is by bytes, so "B" comes before "a".
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::string out = "{\n";
  for (const std::string* key : keys) {
    appendIndent(out, level + 1);
    out += *key;
    out += ": ";
    out += valueText(texts, dictionary.at(*key), level + 1, depth - 1);
    out += '\n';
  }
  appendIndent(out, level);
  out += '}';
  return out;
}

bool isContainer(const Json& value) { return value.is_object() || value.is_array(); }

std::string arrayText(const LogTexts& texts, const Json& array, int level, int depth) {
  if (!array.is_array() || array.empty()) return "[]";
  if (depth <= 0) return "[" + countText(texts, array.size()) + "]";
  // Up to three plain values share one line, as in [1, 2, 3]. A fourth value or a nested container
  // switches to one indexed line per element.
  if (array.size() <= 3 && std::none_of(array.begin(), array.end(), isContainer)) {
    std::string out = "[";
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i) out += ", ";
      out += scalarText(texts, array[i]);
    }
    out += ']';
    return out;
  }
  std::string out = "[\n";
  // At level 0 and depth 2, [[1, 2]] gives "[", then "  [0]: [1, 2]", then "]" on separate lines;
  // at depth 1 the inner array would be a count.
  for (std::size_t i = 0; i < array.size(); ++i) {
    appendIndent(out, level + 1);
    out += '[';
    out += std::to_string(i);
    out += "]: ";
    out += valueText(texts, array[i], level + 1, depth - 1);
    out += '\n';
  }
  appendIndent(out, level);
  out += ']';
  return out;
}

std::string describeText(const LogTexts& texts, const Json& value) {
  if (value.is_null()) return texts.prettyNilText;
  if (value.is_object()) return dictionaryText(texts, value, 0, kDictionaryDepth);
  if (value.is_array()) return arrayText(texts, value, 0, kArrayDepth);
  // A string on its own is returned without quotes, unlike one inside a container, which goes
  // through scalarText.
  if (value.is_string()) return value.get<std::string>();
  return platform::describeJson(value);
}

std::string errorText(const LogTexts& texts, const platform::Error* error) {
  if (!error) return texts.prettyNoErrorText;
  std::string out = platform::format("%@ %ld\n", texts.prettyErrorCodeLabel, error->code);
  out += platform::format("%@ %@\n", texts.prettyErrorDescriptionLabel, error->description);
  const Json& info = error->userInfo;
  // User info that is null or empty is left out together with its label. Otherwise the text ends
  // with the closing brace and no line break.
  if (!info.is_null() && !info.empty()) {
    out += texts.prettyErrorUserInfoLabel;
    out += '\n';
    out += dictionaryText(texts, info, 0, kDictionaryDepth);
  }
  return out;
}

}  // namespace

std::string describe(const Json& value) { return describeText(*currentLogTexts(), value); }

std::string describe(const platform::Error& error) { return errorText(*currentLogTexts(), &error); }

std::string describeDictionary(const Json& dictionary, int level, int depth) {
  return dictionaryText(*currentLogTexts(), dictionary, level, depth);
}

std::string describeArray(const Json& array, int level, int depth) {
  return arrayText(*currentLogTexts(), array, level, depth);
}

std::string describeValue(const Json& value, int level, int depth) {
  return valueText(*currentLogTexts(), value, level, depth);
}

std::string describeScalar(const Json& value) { return scalarText(*currentLogTexts(), value); }

std::string describeScalar(Date date) {
  auto texts = currentLogTexts();
  platform::DateFormatter formatter(texts->prettyDateFormat);
  return quotedText(formatter.format(date.secondsSince1970));
}

std::string describeScalar(const platform::Url& url) { return quotedText(url.absoluteString()); }

// Only the number of bytes is shown, not their content.
std::string describeScalar(std::span<const std::uint8_t> data) {
  return platform::format(currentLogTexts()->prettyDataFormat, static_cast<std::uint64_t>(data.size()));
}

std::string describeScalarDescription(std::string description) {
  return cutDescription(*currentLogTexts(), std::move(description));
}

std::string describeParameters(const Json& dictionary) {
  auto texts = currentLogTexts();
  // Null, a value that is not an object and an empty object all give the empty text here, where
  // dictionaryText would give "{}".
  if (dictionary.is_object() && !dictionary.empty())
    return dictionaryText(*texts, dictionary, 0, kDictionaryDepth);
  return texts->prettyEmptyText;
}

std::string describeResponse(const Json& value) { return describeText(*currentLogTexts(), value); }

// Tries the most readable form first: parsed JSON, then UTF-8 text, then a bare byte count. The
// UTF-8 check comes before the text is measured or cut, so binary data never reaches the log as
// text.
std::string describeResponse(std::span<const std::uint8_t> body) {
  auto texts = currentLogTexts();
  if (auto parsed = platform::parseJson(body)) return describeText(*texts, *parsed);
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!isWellFormedUtf8(text))
    return platform::format(texts->prettyResponseBinaryFormat, static_cast<std::uint64_t>(body.size()));
  std::size_t length = utf16Length(text);
  if (length <= kResponseTextLimit) {
    std::string out = texts->prettyResponseTextLabel;
    out += '\n';
    out += text;
    return out;
  }
  // A cut text is headed by its full length in UTF-16 units, so the reader can tell how much is
  // left out.
  std::string out = platform::format(texts->prettyResponseLengthFormat, static_cast<std::uint64_t>(length));
  out += '\n';
  out += utf16Prefix(text, kResponseTextLimit);
  out += texts->prettyEllipsisText;
  return out;
}

std::string describeResponse(const std::optional<std::vector<std::uint8_t>>& body) {
  // An absent body gives the nil text, while a present but empty one goes on to the byte overload.
  if (!body) return currentLogTexts()->prettyNilText;
  return describeResponse(std::span<const std::uint8_t>(*body));
}

// Null is allowed and gives the no-error text.
std::string describeError(const platform::Error* error) { return errorText(*currentLogTexts(), error); }

}  // namespace sdk::LogPrettyPrinter
