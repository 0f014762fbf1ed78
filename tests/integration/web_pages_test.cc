// A real web view (WebKitGTK under the test Xvfb) on the emulator's web pages: which site
// a request's header reaches, the pages' script messages and SDK-scheme links, the page
// that never answers, and the page's snapshot in the view's picture.

#include <gtest/gtest.h>

#include "platform/foundation/url.h"
#include "platform/uikit/renderer.h"
#include "platform/webkit/web_view.h"
#include "server/emulator/web_pages.h"
#include "tests/integration/emulator_fixture.h"
#include "tests/support/xvfb_display.h"

namespace integration {
namespace {

using platform::NavigationAction;
using platform::NavigationPolicy;
using platform::WebView;

constexpr const char* kSessionHeader = "X-Session-Token";
// The emulator's request log holds this token only in masked form, so the test compares it with
// the maskSecret result and not with this text.
constexpr const char* kToken = "player-session-token-5678";

// Records what the view reports, in the order it arrives. One object is both the navigation
// delegate and the script handler for the names "pay" and "subpage", so the tests tell messages
// apart by their name field.
struct Page : platform::WebNavigationDelegate, platform::ScriptMessageHandler {
  int finished = 0;
  std::vector<platform::Error> failures;
  std::vector<platform::ScriptMessage> messages;
  std::vector<std::string> sdkLinks;

  // Answers through the callback exactly once on either path. SDK links are noted and cancelled,
  // so the view stays on its page; every other address may load.
  void decidePolicy(WebView&, const NavigationAction& action, std::function<void(NavigationPolicy)> decision) override {
    if (action.request.url.rfind("gameshell:", 0) == 0) {
      sdkLinks.push_back(action.request.url);
      decision(NavigationPolicy::cancel);
      return;
    }
    decision(NavigationPolicy::allow);
  }
  void didFinishNavigation(WebView&) override { ++finished; }
  void didFailNavigation(WebView&, const platform::Error& error, bool) override { failures.push_back(error); }
  void didReceiveScriptMessage(WebView&, const platform::ScriptMessage& message) override {
    messages.push_back(message);
  }
};

class WebPagesIntegration : public EmulatorFixture {
 protected:
  // The display must exist before the view is created, since the web engine draws to it. The macro
  // around startEmulator is needed because a fatal assertion inside a helper ends only the helper,
  // and SetUp would carry on.
  void SetUp() override {
    std::string error;
    ASSERT_NE(testing_support::XvfbDisplay::forProcess(&error), nullptr) << error;
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    view = WebView::create(env.env(), platform::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(page);
    view->addScriptMessageHandler(page, "pay");
    view->addScriptMessageHandler(page, "subpage");
  }
  // Releases the test's hold on the view while the page recorder and the emulator still exist; the
  // fixture's members are destroyed only after TearDown.
  void TearDown() override { view.reset(); }

  // Two tests depend on these settings: the cache policy must show up as "Cache-Control: no-cache"
  // in the emulator's log, and the 15 s timeout is the amount of time the never-answering page's
  // test advances.
  void load(const std::string& url, platform::HttpHeaders headers = {}) {
    platform::UrlRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeoutSeconds = 15;
    request.cachePolicy = platform::UrlRequest::CachePolicy::reloadIgnoringLocalCacheData;
    view->load(request);
  }
  // Ends on a failure as well as on a finish, so a broken load doesn't use up the whole wait. True
  // therefore doesn't mean success; a test that cares must look at the failures itself.
  bool waitForPage() {
    return loop().runUntil([&] { return page->finished > 0 || !page->failures.empty(); }, 30);
  }

  std::shared_ptr<Page> page = std::make_shared<Page>();
  std::shared_ptr<WebView> view;
};

// The publisher's page redirects to the other site, so one load makes a request to each. The
// header given to the load may go with the first request only.
TEST_F(WebPagesIntegration, TheSessionHeaderReachesThePublisherAndNotTheForeignSite) {
  std::string foreign = emulator->foreignBaseUrl() + "/web/foreign";
  load(emulator->baseUrl() + "/web/redirect?to=" + foreign, {{kSessionHeader, kToken}});
  ASSERT_TRUE(waitForPage());
  ASSERT_TRUE(page->failures.empty()) << page->failures[0].description;
  EXPECT_EQ(view->url(), foreign);

  auto log = emulator->webRequests();
  std::vector<std::string> publisherPaths, foreignPaths;
  for (const auto& record : log) {
    if (record.site == "publisher") {
      publisherPaths.push_back(record.path);
      EXPECT_EQ(record.header(kSessionHeader), server::WebPages::maskSecret(kToken));
      EXPECT_EQ(record.header("Cache-Control"), "no-cache") << "the cache policy did not reach the request";
    } else {
      foreignPaths.push_back(record.path);
      EXPECT_FALSE(record.hasHeader(kSessionHeader)) << "the session header went to " << record.path;
    }
  }
  // Exact lists show that each site was asked once, so the header checks in the loop above can't
  // pass merely because there was nothing to check.
  EXPECT_EQ(publisherPaths, std::vector<std::string>{"/web/redirect"});
  EXPECT_EQ(foreignPaths, std::vector<std::string>{"/web/foreign"});
}

TEST_F(WebPagesIntegration, BridgePagesPostToTheMessageNamesAndLinkToTheSdkScheme) {
  load(emulator->baseUrl() + "/web/bridge?post=pay&body=%7B%22orderId%22%3A%221%22%7D&navigate=close%3Fok%3D1");
  ASSERT_TRUE(waitForPage());
  // A finished page doesn't prove that its link has been followed, so the link gets its own wait.
  ASSERT_TRUE(loop().runUntil([&] { return !page->sdkLinks.empty(); }, 30));
  ASSERT_EQ(page->messages.size(), 1u);
  EXPECT_EQ(page->messages[0].name, "pay");
  EXPECT_EQ(page->messages[0].body, "{\"orderId\":\"1\"}");
  EXPECT_EQ(page->sdkLinks[0], "gameshell://close?ok=1");
}

TEST_F(WebPagesIntegration, ThePageThatNeverAnswersEndsAtTheTimeout) {
  load(emulator->baseUrl() + "/web/never");
  // Time may move only once the request has reached the emulator; otherwise the load might not be
  // under way when the timeout is due.
  ASSERT_TRUE(loop().runUntil([&] { return !emulator->webRequests().empty(); }, 30));
  // Equal to the timeout that load() sets; change the two together.
  loop().advance(15);
  ASSERT_EQ(page->failures.size(), 1u);
  EXPECT_EQ(page->failures[0].code, platform::url_error::kTimedOut);
}

TEST_F(WebPagesIntegration, TheViewsPictureShowsThePage) {
  load(emulator->baseUrl() + "/web/popup?size=small");
  ASSERT_TRUE(waitForPage());
  // The snapshot taken after the navigation finished.
  ASSERT_TRUE(loop().runUntil([&] { return view->lastSnapshot() != nullptr; }, 30));
  // At scale 1 a pixel of the picture is a point of the view, so the coordinates below can be read
  // against the 320 x 480 frame.
  platform::ImagePtr picture = platform::Renderer::renderView(*view, 1);
  ASSERT_NE(picture, nullptr);
  // The small card (#2e7d32) fills the top left 200 x 150; the page is clear beyond it.
  platform::Color card = picture->pixel(20, 20);
  // The colour's parts run from 0 to 1: 0x2e is 46, and 46 / 255 is about 0.18. The tolerance of
  // 0.02 allows about five steps of 255.
  EXPECT_NEAR(card.red, 0x2e / 255.0, 0.02);
  EXPECT_NEAR(card.green, 0x7d / 255.0, 0.02);
  EXPECT_NEAR(card.blue, 0x32 / 255.0, 0.02);
  // Right of 200 and below 150, so outside the card but still inside the view.
  EXPECT_NE(picture->pixel(250, 300), card);
}

}  // namespace
}  // namespace integration
