// What every web engine must do for the screens, run against the scripted engine and the
// WebKitGTK one. Each case names a page twice: as HTML (served on loopback to WebKitGTK)
// and as the script of what that HTML does (for the scripted engine). Both run on the
// virtual clock: WebKitGTK's events come through the GLib pump, and the timeouts are the
// engine's own timers on the run loop's clock.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/webkit/scripted_web_engine.h"
#include "platform/webkit/web_view.h"
#include "platform/webkit/webkit_gtk_engine.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"

namespace platform {
namespace {

using testing_support::TestEnvironment;

constexpr const char* kScheme = "gameshell";
constexpr const char* kSessionHeader = "X-Session";
constexpr double kRealBound = 30;  // seconds of real time a real engine may take per step

// A page in both forms.
struct Page {
  std::string html;
  ScriptedPage scripted;
};

// Loopback pages for the real engine; a port that accepts connections and never answers.
class PageServer {
 public:
  PageServer() {
    server_.set_tcp_nodelay(true);
    // Stopping waits for open connections: the engine keeps its own open between pages.
    server_.set_keep_alive_timeout(0);
    server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back({request.path, request.get_header_value(kSessionHeader)});
      if (auto redirect = redirects_.find(request.path); redirect != redirects_.end()) {
        response.set_redirect(redirect->second);
        return;
      }
      auto found = pages_.find(request.path);
      if (found == pages_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second, "text/html; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that comes before the thread listens is lost, and the join would hang.
    while (!server_.is_running()) std::this_thread::yield();

    silent_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(silent_, 16);
    socklen_t length = sizeof addr;
    ::getsockname(silent_, reinterpret_cast<sockaddr*>(&addr), &length);
    silentPort_ = ntohs(addr.sin_port);

    refused_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sin_port = 0;
    ::bind(refused_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    length = sizeof addr;
    ::getsockname(refused_, reinterpret_cast<sockaddr*>(&addr), &length);
    refusedPort_ = ntohs(addr.sin_port);
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
    ::close(silent_);
    ::close(refused_);
  }
  std::string add(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = html;
    return base() + path;
  }
  std::string redirect(const std::string& path, const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    redirects_[path] = target;
    return base() + path;
  }
  // Each request's path and the session header's value ("" without one).
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string silentUrl() const { return "http://127.0.0.1:" + std::to_string(silentPort_) + "/never"; }
  // A port bound and never listened on: every connection to it is refused.
  std::string refusedUrl() const { return "http://127.0.0.1:" + std::to_string(refusedPort_) + "/gone"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
  std::vector<std::pair<std::string, std::string>> received_;
  int silent_ = -1;
  int silentPort_ = 0;
  int refused_ = -1;
  int refusedPort_ = 0;
};

// The screen's part: records everything; cancels the SDK scheme and hands it over; loads
// a new window's request in the same view; answers dialogs as told.
struct Screen : WebNavigationDelegate, WebUiDelegate, ScriptMessageHandler {
  std::vector<std::string> events;
  std::vector<NavigationAction> actions;
  std::vector<ScriptMessage> messages;
  std::vector<std::pair<std::string, std::string>> handedOver;  // host, whole URL
  std::vector<Error> failures;
  int finished = 0;
  std::function<void()> pendingAlert;

  void decidePolicy(WebView&, const NavigationAction& action, std::function<void(NavigationPolicy)> decision) override {
    actions.push_back(action);
    auto url = Url::parse(action.request.url);
    if (url && url->scheme().rfind(kScheme, 0) == 0) {
      handedOver.emplace_back(url->host(), action.request.url);
      decision(NavigationPolicy::cancel);
      return;
    }
    decision(NavigationPolicy::allow);
  }
  void didStartNavigation(WebView&) override { events.push_back("start"); }
  void didFinishNavigation(WebView&) override {
    events.push_back("finish");
    ++finished;
  }
  void didFailNavigation(WebView&, const Error& error, bool) override {
    events.push_back("fail");
    failures.push_back(error);
  }
  std::shared_ptr<WebView> createWebView(WebView& view, const NavigationAction& action) override {
    events.push_back("new window");
    view.load(action.request);
    return nullptr;
  }
  void runAlert(WebView&, const std::string& message, std::function<void()> done) override {
    events.push_back("alert " + message);
    pendingAlert = std::move(done);
  }
  void runConfirm(WebView&, const std::string&, std::function<void(bool)> done) override { done(true); }
  void runPrompt(WebView&, const std::string&, const std::string&,
                 std::function<void(std::optional<std::string>)> done) override {
    done(std::string("from the string table"));
  }
  void didReceiveScriptMessage(WebView&, const ScriptMessage& message) override {
    events.push_back("message");
    messages.push_back(message);
  }
};

class WebEngineContract : public ::testing::TestWithParam<std::string> {
 protected:
  bool real() const { return GetParam() == "WebKitGTK"; }

  void SetUp() override {
    if (real()) {
      std::string error;
      ASSERT_NE(testing_support::XvfbDisplay::forProcess(&error), nullptr) << error;
      server_ = std::make_unique<PageServer>();
    } else {
      web_ = &ScriptedWebEngineFactory::install(env_.env());
    }
    view_ = WebView::create(env_.env(), Rect(0, 0, 320, 480));
    view_->setNavigationDelegate(screen_);
    view_->setUiDelegate(screen_);
    WebPreferences preferences;
    preferences.javaScriptCanOpenWindowsAutomatically = true;
    view_->setPreferences(preferences);
    view_->addScriptMessageHandler(screen_, "probe");
  }
  void TearDown() override { view_.reset(); }

  std::string serve(const std::string& path, const Page& page) {
    if (real()) return server_->add(path, page.html);
    std::string url = "http://pages.test" + path;
    web_->script(url, page.scripted);
    return url;
  }
  std::string base() const { return real() ? server_->base() : "http://pages.test"; }
  void load(const std::string& url, double timeout = 15) {
    UrlRequest request;
    request.url = url;
    request.timeoutSeconds = timeout;
    view_->load(request);
  }
  bool waitFor(const std::function<bool()>& done) {
    loop().runUntilIdle();
    return loop().runUntil(done, real() ? kRealBound : 0);
  }
  RunLoop& loop() { return env_->mainLoop(); }

  // The server goes last: the engine's connections close with the environment first, so
  // stopping it does not wait out their keep-alive.
  std::unique_ptr<PageServer> server_;
  TestEnvironment env_;
  ScriptedWebEngineFactory* web_ = nullptr;
  std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
  std::shared_ptr<WebView> view_;
};

constexpr const char* kProbeScript =
    "window.webkit.messageHandlers.probe.postMessage({top: window === window.top, state: document.readyState});";

TEST_P(WebEngineContract, UserScriptsRunAtDocumentEndInTheMainFrameOnly) {
  std::string frame = serve("/frame", {"<html><body>frame</body></html>", {}});
  std::string page = serve("/framed", {"<html><body><iframe src=\"/frame\"></iframe></body></html>",
                                       {.subframes = {frame}}});
  if (web_) {
    web_->setUserScriptAction([](const UserScriptRun& run) -> std::vector<ScriptedStep> {
      return {scripted::PostMessage{"probe", Json{{"top", run.isMainFrame}, {"state", "interactive"}}}};
    });
  }
  view_->addUserScript({kProbeScript, UserScript::InjectionTime::atDocumentEnd, true});
  load(page);
  ASSERT_TRUE(waitFor([&] { return screen_->finished == 1; }));
  loop().runUntilIdle();
  ASSERT_EQ(screen_->messages.size(), 1u) << "the script ran in a subframe too, or not at all";
  EXPECT_EQ(screen_->messages[0].body["top"], true);
  EXPECT_NE(screen_->messages[0].body["state"], "loading") << "it ran before the document ended";
}

TEST_P(WebEngineContract, AFramesMessageNeverPassesForTheMainFrames) {
  // A frame from another origin (the scripted engine: a frame of the page) posts; its
  // message arrives marked as a frame's, or not at all.
  std::unique_ptr<PageServer> other;
  std::string frame;
  if (real()) {
    other = std::make_unique<PageServer>();
    frame = other->add("/frame", "<html><body><script>try { window.webkit.messageHandlers.probe.postMessage('frame');"
                                 " } catch (e) {}</script></body></html>");
  }
  std::string page = serve("/with-frame", {"<html><body><iframe src=\"" + frame + "\"></iframe></body></html>",
                                           {.steps = {scripted::PostMessage{"probe", "frame", false}}}});
  load(page);
  ASSERT_TRUE(waitFor([&] { return screen_->finished == 1; }));
  loop().runUntilIdle();
  for (const auto& message : screen_->messages) EXPECT_FALSE(message.isMainFrame) << message.body;
}

TEST_P(WebEngineContract, ScriptMessageBodiesArriveAsJson) {
  Json object = {{"a", 1}, {"b", Json::array({true, nullptr, "x"})}};
  std::string page = serve(
      "/messages",
      {"<html><body><script>var h = window.webkit.messageHandlers;"
       "h.probe.postMessage({a: 1, b: [true, null, 'x']}); h.probe.postMessage('text'); h.probe.postMessage(42);"
       "try { h.unknown.postMessage(1); } catch (e) {}</script></body></html>",
       {.steps = {scripted::PostMessage{"probe", object}, scripted::PostMessage{"probe", "text"},
                  scripted::PostMessage{"probe", 42}, scripted::PostMessage{"unknown", 1}}}});
  load(page);
  ASSERT_TRUE(waitFor([&] { return screen_->messages.size() >= 3 && screen_->finished == 1; }));
  ASSERT_EQ(screen_->messages.size(), 3u);
  EXPECT_EQ(screen_->messages[0].name, "probe");
  // Dictionaries arrive with their entries, in no promised order (JavaScriptCore's
  // serialisation reorders them).
  EXPECT_EQ(nlohmann::json(screen_->messages[0].body), nlohmann::json(object));
  EXPECT_EQ(screen_->messages[1].body, "text");
  EXPECT_EQ(screen_->messages[2].body, 42);
}

TEST_P(WebEngineContract, AnSdkSchemeNavigationIsCancelledAndHandedOver) {
  std::string target = std::string(kScheme) + "://close?from=page&x=1";
  std::string page = serve("/sdk", {"<html><body><script>window.onload = function () {"
                                    " setTimeout(function () { location.href = '" +
                                        target + "'; }, 0); };</script></body></html>",
                                    {.afterFinish = {scripted::Navigate{target}}}});
  load(page);
  ASSERT_TRUE(waitFor([&] { return !screen_->handedOver.empty() && screen_->finished == 1; }));
  EXPECT_EQ(screen_->handedOver[0].first, "close");
  EXPECT_EQ(screen_->handedOver[0].second, target);
  loop().runUntilIdle();
  EXPECT_EQ(view_->url(), page) << "the SDK-scheme URL was loaded";
  EXPECT_TRUE(screen_->failures.empty()) << screen_->failures[0].description;
}

TEST_P(WebEngineContract, WindowOpenLoadsInTheSameViewWhenTheUiDelegateSaysSo) {
  std::string second = serve("/second", {"<html><body>second</body></html>", {}});
  std::string page = serve("/opener", {"<html><body><script>window.onload = function () {"
                                       " setTimeout(function () { window.open('/second'); }, 0); };"
                                       "</script></body></html>",
                                       {.afterFinish = {scripted::Navigate{second, true, true}}}});
  load(page);
  ASSERT_TRUE(waitFor([&] { return screen_->finished == 2; }));
  EXPECT_EQ(view_->url(), second);
  EXPECT_NE(std::find(screen_->events.begin(), screen_->events.end(), "new window"), screen_->events.end());
}

TEST_P(WebEngineContract, DialogsWaitForTheDelegateAndAnswerWhatItSays) {
  std::string page = serve(
      "/dialogs",
      {"<html><body><script>var h = window.webkit.messageHandlers.probe;"
       "alert('hello'); h.postMessage('after alert'); h.postMessage(confirm('sure?'));"
       "h.postMessage(prompt('name?', 'default'));</script></body></html>",
       {.steps = {scripted::Alert{"hello"}, scripted::PostMessage{"probe", "after alert"}, scripted::Confirm{"sure?"},
                  scripted::PostLastAnswer{"probe"}, scripted::Prompt{"name?", "default"},
                  scripted::PostLastAnswer{"probe"}}}});
  load(page);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(screen_->pendingAlert); }));
  loop().runUntilIdle();
  EXPECT_TRUE(screen_->messages.empty()) << "the page went on while its alert was up";
  screen_->events.push_back("dismissed");
  auto dismiss = std::move(screen_->pendingAlert);
  dismiss();
  ASSERT_TRUE(waitFor([&] { return screen_->messages.size() == 3; }));
  EXPECT_EQ(screen_->messages[0].body, "after alert");
  EXPECT_EQ(screen_->messages[1].body, true);
  EXPECT_EQ(screen_->messages[2].body, "from the string table");
  auto dismissed = std::find(screen_->events.begin(), screen_->events.end(), "dismissed");
  auto after = std::find(screen_->events.begin(), screen_->events.end(), "message");
  EXPECT_LT(dismissed - screen_->events.begin(), after - screen_->events.begin());
}

TEST_P(WebEngineContract, APageThatNeverAnswersEndsAtTheTimeout) {
  std::string url = real() ? server_->silentUrl() : serve("/never", {"", {.outcome = ScriptedPage::Outcome::never}});
  load(url, 15);
  ASSERT_TRUE(waitFor([&] { return !screen_->events.empty(); }));
  ASSERT_EQ(screen_->events[0], "start");
  loop().advance(14.9);
  EXPECT_TRUE(screen_->failures.empty());
  loop().advance(0.1);
  ASSERT_EQ(screen_->failures.size(), 1u);
  EXPECT_EQ(screen_->failures[0].domain, url_error::kDomain);
  EXPECT_EQ(screen_->failures[0].code, url_error::kTimedOut);
  EXPECT_FALSE(view_->isLoading());
  // Nothing more comes of it (the engine's own cancellation stays quiet).
  loop().runUntilIdle();
  loop().advance(60);
  EXPECT_EQ(screen_->failures.size(), 1u);
  EXPECT_EQ(screen_->finished, 0);
}

TEST_P(WebEngineContract, ARefusedConnectionFailsTheNavigationOnceBeforeContent) {
  std::string url;
  if (real()) {
    url = server_->refusedUrl();
  } else {
    url = serve("/gone", {"", {.outcome = ScriptedPage::Outcome::fail,
                               .error = Error::make(url_error::kDomain, url_error::kCannotConnectToHost,
                                                    "Could not connect to the server.")}});
  }
  struct Failure : Screen {
    std::vector<bool> provisional;
    void didFailNavigation(WebView& view, const Error& error, bool early) override {
      provisional.push_back(early);
      Screen::didFailNavigation(view, error, early);
    }
  };
  auto screen = std::make_shared<Failure>();
  view_->setNavigationDelegate(screen);
  UrlRequest request;
  request.url = url;
  request.headers = {{kSessionHeader, "secret"}};
  request.cachePolicy = UrlRequest::CachePolicy::reloadIgnoringLocalCacheData;
  request.timeoutSeconds = 15;
  view_->load(request);
  ASSERT_TRUE(waitFor([&] { return !screen->failures.empty(); })) << "the refused load was never reported";
  EXPECT_EQ(screen->failures[0].domain, url_error::kDomain);
  EXPECT_EQ(screen->failures[0].code, url_error::kCannotConnectToHost) << screen->failures[0].description;
  EXPECT_EQ(screen->provisional, std::vector<bool>{true});
  EXPECT_FALSE(view_->isLoading());
  // Its timeout does not fail it a second time, and nothing finishes.
  loop().runUntilIdle();
  loop().advance(60);
  loop().runUntilIdle();
  EXPECT_EQ(screen->failures.size(), 1u);
  EXPECT_EQ(screen->finished, 0);
  EXPECT_EQ(std::count(screen->events.begin(), screen->events.end(), "finish"), 0);
}

TEST_P(WebEngineContract, RequestHeadersStayWithTheirOriginAcrossRedirects) {
  // Two origins: the publisher's and a foreign one (another loopback port).
  std::unique_ptr<PageServer> foreign;
  std::string end, start;
  if (real()) {
    foreign = std::make_unique<PageServer>();
    end = foreign->add("/end", "<html><body>foreign</body></html>");
    server_->redirect("/next", end);
    start = server_->redirect("/start", "/next");
  } else {
    end = "http://foreign.test/end";
    serve("/next", {"", {.redirectTo = end}});
    start = serve("/start", {"", {.redirectTo = "http://pages.test/next"}});
  }
  UrlRequest request;
  request.url = start;
  request.headers = {{kSessionHeader, "secret"}};
  request.timeoutSeconds = 15;
  view_->load(request);
  ASSERT_TRUE(waitFor([&] { return screen_->finished == 1 || !screen_->failures.empty(); }));
  ASSERT_TRUE(screen_->failures.empty()) << screen_->failures[0].description;
  EXPECT_EQ(view_->url(), end);

  // What each origin received, path and session header.
  using Received = std::vector<std::pair<std::string, std::string>>;
  Received publisher, other;
  if (real()) {
    publisher = server_->received();
    other = foreign->received();
  } else {
    for (const auto& sent : static_cast<ScriptedWebEngine&>(view_->engine()).sentRequests()) {
      std::string value;
      for (const auto& [name, v] : sent.headers)
        if (name == kSessionHeader) value = v;
      auto url = Url::parse(sent.url);
      (url->host() == "pages.test" ? publisher : other).emplace_back(url->path(), value);
    }
  }
  EXPECT_EQ(publisher, (Received{{"/start", "secret"}, {"/next", "secret"}}));
  EXPECT_EQ(other, (Received{{"/end", ""}})) << "the session header went to the foreign origin";
  // The policy saw the redirect that leaves the origin, without the header.
  auto leaving = std::find_if(screen_->actions.begin(), screen_->actions.end(),
                              [&](const NavigationAction& a) { return a.request.url == end; });
  ASSERT_NE(leaving, screen_->actions.end());
  EXPECT_TRUE(leaving->isRedirect);
  EXPECT_TRUE(leaving->request.headers.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, WebEngineContract, ::testing::Values("Scripted", "WebKitGTK"),
                         [](const auto& info) { return info.param; });

// ---- the WebKitGTK engine's shared web context ---------------------------------------------

// The process names under this process (WebKit's helpers, the test's Xvfb).
std::multiset<std::string> descendantNames() {
  std::map<pid_t, pid_t> parentOf;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');  // "pid (comm) state ppid ..."
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parentOf[std::stoi(name)] = parent;
  }
  std::multiset<std::string> names;
  for (const auto& [pid, parent] : parentOf) {
    for (pid_t up = parent; up > 1; up = parentOf.count(up) ? parentOf[up] : 0) {
      if (up != ::getpid()) continue;
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string command;
      std::getline(comm, command);
      names.insert(command);
      break;
    }
  }
  return names;
}

bool networkProcessRuns() {
  for (const auto& name : descendantNames())
    if (name.rfind("WebKitNetwork", 0) == 0) return true;
  return false;
}

class WebKitGtkContext : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_NE(testing_support::XvfbDisplay::forProcess(&error), nullptr) << error;
    server_ = std::make_unique<PageServer>();
  }

  // A view on the engine that loads `path` and waits for its navigation to finish.
  std::shared_ptr<WebView> open(const std::string& path) {
    auto view = WebView::create(env_.env(), Rect(0, 0, 320, 480));
    view->setNavigationDelegate(screen_);
    view->addScriptMessageHandler(screen_, "probe");
    const int finished = screen_->finished;
    UrlRequest request;
    request.url = server_->base() + path;
    request.timeoutSeconds = 15;
    view->load(request);
    EXPECT_TRUE(loop().runUntil([&] { return screen_->finished > finished || !screen_->failures.empty(); }, kRealBound));
    EXPECT_TRUE(screen_->failures.empty()) << screen_->failures[0].description;
    return view;
  }
  RunLoop& loop() { return env_->mainLoop(); }
  // For what no event of the loop announces (a process that has ended): looks again every
  // 50 ms of real time, for at most kRealBound.
  bool poll(const std::function<bool()>& done) {
    for (int i = 0; i < kRealBound * 20; ++i)
      if (loop().runUntil(done, 0.05)) return true;
    return done();
  }
  static int made() { return webkit_gtk::webContextCounts().made; }
  static int alive() { return webkit_gtk::webContextCounts().alive; }

  std::unique_ptr<PageServer> server_;
  TestEnvironment env_;
  std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
};

// The context (and WebKit's network process) goes a grace period after the last view has
// closed; a view within it keeps it, a view after it gets a fresh one, and cookies with an
// expiry come through. Work still under way when a view closes never calls back.
TEST_F(WebKitGtkContext, IsReleasedAGracePeriodAfterTheLastViewAndMadeAfreshForTheNext) {
  constexpr double kGrace = webkit_gtk::kWebContextGraceSeconds;
  server_->add("/set", "<html><body><script>document.cookie = 'kept=1; max-age=3600; path=/';"
                       "</script>set</body></html>");
  server_->add("/page", "<html><body>page</body></html>");
  server_->add("/cookies", "<html><body><script>"
                           "window.webkit.messageHandlers.probe.postMessage(document.cookie);</script></body></html>");
  const int madeBefore = made();
  auto first = open("/set");
  ASSERT_EQ(made(), madeBefore + 1);
  // Earlier tests' contexts have been finalized: only this one is left.
  ASSERT_TRUE(poll([] { return alive() == 1; })) << alive() << " contexts alive";
  ASSERT_TRUE(networkProcessRuns());

  first.reset();
  loop().advance(kGrace - 0.01);
  EXPECT_EQ(alive(), 1) << "released before its grace period";
  auto second = open("/page");
  EXPECT_EQ(made(), madeBefore + 1) << "a view within the grace period made a new context";
  // Late results of a view that has gone are dropped.
  bool calledBack = false;
  second->evaluateJavaScript("document.title", [&](const Json&, const std::optional<Error>&) { calledBack = true; });
  second->snapshot([&](ImagePtr) { calledBack = true; });
  second.reset();
  loop().advance(0.02);  // past the first view's grace period: the second one's counts
  loop().runUntilIdle();
  EXPECT_EQ(alive(), 1) << "the second view's close did not restart the grace period";

  loop().advance(kGrace);
  ASSERT_TRUE(poll([] { return alive() == 0; })) << "something still holds the context";
  EXPECT_TRUE(poll([] { return !networkProcessRuns(); }))
      << "WebKit's network process outlived the context";
  EXPECT_FALSE(calledBack);

  auto third = open("/cookies");
  EXPECT_EQ(made(), madeBefore + 2);
  ASSERT_TRUE(loop().runUntil([&] { return !screen_->messages.empty(); }, kRealBound));
  EXPECT_NE(screen_->messages.back().body.get<std::string>().find("kept=1"), std::string::npos)
      << "a cookie with an expiry did not outlast the context: " << screen_->messages.back().body;
  // The environment goes with the timer still pending: nothing fires into the gone factory.
  third.reset();
  loop().advance(kGrace / 2);
}

}  // namespace
}  // namespace platform
