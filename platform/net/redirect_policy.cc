/*
 * Decides whether a redirect may be followed and gives its absolute target. resolve checks the
 * redirect count first, then has libcurl parse the origin and resolve the location against it, and
 * last compares schemes and hosts. Both URLs go through the same parser and lowercasing, so the
 * comparisons are plain string equality.
 */
#include "platform/net/redirect_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/net/url_session.h"

namespace platform {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Copies the text into a string because libcurl allocates it and it must be released with
// curl_free.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lowercase(std::string text) {
  // Taken as unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Parts {
  std::string url, scheme, host;
};

// `location` resolved against `base` (when given) by libcurl's URL parser.
std::optional<Parts> parse(std::string_view location, const std::string* base) {
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  if (base && curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string text(location);
  // The text is passed on as a C string, which would end at an embedded NUL and resolve something
  // shorter than what was received.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> url = part(handle.get(), CURLUPART_URL);
  std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
  if (!url || !scheme || !host || host->empty()) return std::nullopt;
  std::string name = *host;
  // An IPv6 host comes back in brackets: [::1] becomes ::1.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return Parts{*url, lowercase(*scheme), lowercase(name)};
}

}  // namespace

bool RedirectPolicy::isFollowedStatus(long statusCode) {
  // 303 is left out because it asks for a GET, not the same method and body.
  return statusCode == 301 || statusCode == 302 || statusCode == 307 || statusCode == 308;
}

std::optional<std::string> RedirectPolicy::locationToFollow(const UrlResponse& response) {
  if (!isFollowedStatus(response.statusCode)) return std::nullopt;
  return response.header("Location");
}

std::optional<RedirectTarget> RedirectPolicy::resolve(std::string_view from, std::string_view location,
                                                      unsigned followed, Error* refusal) {
  auto refuse = [&](std::int64_t code) -> std::optional<RedirectTarget> {
    // Without the location: its query may carry what the log must not show.
    if (refusal) *refusal = url_error::make(code);
    return std::nullopt;
  };
  // Counts redirects already followed: 4 still allows a fifth, 5 is refused.
  if (followed >= kMaxRedirects) return refuse(url_error::kHttpTooManyRedirects);
  const std::string fromText(from);
  std::optional<Parts> origin = parse(fromText, nullptr);
  std::optional<Parts> target = origin ? parse(location, &origin->url) : std::nullopt;
  // A target exists only if the origin parsed, so origin can be dereferenced below.
  if (!target || (target->scheme != "http" && target->scheme != "https"))
    return refuse(url_error::kRedirectToNonExistentLocation);
  const bool secure = target->scheme == "https";
  const bool downgrade = origin->scheme == "https" && !secure;
  const bool sameHost = origin->host == target->host;
  if (downgrade || (!sameHost && !secure)) return refuse(url_error::kSecureConnectionRequired);
  return RedirectTarget{target->url, target->scheme, target->host};
}

}  // namespace platform
