/*
 * Splits URL text into its parts, and converts between raw and percent-encoded text. Parsing
 * checks the scheme and the characters first, cuts out path, query and fragment by hand, and
 * leaves only a non-empty authority to libcurl. The parts keep their escapes, except user and
 * password; the accessors decode on request. A parsed Url holds both its whole text and the
 * separate parts, so code that changes one must change the other, as adding a query item does.
 */
#include "platform/foundation/url.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <memory>

namespace platform {
namespace {

constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for anything but a hexadecimal digit, which callers test before combining two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Schemes whose URLs name a network host, so an empty host is an error.
bool needsHost(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

using AllowedTable = std::array<bool, 256>;

// Letters and digits are allowed in each table; `extra` adds the punctuation. Indexing goes
// through unsigned char because a plain char may be negative for bytes from 0x80 up.
constexpr AllowedTable makeTable(std::string_view extra) {
  AllowedTable t{};
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] = isAlpha(ch) || isDigit(ch);
  }
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

// Leaves out '&', '=', '+' and '#', so an encoded name or value cannot end its item or the query.
// '%' is in none of the three tables: encoding "%20" again gives "%2520".
constexpr AllowedTable kQueryComponent = makeTable("-._~");
constexpr AllowedTable kQuery = makeTable("!$&'()*+,-./:;=?@_~");
constexpr AllowedTable kPath = makeTable("!$&'()*+,-./:=@_~");

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// libcurl allocates the returned text, so it is copied and released with curl_free. A part that is
// absent and a part that cannot be read both give nullopt.
std::optional<std::string> curlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Returns false so that a bool check can report and leave in one statement. Callers returning an
// optional ignore the result and return nullopt themselves. `error` may be null.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Characters a URL may hold as they stand, '%' escapes well-formed, at most one '#'.
bool checkCharacters(std::string_view text, std::string* error) {
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return fail(error, "URL holds a space, control or non-ASCII character");
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return fail(error, std::string("URL holds the character '") + static_cast<char>(c) + "'");
      case '%':
        // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 reaches the
        // size 3, so it is refused before text[i + 2] is read.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
          return fail(error, "URL holds a '%' that is not followed by two hexadecimal digits");
        break;
      case '#':
        // With at most one '#' in an accepted text, the first one found is where the fragment
        // starts; withQueryItem relies on this.
        if (fragment) return fail(error, "URL holds a second '#'");
        fragment = true;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace

// Accepts only shortest-form UTF-8 of code points up to U+10FFFF, without surrogates. Empty text
// is valid.
bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t cp;
    // The lead byte gives the sequence length and the top bits of the code point. C0 and C1 could
    // only start overlong forms, and F5 and up would pass U+10FFFF, so they are refused here.
    if (c >= 0xC2 && c <= 0xDF) length = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, cp = c & 0x07;
    else return false;
    // Keeps the loop below from reading past the end when the last sequence is cut short.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Some bad values have acceptable lead bytes, so the finished code point is checked too. ED A0
    // 80 gives 0xD800, a surrogate, and E0 80 80 gives 0, which is overlong for three bytes.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Decodes each escape to one byte: "%41" is 4 * 16 + 1 = 65, 'A'. A '+' stays a '+'. A broken
// escape makes the whole result nullopt.
std::optional<std::string> removePercentEncoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked only once all is decoded, because one character may span several escapes, as "%D0%96"
  // does.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// Works byte by byte, so a non-ASCII character becomes one escape per UTF-8 byte: C3 A9 gives
// "%C3%A9".
std::string percentEncode(std::string_view text, UrlCharacters allowed) {
  const AllowedTable& table = allowed == UrlCharacters::query ? kQuery
                              : allowed == UrlCharacters::path ? kPath
                                                               : kQueryComponent;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (table[c]) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::optional<Url> Url::parse(std::string_view text, std::string* error) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
    fail(error, "URL has no scheme");
    return std::nullopt;
  }
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      fail(error, "URL scheme holds a character other than letters, digits, '+', '-' and '.'");
      return std::nullopt;
    }
  }
  // Must come before the libcurl step: it rules out NUL bytes, so c_str() there hands over the
  // entire text.
  if (!checkCharacters(text, error)) return std::nullopt;

  Url url;
  url.text_ = std::string(text);
  url.scheme_.reserve(colon);
  // The scheme is lowered so that later comparisons with "https" or "file" work for "HTTPS" too;
  // text_ keeps the spelling given.
  for (char c : text.substr(0, colon)) url.scheme_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;

  std::string_view rest = text.substr(colon + 1);
  std::string_view authority;
  bool hasAuthority = rest.substr(0, 2) == "//";
  if (hasAuthority) {
    std::size_t end = rest.find_first_of("/?#", 2);
    authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    rest = rest.substr(2 + authority.size());
  }
  // Cutting at whichever of '?' and '#' comes first leaves a '?' after the '#' in the fragment.
  // For "/p?q#f" the tail is "?q#f", the hash is at 2 and the query is the one character between.
  std::size_t pathEnd = rest.find_first_of("?#");
  url.path_ = std::string(rest.substr(0, pathEnd));
  if (pathEnd != std::string_view::npos) {
    std::string_view tail = rest.substr(pathEnd);
    std::size_t hash = tail.find('#');
    if (tail[0] == '?') {
      // Records that a '?' was there even when nothing follows it, which an empty query_ alone
      // cannot show.
      url.hasQuery_ = true;
      url.query_ = std::string(tail.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    }
    if (hash != std::string_view::npos) {
      url.hasFragment_ = true;
      url.fragment_ = std::string(tail.substr(hash + 1));
    }
  }

  if (needsHost(url.scheme_) && authority.empty()) {
    fail(error, "URL of scheme '" + url.scheme_ + "' has no host");
    return std::nullopt;
  }
  if (!authority.empty()) {
    // The authority (user, password, host, port) is libcurl's to read and check.
    CurlUrl handle(curl_url());
    if (!handle) {
      fail(error, "out of memory");
      return std::nullopt;
    }
    std::string whole(text);
    // The flags let libcurl accept schemes it does not support itself and leave dot segments in
    // the path alone.
    CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, whole.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (rc != CURLUE_OK) {
      fail(error, std::string("URL not valid: ") + curl_url_strerror(rc));
      return std::nullopt;
    }
    url.host_ = curlPart(handle.get(), CURLUPART_HOST).value_or("");
    // An IPv6 host comes back in brackets; host_ holds it without them, "[::1]" as "::1".
    if (url.host_.size() >= 2 && url.host_.front() == '[' && url.host_.back() == ']')
      url.host_ = url.host_.substr(1, url.host_.size() - 2);
    url.user_ = curlPart(handle.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
    url.password_ = curlPart(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
    // No default-port flag is passed, so port_ is set only when the URL itself names a port.
    if (auto port = curlPart(handle.get(), CURLUPART_PORT)) {
      int value = 0;
      auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
      if (ec == std::errc() && end == port->data() + port->size()) url.port_ = value;
    }
  }
  return url;
}

std::optional<Url> Url::fromFilePath(std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') return std::nullopt;
  return parse("file://" + percentEncode(absolutePath, UrlCharacters::path));
}

std::optional<std::string> Url::decodedPath() const { return removePercentEncoding(path_); }

std::optional<std::string> Url::filePath() const {
  if (scheme_ != "file") return std::nullopt;
  return decodedPath();
}

std::vector<QueryItem> Url::queryItems() const {
  std::vector<QueryItem> items;
  std::string_view q = query_;
  // A piece that does not decode to valid UTF-8 is kept as written instead of being dropped.
  auto decode = [](std::string_view s) { return removePercentEncoding(s).value_or(std::string(s)); };
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c". "a=" has an empty value, while "a"
    // has none; queryValue tells the two apart.
    std::size_t eq = piece.find('=');
    QueryItem item;
    item.name = decode(piece.substr(0, eq));
    if (eq != std::string_view::npos) item.value = decode(piece.substr(eq + 1));
    items.push_back(std::move(item));
  }
  return items;
}

// Gives the first item of that name that has a value, so "a&a=1" gives "1" for "a". The name is
// compared in decoded form.
std::optional<std::string> Url::queryValue(std::string_view name) const {
  for (auto& item : queryItems())
    if (item.name == name && item.value) return item.value;
  return std::nullopt;
}

Url Url::withQueryItem(std::string_view name, std::string_view value) const {
  Url out = *this;
  std::string piece = percentEncode(name) + "=" + percentEncode(value);
  if (!out.query_.empty()) out.query_ += '&';
  out.query_ += piece;
  out.hasQuery_ = true;
  // Only the query changes, and only by characters that need no checking.
  std::size_t cut = text_.find('#');
  std::string base = text_.substr(0, cut);
  // The separator depends on what is there: "/p" gets "?k=v", "/p?" gets just "k=v", and "/p?a=1"
  // gets "&k=v". The new item goes before any fragment, which is put back after it.
  if (hasQuery_) {
    if (!query_.empty()) base += '&';
  } else {
    base += '?';
  }
  base += piece;
  if (cut != std::string::npos) base += text_.substr(cut);
  out.text_ = std::move(base);
  return out;
}

}  // namespace platform
