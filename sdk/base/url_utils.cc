/*
 * Decodes percent escapes and splits a URL's query into a Json object. queryParameters runs
 * urlDecode on values only, after splitting, so an escaped "&" or "=" inside a value does not
 * break the piece apart.
 */
#include "sdk/base/url_utils.h"

#include "sdk/base/value_utils.h"

namespace sdk {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must lie inside the text: "%41" passes with 2 < 3, "%4" stops here.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the whole output because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

platform::Json queryParameters(std::string_view url) {
  platform::Json parameters = platform::Json::object();
  url = url.substr(0, url.find('#'));  // a "?" in the fragment starts no query
  std::size_t question = url.find('?');
  if (question == std::string_view::npos) return parameters;
  std::string_view query = url.substr(question + 1);
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      // A value that does not decode leaves an earlier value of the same name in place.
      if (std::optional<std::string> value = urlDecode(piece.substr(eq + 1)))
        parameters[std::string(piece.substr(0, eq))] = std::move(*value);
    }
    // Tested after the piece is handled, so the last one is not lost.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

}  // namespace sdk
