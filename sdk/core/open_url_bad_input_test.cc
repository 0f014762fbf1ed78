// Addresses of every kind reaching the core's URL paths: links the web pages and the
// server hand to openLink, and URLs the system hands to handleOpenUrl and handleLaunch.
// Only the SDK's own scheme reaches the script bridge; the application is asked to open
// only what parses as a URL, and it hands only web and mail addresses to the desktop;
// nothing with a space, a control character or a NUL gets through; nothing crashes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "sdk/core/core_test_fixture.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/log/logger.h"

namespace sdk {
namespace {

using platform::Json;

// Runs on the default fixture, so the bridge, the reporter and the services are recorders, and the
// tests read their outcome from recorded calls and from the application's list of opened URLs.
class OpenUrlBadInputTest : public testing::CoreFixture {
 protected:
  // The application code from the string table is the SDK's own scheme, so `rest` has to bring the
  // "://" itself.
  std::string own(const std::string& rest) { return strings().appCode() + rest; }
  // 150,025 characters: 22 of scheme and host, 100,000 of path, 3 for "?q=" and 50,000 of query.
  // The run of b's is what the launch test later looks for in the log.
  static std::string longHttps() { return "https://pages.example/" + std::string(100000, 'a') + "?q=" + std::string(50000, 'b'); }
};

// The single place a link may end up; the loop below also checks that the other place saw nothing.
enum class Goes { nowhere, bridge, application };

struct LinkCase {
  const char* label;
  std::string text;
  Goes goes;
  // Needed only where decoding changes the link; the other application cases must arrive character
  // for character.
  std::string opened = {};    // what the application is asked to open ("" = the text)
  bool desktop = false;       // whether the application would hand it to the desktop
};

TEST_F(OpenUrlBadInputTest, LinksOfEverySchemeGoOnlyWhereTheyBelong) {
  // The encoded rows pin down that a link is percent-decoded once, before it is judged: "%00"
  // becomes a NUL and is refused, while "%2500" becomes the harmless text "%00" and is opened. The
  // NUL row passes its length, 28 = 22 + "a" + NUL + "evil", because a string built from a bare
  // literal would end at the NUL.
  const std::vector<LinkCase> cases = {
      {"empty", "", Goes::nowhere},
      {"spaces", "   ", Goes::nowhere},
      {"file", "file:///etc/passwd", Goes::application, "", false},
      {"javascript", "javascript:alert(document.cookie)", Goes::application, "", false},
      {"javascript encoded", "javascript%3Aalert(1)", Goes::application, "javascript:alert(1)", false},
      {"data with markup", "data:text/html,<script>alert(1)</script>", Goes::nowhere},
      {"data", "data:text/plain;base64,SGVsbG8=", Goes::application, "", false},
      {"custom scheme", "otherapp://do?x=1", Goes::application, "", false},
      {"own scheme", own("://closePage?x=1"), Goes::bridge},
      {"own scheme encoded", platform::percentEncode(own("://closePage")), Goes::bridge},
      {"web", "https://pages.example/a?b=c#d", Goes::application, "", true},
      {"web in capitals", "HTTPS://PAGES.EXAMPLE/A", Goes::application, "", true},
      {"very long", longHttps(), Goes::application, "", true},
      {"space inside", "https://pages.example/a b", Goes::nowhere},
      {"leading space", " https://pages.example/", Goes::nowhere},
      {"encoded space", "https%3A%2F%2Fpages.example%2Fa%20b", Goes::nowhere},
      {"NUL inside", std::string("https://pages.example/a\0evil", 28), Goes::nowhere},
      {"encoded NUL", "https://pages.example/a%00evil", Goes::nowhere},
      {"doubly encoded NUL", "https://pages.example/a%2500evil", Goes::application, "https://pages.example/a%00evil", true},
      {"newline", "https://pages.example/\nSet-Cookie:x", Goes::nowhere},
      {"bad encoding", "https://pages.example/%zz", Goes::nowhere},
      {"not UTF-8", "https://pages.example/\xFF\xFE", Goes::nowhere},
      {"no scheme", "//pages.example/a", Goes::nowhere},
      {"scheme only", "https:", Goes::nowhere},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one fixture and its records only grow, so each case is measured as the
    // difference from these two counts.
    const std::size_t bridgeBefore = bridge().recorder.calls().size();
    const std::size_t openedBefore = app.openedUrls().size();
    core().openLink(c.text);
    settle();
    const std::size_t bridged = bridge().recorder.calls().size() - bridgeBefore;
    const std::vector<std::string> opened(app.openedUrls().begin() + static_cast<std::ptrdiff_t>(openedBefore),
                                          app.openedUrls().end());
    switch (c.goes) {
      case Goes::nowhere:
        EXPECT_EQ(bridged, 0u);
        // The message after << is evaluated only when the expectation fails, so front() is not
        // called on an empty list. It is cut to 80 characters because one of the links is very
        // long.
        EXPECT_TRUE(opened.empty()) << opened.front().substr(0, 80);
        break;
      case Goes::bridge:
        EXPECT_EQ(bridged, 1u);
        EXPECT_TRUE(opened.empty());
        break;
      case Goes::application:
        EXPECT_EQ(bridged, 0u);
        // ASSERT rather than EXPECT, since opened[0] is read next; a failure here ends the whole
        // test, including the remaining cases.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.opened.empty() ? c.text : c.opened);
        // Being asked to open a URL and handing it to the desktop are separate steps: a "file"
        // link reaches the application, yet canOpenUrl must be false for it.
        EXPECT_EQ(app.canOpenUrl(opened[0]), c.desktop) << "only web and mail addresses leave the app";
        break;
    }
  }
}

TEST_F(OpenUrlBadInputTest, UrlsFromTheSystemThatDoNotParseAreRefusedAndNotForwarded) {
  struct Case {
    const char* label;
    std::string url;
    // Whether the event reporter gets to see the URL, which depends on its parsing and not on its
    // scheme.
    bool forwarded;
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"NUL inside", std::string("fb123://authorize\0x", 19), false},
      {"space", "fb123://authorize?a=b c", false},
      {"control", "fb123://authorize\r\n", false},
      {"not UTF-8", "fb123://\xC3", false},
      {"javascript", "javascript:alert(1)", true},
      {"file", "file:///etc/passwd", true},
      {"data", "data:,x", true},
      {"very long", longHttps(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = reporter().recorder.count("openUrl");
    // The return value tells whether someone claimed the URL. It stays false for forwarded URLs
    // too, so forwarding has to be checked through the reporter's count.
    const bool handled = SdkFacade::handleOpenUrl(c.url, Json::object(), std::nullopt);
    EXPECT_FALSE(handled) << "no service here claims it";
    EXPECT_EQ(reporter().recorder.count("openUrl") - before, c.forwarded ? 1 : 0);
    EXPECT_TRUE(bridge().recorder.calls().empty());
  }
  // The SDK's own scheme with a broken tail is not routed to the bridge either.
  EXPECT_FALSE(SdkFacade::handleOpenUrl(own("://openPage?x=a b"), Json::object(), std::nullopt));
  EXPECT_TRUE(bridge().recorder.calls().empty());
  EXPECT_TRUE(app.openedUrls().empty()) << "an incoming URL never makes the app open another";
}

TEST_F(OpenUrlBadInputTest, LaunchUrlsOfAnyKindAreKeptAsGivenAndLoggedWithoutTheirTails) {
  const std::vector<Json> launchUrls = {Json(""), Json(std::string("a\0b", 3)), Json("javascript:alert(1)"),
                                        Json(longHttps()), Json(Json::array({"https://x.example"})), Json(nullptr)};
  // Starts from what the state already holds, so the expectation is right even if the first launch
  // value were ignored.
  std::string kept = state().launchUrl().value_or("");
  for (const Json& url : launchUrls) {
    SCOPED_TRACE(url.dump().substr(0, 60));
    SdkFacade::handleLaunch(Json{{kLaunchOptionsUrlKey, url}}, std::nullopt);
    // Only a string replaces the expected value. The array and the null come last, so after them
    // the very long URL must still be there.
    if (url.is_string()) kept = url.get<std::string>();
    EXPECT_EQ(state().launchUrl().value_or(""), kept) << "a launch URL that is no text is ignored";
  }
  // Log lines may still be waiting to be written; without the flush the search below could pass
  // merely because it looked too early.
  Logger::flushAll();
  EXPECT_EQ(log->all().find(std::string(50000, 'b')), std::string::npos) << "the query stays out of the log";
}

}  // namespace
}  // namespace sdk
