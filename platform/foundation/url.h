#pragma once
// URLs as values: parsed once (the authority by libcurl's URL parser), then read by part.
// Any scheme is accepted ("https://", "myapp://action?x=1", "file:///tmp/a", "mailto:x@y").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One "name=value" piece of a query, percent-decoded. `value` is absent for a piece
// without "=" ("?flag").
struct QueryItem {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const QueryItem&) const = default;
};

// Which characters percentEncode leaves as they are (letters and digits always).
enum class UrlCharacters {
  queryComponent,  // a query name or value: only - . _ ~ besides; "&", "=", "+", "?" get encoded
  query,           // a whole query, as the platform's URLQueryAllowedCharacterSet
  path,            // a path, as the platform's URLPathAllowedCharacterSet
};

class Url {
 public:
  // Parses an absolute URL. Refused (nullopt, and a reason in `error` when given): no
  // scheme or a malformed one; characters a URL cannot hold as they stand (spaces,
  // controls, non-ASCII, " < > \ ^ ` { | }); a "%" not followed by two hexadecimal
  // digits; a second "#"; a bad host or port; http, https, ws, wss and ftp without a host.
  static std::optional<Url> parse(std::string_view text, std::string* error = nullptr);
  // "file://" and the percent-encoded absolute path; nullopt for a relative path.
  static std::optional<Url> fromFilePath(std::string_view absolutePath);

  // The text as parsed (or as built by withQueryItem).
  const std::string& absoluteString() const { return text_; }
  // In lower case ("https", "myapp").
  const std::string& scheme() const { return scheme_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // "" when the URL has none; an IPv6 address without its brackets.
  const std::string& host() const { return host_; }
  // Only a port written in the URL (no scheme defaults).
  std::optional<int> port() const { return port_; }
  // Percent-encoded, as written; "" when the URL has none ("myapp://action?x=1").
  const std::string& path() const { return path_; }
  // The path percent-decoded; nullopt when it does not decode to UTF-8 text.
  std::optional<std::string> decodedPath() const;
  // The text after "?" (percent-encoded, as written), "" when none; hasQuery() tells an
  // empty query ("https://a/?") from none.
  const std::string& query() const { return query_; }
  bool hasQuery() const { return hasQuery_; }
  const std::string& fragment() const { return fragment_; }
  bool hasFragment() const { return hasFragment_; }

  // The query split at "&" (empty pieces skipped), each name and value percent-decoded
  // (kept as written when not decodable). "+" stays "+".
  std::vector<QueryItem> queryItems() const;
  // The decoded value of the first item of that name, if any has one.
  std::optional<std::string> queryValue(std::string_view name) const;

  // A copy with "name=value" appended to the query (both encoded as query components),
  // before any fragment.
  Url withQueryItem(std::string_view name, std::string_view value) const;

  // The decoded path of a "file:" URL; nullopt for other schemes or undecodable paths.
  std::optional<std::string> filePath() const;

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  Url() = default;

  std::string text_;
  std::string scheme_, user_, password_, host_, path_, query_, fragment_;
  std::optional<int> port_;
  bool hasQuery_ = false, hasFragment_ = false;
};

// Removes percent-encoding: nullopt when a "%" is not followed by two hexadecimal digits
// or the result is not valid UTF-8 (as the platform's removingPercentEncoding). "+" stays.
std::optional<std::string> removePercentEncoding(std::string_view text);

// Percent-encodes (upper-case hexadecimal) every byte outside `allowed`; UTF-8 text goes
// byte by byte.
std::string percentEncode(std::string_view text, UrlCharacters allowed = UrlCharacters::queryComponent);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace platform
