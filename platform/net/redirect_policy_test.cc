/*
 * Table-driven checks of which redirects may be followed, how a Location value resolves against
 * the URL that sent it, and which error code a refusal carries. Every case calls the policy
 * directly with plain strings, so no server or session is involved. The tests share no state and
 * can run in any order.
 */
#include "platform/net/redirect_policy.h"

#include <gtest/gtest.h>

#include "platform/net/url_session.h"

namespace platform {
namespace {

// Plain http is reached only from http on the same host, where letter case and port don't matter;
// https is reached on any host. "//host" takes the scheme of the sender, so the same form passes
// from https and is refused from http.
TEST(RedirectPolicyTest, SameHostAnyHttpsHostAndNoDowngrade) {
  // Zero can stand for "followed" because the url_error codes are all negative.
  constexpr std::int64_t kFollowed = 0;
  struct Case {
    const char* from;
    const char* location;
    std::int64_t refusal;  // kFollowed: followed
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:8480/sdk/init", "/sdk/init?x=1", kFollowed, "http://127.0.0.1:8480/sdk/init?x=1"},
      {"http://127.0.0.1:8480/sdk/init", "next", kFollowed, "http://127.0.0.1:8480/sdk/next"},
      {"http://game.example/a", "http://GAME.example:81/b", kFollowed, "http://GAME.example:81/b"},
      {"http://game.example/a", "https://game.example/a", kFollowed, "https://game.example/a"},
      {"http://game.example/a", "https://front.example/a", kFollowed, "https://front.example/a"},
      {"https://game.example/a", "https://front.example/a", kFollowed, "https://front.example/a"},
      {"https://game.example/a", "//front.example/b", kFollowed, "https://front.example/b"},
      {"http://game.example/a", "http://other.example/a", url_error::kSecureConnectionRequired, ""},
      {"http://game.example/a", "//other.example/a", url_error::kSecureConnectionRequired, ""},
      {"https://game.example/a", "http://game.example/a", url_error::kSecureConnectionRequired, ""},
      {"https://game.example/a", "http://other.example/a", url_error::kSecureConnectionRequired, ""},
      {"http://game.example/a", "ftp://game.example/a", url_error::kRedirectToNonExistentLocation, ""},
      {"http://game.example/a", "file:///etc/passwd", url_error::kRedirectToNonExistentLocation, ""},
      {"http://game.example/a", "", url_error::kRedirectToNonExistentLocation, ""},
      {"http://game.example/a", "http://", url_error::kRedirectToNonExistentLocation, ""},
  };
  for (const Case& c : cases) {
    Error refusal;
    // A count of 0 keeps the redirect limit out of these cases.
    std::optional<RedirectTarget> target = RedirectPolicy::resolve(c.from, c.location, 0, &refusal);
    if (c.refusal == kFollowed) {
      // Stops the test here on failure, since the next line dereferences target.
      ASSERT_TRUE(target) << c.from << " -> " << c.location << ": " << refusal.description;
      EXPECT_EQ(target->url, c.url);
    } else {
      EXPECT_FALSE(target) << c.from << " -> " << c.location;
      EXPECT_EQ(refusal.domain, url_error::kDomain);
      EXPECT_EQ(refusal.code, c.refusal) << c.from << " -> " << c.location;
    }
  }
}

TEST(RedirectPolicyTest, TheSixthRedirectInARowIsRefused) {
  // The count is of redirects already followed, so 0 to kMaxRedirects - 1 pass and kMaxRedirects
  // is refused.
  for (unsigned followed = 0; followed < RedirectPolicy::kMaxRedirects; ++followed)
    EXPECT_TRUE(RedirectPolicy::resolve("http://h/a", "/a", followed, nullptr)) << followed;
  Error refusal;
  EXPECT_FALSE(RedirectPolicy::resolve("http://h/a", "/a", RedirectPolicy::kMaxRedirects, &refusal));
  EXPECT_EQ(refusal.code, url_error::kHttpTooManyRedirects);
}

TEST(RedirectPolicyTest, FollowedStatuses) {
  for (long status : {301, 302, 307, 308}) EXPECT_TRUE(RedirectPolicy::isFollowedStatus(status)) << status;
  // 303, 305 and 399 show that being a 3xx status is not enough.
  for (long status : {200, 300, 303, 304, 305, 399, 404}) EXPECT_FALSE(RedirectPolicy::isFollowedStatus(status)) << status;
}

}  // namespace
}  // namespace platform
