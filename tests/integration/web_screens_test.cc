// The web screens on the real engine (WebKitGTK under the test binary's Xvfb), loading
// pages from two loopback HTTP servers: the publisher's (its address is the server host
// list's) and a foreign site on another port. Each server keeps a log of what it was asked
// and with which token header. Snapshots of the real pages composed into the window
// picture are compared with reviewed references in tests/golden (GS_UPDATE_GOLDEN=1
// rewrites them).

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/uikit/button.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/webkit/web_view.h"
#include "sdk/base/account_record.h"
#include "sdk/base/server_config.h"
#include "sdk/net/current_account_source.h"
#include "sdk/net/server_host_list.h"
#include "sdk/ui/agreement_pages_controller.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"
#include "sdk/ui/user_centre_panel_controller.h"
#include "sdk/ui/web_popup_controller.h"
#include "tests/support/xvfb_display.h"

namespace sdk {
namespace {

using platform::Json;

constexpr const char* kToken = "tok-integration-51";

// A loopback site: fixed pages, a redirect, and the log of every request with the token
// header it carried ("" when none).
class Site {
 public:
  struct Hit {
    std::string path;
    std::string token;
  };

  // The routes are set before the server thread starts, and the constructor returns only when the
  // server is running, so a test can load a page straight away. The colour fills the page's
  // background, which makes the two sites differ in a picture.
  Site(std::string headerName, std::string colour) : header_(std::move(headerName)), colour_(std::move(colour)) {
    server_.set_tcp_nodelay(true);
    auto page = [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_content("<!doctype html><html><head><meta name=viewport content='width=device-width'>"
                           "<style>html,body{margin:0;height:100%;background:" +
                               colour_ + ";font:20px sans-serif;color:#fff}</style></head>"
                                         "<body><p style='padding:12px'>" +
                               request.path + "</p></body></html>",
                           "text/html; charset=utf-8");
    };
    server_.Get("/page", page);
    server_.Get("/landing", page);
    server_.Get("/centre", page);
    server_.Get("/agreement.html", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_content("<!doctype html><html><body style='margin:0;padding:16px;background:#fff;"
                           "font:16px sans-serif;color:#333'><h3>Terms of service</h3>"
                           "<p>Play fair. Keep your account to yourself.</p></body></html>",
                           "text/html; charset=utf-8");
    });
    server_.Get("/redirect", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_redirect(redirectTarget_);
    });
    // Binding is separate from listening so that the port the system picked is known before the
    // thread starts; url() builds every address from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, hence a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() makes the listening call return, and only then can the join end. Joining here also
  // means that no handler is still running when the log and its mutex are destroyed.
  ~Site() {
    server_.stop();
    thread_.join();
  }

  // With an empty path this is the bare origin, the form the fixture puts in the server host list.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The handler reads the target when /redirect is asked for, so set it before loading that page.
  void setRedirectTarget(std::string target) { redirectTarget_ = std::move(target); }
  // Returns a copy taken under the lock, because the handlers add to the log on the server's
  // threads while the test reads it.
  std::vector<Hit> hits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
  }

 private:
  void record(const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    hits_.push_back({request.path, request.get_header_value(header_)});
  }

  std::string header_, colour_;
  std::string redirectTarget_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Hit> hits_;
};

// A loopback port bound and not listened on, for as long as the object lives.
class RefusingPort {
 public:
  // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
  // then tells which it chose. There is no listen call, and that is what makes connections fail at
  // once.
  RefusingPort() {
    // Close-on-exec keeps the socket out of programs started while it is open, so closing it here
    // really frees the port.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to something else.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Puts the SDK between two sites of which only the publisher's is in the server host list. The
// signed-in account has a known token, and the floating ball is replaced by one that records its
// calls.
class WebScreensIntegrationTest : public testing::UiFixture {
 protected:
  // Looks for the display once for the whole suite and keeps the reason when there is none, so
  // that SetUp can skip each test with it.
  static void SetUpTestSuite() {
    std::string error;
    display_ = testing_support::XvfbDisplay::forProcess(&error);
    if (!display_) displayError_ = error;
  }

  // Both sites watch for the same header name, the one the SDK's string table gives, so a token
  // sent to the wrong site would show in the foreign log.
  WebScreensIntegrationTest()
      : publisher(state().strings().view<UiStrings>().webTokenHeaderName(), "#2b6cb0"),
        foreign(state().strings().view<UiStrings>().webTokenHeaderName(), "#9b2c2c") {
    env.install(std::make_unique<ServerHostList>(env, std::vector<std::string>{publisher.url("")}));
    auto source = std::make_unique<FixedCurrentAccountSource>();
    auto account = std::make_shared<AccountRecord>();
    account->userId = "u-51";
    account->token = kToken;
    source->setAccount(account);
    env.install<CurrentAccountSource>(std::move(source));
    auto recordingBall = std::make_unique<RecordingFloatingBall>();
    // The plain pointer is taken before ownership moves to the environment, and is good for as
    // long as the ball stays installed there.
    ball = recordingBall.get();
    env.install<FloatingBallInterface>(std::move(recordingBall));
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display for the web engine: " << displayError_;
  }

  // Runs the loop until `done`, for at most 20 s of real time.
  bool waitFor(const std::function<bool()>& done) { return loop().runUntil(done, 20.0); }

  // Opens a screen through the router, as the SDK would, then finds it again among the presented
  // windows. Null means that the router refused, or that no window has a navigation controller
  // with a Screen on top. The first match in the stack wins, so close an earlier screen of the
  // same type first.
  template <class Screen>
  std::shared_ptr<Screen> open(ScreenKind kind, std::any params) {
    if (!ScreenRouter::openScreen(kind, std::move(params))) return nullptr;
    settle();
    for (const auto& window : manager().presentationStack()) {
      auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
      if (auto screen = nav ? std::dynamic_pointer_cast<Screen>(nav->topScreen()) : nullptr) return screen;
    }
    return nullptr;
  }
  // Waits for the screen's page to finish loading (and its picture to be taken).
  bool loaded(const std::shared_ptr<WebScreenController>& screen, int navigations = 1) {
    // A finished navigation alone is not enough, as the picture comparisons need the snapshot too.
    // A load that is redirected still meets the default count of 1.
    return waitFor([&] { return screen->finishedNavigations() >= navigations && screen->webView()->lastSnapshot(); });
  }
  void closeAll() {
    manager().dismissAll();
    settle();
  }
  // Lets pending work settle, advances time by 1 s so that short animations can end, and settles
  // again before drawing. The name "popup_small" is compared with web_popup_small.png, drawn at
  // scale 2.
  void expectScreenMatches(const std::string& name) {
    settle();
    loop().advance(1);
    settle();
    auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
    auto result = platform::matchGolden(png, std::filesystem::path(GS_GOLDEN_DIR) / ("web_" + name + ".png"));
    EXPECT_TRUE(result.matches) << result.message;
  }

  // Static because SetUpTestSuite runs before any fixture object exists. The pointer is only
  // borrowed; nothing here deletes it.
  static inline testing_support::XvfbDisplay* display_ = nullptr;
  static inline std::string displayError_;
  Site publisher;
  Site foreign;
  RecordingFloatingBall* ball = nullptr;
};

// A redirect that leaves the publisher's origin: the foreign site gets its page (/landing)
// without the session header.
TEST_F(WebScreensIntegrationTest, TheTokenReachesThePublisherAndNeverTheForeignSite) {
  // Set before the loop, whose third load is the one that follows it.
  publisher.setRedirectTarget(foreign.url("/landing"));
  // Three loads make four requests: the publisher gets /page and /redirect, the foreign site gets
  // /page and then /landing from the redirect.
  for (const std::string& url : {publisher.url("/page"), foreign.url("/page"), publisher.url("/redirect")}) {
    SCOPED_TRACE(url);
    auto popup = open<WebPopupController>(ScreenKind::webPopup, Json(url));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(loaded(popup));
    closeAll();
  }
  auto mine = publisher.hits();
  auto theirs = foreign.hits();
  // The counts are asserted, not just expected, because the lines below index into the lists.
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].path, "/page");
  EXPECT_EQ(mine[0].token, kToken);
  EXPECT_EQ(mine[1].path, "/redirect");
  EXPECT_EQ(mine[1].token, kToken);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0].path, "/page");
  EXPECT_EQ(theirs[1].path, "/landing");
  for (const auto& hit : theirs) EXPECT_EQ(hit.token, "") << hit.path;
}

// The same rule without a redirect: the address opened decides alone whether the token goes along.
TEST_F(WebScreensIntegrationTest, TheTokenGoesToThePublishersPageAndNotTheForeignSites) {
  for (const std::string& url : {publisher.url("/page"), foreign.url("/page")}) {
    SCOPED_TRACE(url);
    auto popup = open<WebPopupController>(ScreenKind::webPopup, Json(url));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(loaded(popup));
    closeAll();
  }
  ASSERT_EQ(publisher.hits().size(), 1u);
  EXPECT_EQ(publisher.hits()[0].token, kToken);
  ASSERT_EQ(foreign.hits().size(), 1u);
  EXPECT_EQ(foreign.hits()[0].token, "");
}

// Zero width and height ask for the whole screen. The popup's own view covers it to the edges
// while the web view is inset: on a 390 x 844 screen with insets of 47 above and 34 below, the
// page would start at 47 and be 763 high.
TEST_F(WebScreensIntegrationTest, AZeroSizedPopupIsFullScreenAndKeepsItsPageOutOfTheSafeArea) {
  auto popup = open<WebPopupController>(
      ScreenKind::webPopup, Json{{"url", publisher.url("/page")}, {"size", {{"width", 0}, {"height", 0}}}});
  ASSERT_TRUE(popup);
  ASSERT_TRUE(loaded(popup));
  const platform::Rect screen = app.screenBounds();
  const platform::EdgeInsets safe = app.device().safeAreaInsets;
  EXPECT_EQ(popup->view()->frame(), screen);
  EXPECT_EQ(popup->webView()->frame(), (platform::Rect{safe.left, safe.top, screen.width() - safe.left - safe.right,
                                                       screen.height() - safe.top - safe.bottom}));
  expectScreenMatches("popup_full_screen");
}

// Nothing answers on the popup's port: a socket holds it bound and never listens, so every
// connection is refused. (A server object that is merely destroyed would leave its socket
// listening, and the page would hang until its timeout instead.)
TEST_F(WebScreensIntegrationTest, APopupWhoseFirstLoadFailsShowsItsCloseButton) {
  // Must outlive the load, since the port is kept from other programs only while this object
  // exists.
  RefusingPort refusing;
  const int closedPort = refusing.port();
  auto popup = open<WebPopupController>(ScreenKind::webPopup,
                                        Json("http://127.0.0.1:" + std::to_string(closedPort) + "/gone"));
  ASSERT_TRUE(popup);
  // The button starts hidden and appears only after the failed load, which leaves the player a way
  // out of an empty popup.
  EXPECT_TRUE(popup->closeButton()->isHidden());
  ASSERT_TRUE(waitFor([&] { return !popup->closeButton()->isHidden(); }));
  settle();
  EXPECT_TRUE(ui.tap(*popup->closeButton()));
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
}

// Follows the panel from opening to removal and checks the ball's calls at both ends: hidden once
// when the panel opens, shown once when it has gone.
TEST_F(WebScreensIntegrationTest, ATouchOutsideTheUserCentreSlidesItOutAndTheBallComesBack) {
  auto config = std::make_shared<ServerConfig>();
  config->ballConfig = std::make_shared<BallConfig>();
  config->ballConfig->enabled = true;
  // The config with the ball enabled is in place before the panel opens, so it holds for the whole
  // test.
  state().setServerConfig(config);
  auto panel = open<UserCentrePanelController>(ScreenKind::userCentre, Json(publisher.url("/centre")));
  ASSERT_TRUE(panel);
  ASSERT_TRUE(loaded(panel));
  EXPECT_EQ(ball->recorder.callNames(), std::vector<std::string>{"hide"});
  ASSERT_EQ(publisher.hits().back().token, kToken);
  const platform::Rect frame = panel->view()->frame();
  // Centred on the panel but 150 points above its top edge, so the touch lands outside whatever
  // the panel's height.
  ui.tapScreen({frame.midX(), frame.minY() - 150});
  // The slide begins with the touch, but the window must stay until it ends; hence the check that
  // the stack is not yet empty.
  ASSERT_TRUE(panel->isSlidingOut());
  EXPECT_FALSE(manager().presentationStack().empty());
  // A little more than the slide's length, so that its end is surely passed and not just reached.
  loop().advance(UserCentrePanelController::kSlideOutDuration + 0.01);
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_EQ(ball->recorder.callNames(), (std::vector<std::string>{"hide", "showDefault"}));
}

TEST_F(WebScreensIntegrationTest, SnapshotsOfTheUserCentreInBothOrientations) {
  for (const auto& [profile, name] : {std::pair{platform::DeviceProfile::notchedPhonePortrait(), "centre_portrait"},
                                      std::pair{platform::DeviceProfile::notchedPhoneLandscape(), "centre_landscape"}}) {
    SCOPED_TRACE(name);
    // The profile is changed and settled before the panel opens, so the panel is laid out for that
    // orientation from the start.
    app.setDeviceProfile(profile);
    settle();
    auto panel = open<UserCentrePanelController>(ScreenKind::userCentre, Json(publisher.url("/centre")));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(loaded(panel));
    expectScreenMatches(name);
    // Without this the next round's open() could find the old panel, which has already loaded, and
    // draw that one.
    closeAll();
  }
}

TEST_F(WebScreensIntegrationTest, SnapshotsOfASmallPopupAndAnAgreementPage) {
  auto popup = open<WebPopupController>(
      ScreenKind::webPopup,
      Json{{"url", publisher.url("/page")}, {"size", {{"width", 300}, {"height", 240}}}, {"showClose", true}});
  ASSERT_TRUE(popup);
  ASSERT_TRUE(loaded(popup));
  expectScreenMatches("popup_small");
  closeAll();

  auto config = std::make_shared<ServerConfig>();
  config->links = std::make_shared<LinkSet>();
  // Both links lead to the same page; the test looks only at the first web view.
  config->links->firstDocumentUrl = publisher.url("/agreement.html");
  config->links->secondDocumentUrl = publisher.url("/agreement.html");
  // The config must be set before the pages are created and presented, as it holds the addresses
  // they load.
  state().setServerConfig(config);
  auto pages = std::make_shared<AgreementPagesController>();
  pages->setParams(true);
  presentInContainer(pages, {});
  auto web = pages->webView(0);
  ASSERT_TRUE(web);
  // This controller isn't passed to loaded(), so the wait asks the web view itself: loading over,
  // progress complete and a snapshot there for the picture below.
  ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->estimatedProgress() >= 1 && web->lastSnapshot(); }));
  // The agreement pages send no token.
  EXPECT_EQ(publisher.hits().back().token, "");
  expectScreenMatches("agreement_page");
}

}  // namespace
}  // namespace sdk
