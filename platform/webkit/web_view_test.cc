/*
 * Exercises WebView through a scripted engine whose pages, redirects and dialogs each test sets up
 * by address. One Recorder plays navigation delegate, UI delegate and script handler, and logs
 * what reaches it. Nothing moves until the test runs the main loop, and timeouts pass only when it
 * advances the clock, so the order of events can be compared exactly. The last test leaves the
 * scripted factory out and uses the environment's own.
 */
#include "platform/webkit/web_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/uikit/renderer.h"
#include "platform/webkit/scripted_web_engine.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::TestEnvironment;

// Records what the view reports; answers as its knobs say.
struct Recorder : WebNavigationDelegate, WebUiDelegate, ScriptMessageHandler {
  // One log for both delegate roles, so a test can compare the order of navigation, window and
  // alert events in a single list.
  std::vector<std::string> events;
  std::vector<NavigationAction> actions;
  std::vector<Error> failures;
  std::vector<ScriptMessage> messages;
  // Held, unanswered, when set: the test answers later or drops it.
  bool holdDecisions = false;
  std::vector<std::function<void(NavigationPolicy)>> heldDecisions;
  // Holds the latest alert's completion; the page stays stopped at its alert until a test calls
  // it.
  std::function<void()> heldAlert;
  bool dropDialogs = false;
  std::shared_ptr<WebView> newWindowView;

  void decidePolicy(WebView&, const NavigationAction& action, std::function<void(NavigationPolicy)> decision) override {
    actions.push_back(action);
    if (holdDecisions) heldDecisions.push_back(std::move(decision));
    else decision(NavigationPolicy::allow);
  }
  void didStartNavigation(WebView&) override { events.push_back("start"); }
  void didFinishNavigation(WebView&) override { events.push_back("finish"); }
  void didFailNavigation(WebView&, const Error& error, bool provisional) override {
    events.push_back(provisional ? "fail provisional" : "fail");
    failures.push_back(error);
  }
  std::shared_ptr<WebView> createWebView(WebView&, const NavigationAction&) override {
    events.push_back("new window");
    return newWindowView;
  }
  // The event is logged even when the completion is dropped. With dropDialogs set, `done` dies
  // unanswered on return, which sets off the view's fallback.
  void runAlert(WebView&, const std::string& message, std::function<void()> done) override {
    events.push_back("alert " + message);
    if (!dropDialogs) heldAlert = std::move(done);
  }
  void runConfirm(WebView&, const std::string&, std::function<void(bool)> done) override {
    if (!dropDialogs) done(true);
  }
  void runPrompt(WebView&, const std::string&, const std::string&,
                 std::function<void(std::optional<std::string>)> done) override {
    if (!dropDialogs) done(std::string("answer"));
  }
  void didReceiveScriptMessage(WebView&, const ScriptMessage& message) override { messages.push_back(message); }
};

class WebViewTest : public ::testing::Test {
 protected:
  // env_ is declared before web_, so it exists when the factory is installed in it. The install
  // must come before WebView::create, which takes its engine from the environment's factory.
  WebViewTest() : web_(ScriptedWebEngineFactory::install(env_.env())) {
    view_ = WebView::create(env_.env(), Rect(0, 0, 40, 30));
    view_->setNavigationDelegate(recorder_);
    view_->setUiDelegate(recorder_);
  }
  // The cast holds because the fixture installs the scripted factory before it makes the view; a
  // view from any other factory must not be cast this way.
  ScriptedWebEngine& engine() { return static_cast<ScriptedWebEngine&>(view_->engine()); }
  RunLoop& loop() { return env_->mainLoop(); }
  void load(const std::string& url, double timeout = 15) {
    UrlRequest request;
    request.url = url;
    request.timeoutSeconds = timeout;
    view_->load(request);
  }

  TestEnvironment env_;
  ScriptedWebEngineFactory& web_;
  // The only lasting owner of the recorder, since the view keeps weak pointers. Resetting it ends
  // the recorder's life, as DelegatesAreHeldWeakly relies on.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<WebView> view_;
};

TEST_F(WebViewTest, NothingIsReportedInsideTheCallThatStartedIt) {
  load("https://pages.test/a");
  view_->evaluateJavaScript("1", [&](const Json&, const std::optional<Error>&) { recorder_->events.push_back("js"); });
  // Both calls have returned, yet nothing may be logged before the loop runs: a caller can finish
  // its own setup before any callback arrives.
  EXPECT_TRUE(recorder_->events.empty());
  EXPECT_TRUE(view_->isLoading());
  loop().runUntilIdle();
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "finish", "js"}));
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(view_->estimatedProgress(), 1);
  EXPECT_EQ(view_->url(), "https://pages.test/a");
}

TEST_F(WebViewTest, DelegatesAndHandlersAreHeldWeakly) {
  view_->addScriptMessageHandler(recorder_, "pay");
  // The page posts to "pay" after its handler has died, so the load also covers a message whose
  // weak pointer no longer locks.
  web_.script("https://pages.test/a", {.steps = {scripted::PostMessage{"pay", Json{{"order", 1}}}}});
  std::weak_ptr<Recorder> weak = recorder_;
  recorder_.reset();
  EXPECT_TRUE(weak.expired()) << "the view keeps its delegate or handler alive";
  // Without a delegate the navigation is allowed and nothing is reported anywhere.
  load("https://pages.test/a");
  loop().runUntilIdle();
  // The request went out although no delegate was there to allow it: the view answers allow by
  // itself.
  EXPECT_EQ(engine().sentRequests().size(), 1u);
  EXPECT_EQ(view_->estimatedProgress(), 1);
}

TEST_F(WebViewTest, ADecisionDroppedUnansweredCancelsAndASecondAnswerIsIgnored) {
  recorder_->holdDecisions = true;
  load("https://pages.test/a");
  loop().runUntilIdle();
  ASSERT_EQ(recorder_->heldDecisions.size(), 1u);
  // Clearing the vector destroys the last copy of the callback, and that destruction is what
  // answers cancel.
  recorder_->heldDecisions.clear();  // dropped without an answer
  loop().runUntilIdle();
  EXPECT_TRUE(engine().sentRequests().empty());
  EXPECT_FALSE(view_->isLoading()) << "a dropped decision left the view loading";

  load("https://pages.test/b");
  loop().runUntilIdle();
  ASSERT_EQ(recorder_->heldDecisions.size(), 1u);
  // This is a copy, with the original still in the vector. Both share one answer, so the second
  // call below does nothing and a single request is sent.
  auto decision = recorder_->heldDecisions[0];
  decision(NavigationPolicy::allow);
  decision(NavigationPolicy::allow);
  loop().runUntilIdle();
  EXPECT_EQ(engine().sentRequests().size(), 1u);
  // Only the second load appears: a load cancelled by policy reports neither a start nor a
  // failure.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(WebViewTest, DialogsWaitForTheirAnswerAndFallBackWhenNoneComes) {
  web_.script("https://pages.test/d", {.steps = {scripted::Alert{"hello"}, scripted::Confirm{"sure?"},
                                                 scripted::Prompt{"name?", "x"}}});
  load("https://pages.test/d");
  loop().runUntilIdle();
  EXPECT_EQ(recorder_->events.back(), "alert hello");
  EXPECT_TRUE(engine().dialogAnswers().empty()) << "the page went on before the alert was dismissed";
  EXPECT_TRUE(view_->isLoading());
  recorder_->heldAlert();
  loop().runUntilIdle();
  // The answers are stored in page order: 0 is the alert, 1 the confirm, 2 the prompt. The second
  // load below appends its own as 3, 4 and 5.
  ASSERT_EQ(engine().dialogAnswers().size(), 3u);
  EXPECT_TRUE(engine().dialogAnswers()[1].confirmed);
  EXPECT_EQ(engine().dialogAnswers()[2].promptText, "answer");
  EXPECT_EQ(recorder_->events.back(), "finish");

  // A delegate that drops the completions: the page still goes on, with the defaults.
  recorder_->dropDialogs = true;
  load("https://pages.test/d");
  loop().runUntilIdle();
  ASSERT_EQ(engine().dialogAnswers().size(), 6u);
  EXPECT_FALSE(engine().dialogAnswers()[4].confirmed);
  EXPECT_EQ(engine().dialogAnswers()[5].promptText, std::nullopt);
  EXPECT_EQ(recorder_->events.back(), "finish");
}

TEST_F(WebViewTest, APageThatNeverAnswersFailsAtItsTimeout) {
  web_.script("https://pages.test/slow", {.outcome = ScriptedPage::Outcome::never});
  load("https://pages.test/slow", 15);
  loop().runUntilIdle();
  // Stops a millisecond short of the 15 second limit, where only the start may have been reported;
  // the next 0.001 reaches it.
  loop().advance(14.999);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start"}));
  loop().advance(0.001);
  ASSERT_EQ(recorder_->failures.size(), 1u);
  EXPECT_EQ(recorder_->failures[0].domain, url_error::kDomain);
  EXPECT_EQ(recorder_->failures[0].code, url_error::kTimedOut);
  EXPECT_EQ(recorder_->events.back(), "fail");
  EXPECT_FALSE(view_->isLoading());
  loop().advance(60);
  EXPECT_EQ(recorder_->failures.size(), 1u) << "the timeout fired twice";
}

TEST_F(WebViewTest, AFinishedLoadCancelsItsTimeoutAndANewLoadReplacesTheOld) {
  web_.script("https://pages.test/slow", {.outcome = ScriptedPage::Outcome::never});
  load("https://pages.test/slow", 15);
  loop().runUntilIdle();
  loop().advance(10);
  load("https://pages.test/a", 15);
  loop().runUntilIdle();
  // By now 40 seconds have passed since the first load, beyond both deadlines (15 for the first,
  // 25 for the second). No failure may come from the replaced load or from the finished one.
  loop().advance(30);
  EXPECT_TRUE(recorder_->failures.empty());
  // The replaced load leaves its start in the log but gets no finish or failure of its own.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "start", "finish"}));
}

TEST_F(WebViewTest, RedirectsCarryTheRequestHeadersOnlyOnTheSameOrigin) {
  struct Case {
    std::string from, to;
    bool carried;
  } cases[] = {
      {"https://pub.test/a", "https://pub.test/b", true},
      {"https://pub.test/a", "https://PUB.test:443/b", true},
      {"https://pub.test/a", "https://other.test/b", false},
      {"https://pub.test/a", "http://pub.test/b", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", false},
      {"https://pub.test/a", "not a url", false},
  };
  for (const auto& c : cases) {
    UrlRequest request;
    request.url = c.from;
    request.headers = {{"X-Token", "secret"}};
    EXPECT_EQ(headersForRedirect(request, c.to).empty(), !c.carried) << c.from << " -> " << c.to;
  }

  web_.script("https://pub.test/start", {.redirectTo = "https://pub.test/next"});
  web_.script("https://pub.test/next", {.redirectTo = "https://other.test/end"});
  UrlRequest request;
  request.url = "https://pub.test/start";
  request.headers = {{"X-Token", "secret"}};
  view_->load(request);
  loop().runUntilIdle();
  const auto& sent = engine().sentRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].headers, request.headers);
  EXPECT_EQ(sent[2].url, "https://other.test/end");
  EXPECT_TRUE(sent[2].headers.empty()) << "the header left the publisher's origin";
  ASSERT_EQ(recorder_->actions.size(), 3u);
  EXPECT_TRUE(recorder_->actions[2].isRedirect);
  EXPECT_TRUE(recorder_->actions[2].request.headers.empty());
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(WebViewTest, ANewWindowLoadsInTheViewTheUiDelegateReturns) {
  web_.script("https://pages.test/opener",
              {.steps = {scripted::Navigate{"https://pages.test/popup", true, true}}});
  auto other = WebView::create(env_.env(), Rect(0, 0, 10, 10));
  recorder_->newWindowView = other;
  load("https://pages.test/opener");
  loop().runUntilIdle();
  EXPECT_EQ(static_cast<ScriptedWebEngine&>(other->engine()).loads().size(), 1u);
  EXPECT_EQ(other->url(), "https://pages.test/popup");
  EXPECT_EQ(view_->url(), "https://pages.test/opener");
}

TEST_F(WebViewTest, TheViewDrawsTheLastSnapshotOfThePage) {
  web_.setSnapshotColor(Color{0, 0, 1, 1});
  EXPECT_EQ(view_->lastSnapshot(), nullptr);
  load("https://pages.test/a");
  loop().runUntilIdle();
  ASSERT_NE(view_->lastSnapshot(), nullptr);
  EXPECT_EQ(view_->lastSnapshot()->size().width, 40);
  ImagePtr picture = Renderer::renderView(*view_, 1);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->pixel(20, 15), (Color{0, 0, 1, 1}));

  view_->setFrame(Rect(0, 0, 80, 60));
  EXPECT_EQ(engine().size().width, 80) << "the engine did not follow the view's size";
}

TEST_F(WebViewTest, AnEngineThatCannotRunFailsItsLoads) {
  // The environment's own factory without a display: WebKitGTK cannot start.
  TestEnvironment other;
  const char* display = std::getenv("DISPLAY");
  std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  auto view = WebView::create(other.env());
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  auto recorder = std::make_shared<Recorder>();
  view->setNavigationDelegate(recorder);
  UrlRequest request;
  request.url = "https://pages.test/a";
  view->load(request);
  other->mainLoop().runUntilIdle();
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].code, web_error::kEngineUnavailable);
}

}  // namespace
}  // namespace platform
