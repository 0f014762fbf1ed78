#pragma once
// Which redirects a client follows: at most kMaxRedirects in a row, to the same host, or
// to another host only over https; never from https down to http. A redirect is a
// server's way to move its clients, so one that would hand the request (its body and
// signature included) to an unknown host in the clear, or loop for ever, is refused.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"

namespace platform {

struct UrlResponse;

struct RedirectTarget {
  std::string url;     // absolute
  std::string scheme;  // lower case: "http" or "https"
  std::string host;    // lower case, an IPv6 address without brackets
};

class RedirectPolicy {
 public:
  static constexpr unsigned kMaxRedirects = 5;

  // The target of a redirect from `from` to `location` (absolute, or relative to `from`)
  // after `followed` redirects of the same request. nullopt with `refusal` set (a
  // URL-loading error that does not name the location): kHttpTooManyRedirects once
  // `followed` reached kMaxRedirects; kRedirectToNonExistentLocation for a location that
  // does not resolve to an http or https URL; kSecureConnectionRequired for a downgrade
  // from https to http or another host over http. Any thread.
  static std::optional<RedirectTarget> resolve(std::string_view from, std::string_view location, unsigned followed,
                                               Error* refusal);
  // The HTTP statuses whose Location is followed with the same method and body.
  static bool isFollowedStatus(long statusCode);
  // The Location of an answer with such a status; nullopt for any other answer.
  static std::optional<std::string> locationToFollow(const UrlResponse& response);
};

}  // namespace platform
