/*
 * Looks up response headers by name and builds the errors of the URL-loading domain. An error gets
 * its text from a fixed table keyed by code, while the URL and detail are escaped before they go
 * into its userInfo. Nothing here keeps mutable state.
 */
#include "platform/net/url_session.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// The size check must come first: std::equal reads as many characters from b as a holds.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char above 0x7F can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// userInfo must stay printable JSON whatever bytes a caller put in a URL.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Read as unsigned, a byte such as 0xC3 stays 195, so its shift below gives an index from 0 to
  // 15.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // A newline (0x0A) becomes "%0A". A '%' already in the text passes unchanged, so the result
      // is for reading, not for decoding back.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

// Returns a copy. A header present with an empty value gives an empty string, not nullopt.
std::optional<std::string> UrlResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

namespace url_error {

std::string describe(std::int64_t code) {
  struct Entry {
    std::int64_t code;
    const char* text;
  };
  static constexpr Entry kTexts[] = {
      {kCancelled, "The request was cancelled."},
      {kBadUrl, "The URL is not valid."},
      {kTimedOut, "The request timed out."},
      {kUnsupportedUrl, "The URL's scheme is not supported."},
      {kCannotFindHost, "No server with the given host name could be found."},
      {kCannotConnectToHost, "Could not connect to the server."},
      {kNetworkConnectionLost, "The network connection was lost."},
      {kHttpTooManyRedirects, "The server redirected too many times."},
      {kResourceUnavailable, "The resource is not available."},
      {kNotConnectedToInternet, "The device is not connected to the internet."},
      {kRedirectToNonExistentLocation, "The server redirected to a location that cannot be loaded."},
      {kBadServerResponse, "The server sent a bad response."},
      {kCannotParseResponse, "The server's response could not be parsed."},
      {kSecureConnectionRequired, "The server redirected to a location that needs a secure connection."},
      {kDataLengthExceedsMaximum, "The resource is larger than the maximum size allowed."},
      {kSecureConnectionFailed, "A secure (TLS) connection to the server could not be made."},
      {kServerCertificateUntrusted, "The server's certificate is not trusted."},
  };
  for (const auto& entry : kTexts)
    if (entry.code == code) return entry.text;
  // kUnknown has no entry in the table, so it ends here as unlisted codes do.
  return "An unknown network error occurred.";
}

Error make(std::int64_t code, std::string_view failingUrl, std::string_view detail) {
  Json info = Json::object();
  // An empty URL or detail leaves its key out, so readers must allow for a missing key.
  if (!failingUrl.empty()) info[kFailingUrlKey] = printable(failingUrl);
  if (!detail.empty()) info["detail"] = printable(detail);
  return Error::make(kDomain, code, describe(code), std::move(info));
}

}  // namespace url_error
}  // namespace platform
