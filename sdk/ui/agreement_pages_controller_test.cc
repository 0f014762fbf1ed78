/*
 * Drives the two-page document screen against a fake URL session, with simulated touches and a
 * loop whose time the tests move on. The fixture installs the fake and the two document links
 * first; show() then pushes the screen over a root controller, and answerNext() completes the
 * oldest pending request and runs what follows from it. Work passes through the main queue, so the
 * tests call settle() before they look at views, requests or results. The tests cover loading and
 * its failures, the choice between text and web pages, the segment and scroll link, the order of
 * going back and reporting, and a screen that goes away during a load.
 */
#include "sdk/ui/agreement_pages_controller.h"

#include <gtest/gtest.h>

#include "platform/net/url_session_fake.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/text_view.h"
#include "sdk/base/server_config.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

constexpr const char* kFirstUrl = "http://docs.test/static/agreement.txt";
constexpr const char* kSecondUrl = "http://docs.test/static/privacy.txt";

// Looks at direct subviews only, so an indicator nested deeper would count as absent.
bool hasIndicator(const platform::View& view) {
  for (const auto& sub : view.subviews())
    if (std::dynamic_pointer_cast<LoadingIndicator>(sub)) return true;
  return false;
}

class AgreementPagesTest : public testing::UiFixture {
 protected:
  // The raw pointer is taken before the move, since `fake` is null afterwards. From then on the
  // environment owns the session.
  AgreementPagesTest() {
    auto fake = std::make_unique<platform::FakeUrlSession>();
    session = fake.get();
    EXPECT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    setDocuments(kFirstUrl, kSecondUrl);
  }
  // Replaces the whole config, so a nullopt also clears a link set by an earlier call. A test that
  // wants other links calls this before show(), because the first page loads as the screen
  // appears.
  void setDocuments(std::optional<std::string> first, std::optional<std::string> second) {
    auto config = std::make_shared<ServerConfig>();
    config->links = std::make_shared<LinkSet>();
    config->links->firstDocumentUrl = std::move(first);
    config->links->secondDocumentUrl = std::move(second);
    state().setServerConfig(config);
  }
  // The pages pushed over a root screen in a login container on screen.
  std::shared_ptr<AgreementPagesController> show(std::optional<bool> params = false) {
    // The root gives the pages a screen to go back to; without it a return could not be told from
    // an unchanged stack.
    root = std::make_shared<SdkScreenController>();
    nav = std::make_shared<SdkNavigationController>();
    nav->pushViewController(root, false);
    manager().present(nav);
    settle();
    pages = std::make_shared<AgreementPagesController>();
    // With nullopt setParams() is never called, which lets a test see how the controller behaves
    // by default.
    if (params) pages->setParams(*params);
    // The top controller is noted at the moment of the call. Looking at it afterwards could not
    // show whether the screen went back before or after the report.
    pages->setAgreementResult([this](bool agreed) {
      results.push_back(agreed);
      topWhenCalled = nav->topViewController();
    });
    nav->pushViewController(pages, false);
    settle();
    return pages;
  }
  // Runs the session's completions, then what they post to the main queue.
  void deliver() {
    session->flush();
    settle();
  }
  // False means that nothing was pending or that the session refused the answer; callers assert on
  // it so that a request that was never sent fails the test.
  bool answerNext(platform::FakeAnswer answer) {
    auto pending = session->pendingTasks();
    if (pending.empty()) return false;
    bool ok = session->complete(pending.front(), std::move(answer));
    deliver();
    return ok;
  }
  const UiTexts& texts() { return state().uiTexts(); }

  platform::FakeUrlSession* session = nullptr;
  std::shared_ptr<SdkScreenController> root;
  std::shared_ptr<SdkNavigationController> nav;
  std::shared_ptr<AgreementPagesController> pages;
  // A list rather than a single flag, so that a choice reported twice would show.
  std::vector<bool> results;
  // Keeps its value from one show() to the next. That cannot hide a failure, as each show() makes
  // a new root and the old one is kept alive here, so their addresses differ.
  std::shared_ptr<platform::ViewController> topWhenCalled;
};

TEST_F(AgreementPagesTest, TextPagesLoadOnceEachUnderTheirIndicator) {
  show();
  EXPECT_TRUE(pages->backButton()->isHidden());
  EXPECT_TRUE(pages->closeButton()->isHidden());
  ASSERT_EQ(session->requestCount(), 1u) << "the first page loads as the screen appears";
  platform::UrlRequest request = session->requests()[0];
  EXPECT_EQ(request.url, kFirstUrl);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.timeoutSeconds, 15);
  EXPECT_EQ(request.cachePolicy, platform::UrlRequest::CachePolicy::reloadIgnoringLocalCacheData);
  auto first = pages->textView(0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isEditable());
  EXPECT_TRUE(hasIndicator(*first));

  // Showing the page again while it loads asks for nothing more.
  pages->showPage(0, false);
  settle();
  EXPECT_EQ(session->requestCount(), 1u);

  // Mixes one-, two- and four-byte UTF-8 sequences and ends in a newline, so the exact comparison
  // below would notice trimming or a wrong decoding.
  const std::string document = "Agreement \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xF0\x9F\x93\x9C\n";
  ASSERT_TRUE(answerNext(platform::FakeAnswer::text(200, document)));
  EXPECT_EQ(first->text(), document);
  EXPECT_FALSE(hasIndicator(*first));

  pages->showPage(1, false);
  settle();
  // Has to be an ASSERT, because the next line indexes the second request.
  ASSERT_EQ(session->requestCount(), 2u);
  EXPECT_EQ(session->requests()[1].url, kSecondUrl);
  ASSERT_TRUE(answerNext(platform::FakeAnswer::text(200, "Privacy")));
  EXPECT_EQ(pages->textView(1)->text(), "Privacy");

  // Both pages have their text by now, so visiting each again must leave the count at 2.
  pages->showPage(0, false);
  pages->showPage(1, false);
  settle();
  EXPECT_EQ(session->requestCount(), 2u) << "a page with its text is not loaded again";
  EXPECT_EQ(first->text(), document);
}

TEST_F(AgreementPagesTest, FailedAndUndecodableLoadsShowTheirTexts) {
  struct Case {
    const char* what;
    platform::FakeAnswer answer;
    std::string expected;
  };
  // A transport error, an empty body and a 404 with a readable body share one text. Only a 200
  // whose bytes are not UTF-8 gets the other: 0xFF and 0xFE occur nowhere in valid UTF-8.
  const std::vector<Case> cases{
      {"network error", platform::FakeAnswer::failure(platform::url_error::kTimedOut), texts().view<UiLayerTexts>().agreementLoadFailedText()},
      {"empty body", platform::FakeAnswer::text(200, ""), texts().view<UiLayerTexts>().agreementLoadFailedText()},
      {"error page", platform::FakeAnswer::text(404, "Not found"), texts().view<UiLayerTexts>().agreementLoadFailedText()},
      {"not UTF-8", platform::FakeAnswer::http(200, {'A', 0xFF, 0xFE, 'B'}), texts().view<UiLayerTexts>().agreementUndecodableText()},
  };
  // If either text were empty, the comparisons below could pass on a text view that nobody had
  // written to.
  ASSERT_FALSE(texts().view<UiLayerTexts>().agreementLoadFailedText().empty());
  ASSERT_FALSE(texts().view<UiLayerTexts>().agreementUndecodableText().empty());
  for (const Case& c : cases) {
    // A new screen for each case keeps the text of one answer out of the next. It is never put in
    // a window; view() is called for its effect alone.
    auto screen = std::make_shared<AgreementPagesController>();
    screen->view();
    screen->showPage(0, false);
    settle();
    ASSERT_TRUE(answerNext(c.answer)) << c.what;
    EXPECT_EQ(screen->textView(0)->text(), c.expected) << c.what;
    EXPECT_FALSE(hasIndicator(*screen->textView(0))) << c.what;
  }
  // One request for each of the four cases, so a failed load is not repeated by itself.
  EXPECT_EQ(session->requestCount(), cases.size());
}

TEST_F(AgreementPagesTest, OnlyUrlsWithTheTextExtensionAreTextPages) {
  const std::string ext = state().strings().view<UiStrings>().agreementTextExtension();
  // The URLs below are spelled with "txt", so they only mean something while the string table
  // holds the same extension.
  ASSERT_EQ(ext, "txt");
  struct Case {
    std::string url;
    bool text;
  };
  // The end of the path decides, and case matters: "doc.utxt" ends in "txt" and passes, "doc.TXT"
  // does not. A "txt" in a folder name or in the query does not count, while a query or fragment
  // behind a matching path does no harm. A bare "doc.txt" without scheme and host is refused.
  for (const Case& c : std::vector<Case>{{"http://a.test/doc.txt", true},
                                         {"http://a.test/doc.txt?lang=en#top", true},
                                         {"http://a.test/doc.utxt", true},
                                         {"http://a.test/doc%2Etxt", true},
                                         {"http://a.test/doc.TXT", false},
                                         {"http://a.test/txt/doc.html", false},
                                         {"http://a.test/doc.html?f=a.txt", false},
                                         {"http://a.test/", false},
                                         {"doc.txt", false},
                                         {"", false}})
    EXPECT_EQ(AgreementPagesController::isTextDocument(c.url, ext), c.text) << c.url;
  // Every string ends with the empty string, so an empty extension needs a refusal of its own.
  EXPECT_FALSE(AgreementPagesController::isTextDocument("http://a.test/doc.txt", ""));

  // A web page gets a view of its own but no text view and no request.
  setDocuments("http://docs.test/agreement.html", std::nullopt);
  show();
  EXPECT_FALSE(pages->textView(0));
  EXPECT_FALSE(pages->textView(1));
  // The second link is unset here, yet its page still has a view, which keeps both segments
  // usable.
  ASSERT_TRUE(pages->pageView(0));
  ASSERT_TRUE(pages->pageView(1));
  pages->showPage(1, false);
  settle();
  EXPECT_EQ(session->requestCount(), 0u);
}

TEST_F(AgreementPagesTest, SegmentAndScrollPositionFollowEachOther) {
  show();
  auto window = manager().currentKeyWindow();
  ASSERT_TRUE(window);
  platform::EdgeInsets safe = window->safeAreaInsets();
  platform::Rect frame = pages->view()->convert(pages->view()->bounds(), nullptr);
  platform::Rect screen = window->bounds();
  // The view lies 10 points inside the safe area on all four sides: with a screen starting at 0
  // and a top inset of 20, its top edge is at 30.
  EXPECT_DOUBLE_EQ(frame.minX(), screen.minX() + safe.left + 10);
  EXPECT_DOUBLE_EQ(frame.minY(), screen.minY() + safe.top + 10);
  EXPECT_DOUBLE_EQ(frame.maxX(), screen.maxX() - safe.right - 10);
  EXPECT_DOUBLE_EQ(frame.maxY(), screen.maxY() - safe.bottom - 10);

  auto segments = pages->segmentedControl();
  auto scroll = pages->scrollView();
  EXPECT_EQ(segments->title(0), texts().view<UiLayerTexts>().agreementFirstSegmentTitle());
  EXPECT_EQ(segments->title(1), texts().view<UiLayerTexts>().agreementSecondSegmentTitle());
  EXPECT_EQ(segments->cornerRadius(), 2);
  EXPECT_EQ(segments->titleColor(platform::controlStateNormal), style().themeColor());
  EXPECT_EQ(segments->titleColor(platform::controlStateSelected), style().themeColor());
  EXPECT_EQ(segments->selectedSegmentIndex(), 0);
  const double width = scroll->bounds().width();
  ASSERT_GT(width, 0);
  // The pages lie side by side, each as wide as the scroll view, so page 1 begins at an offset of
  // one width.
  EXPECT_EQ(scroll->contentSize().width, 2 * width);

  // Tapping the second segment scrolls there, animated.
  auto b = segments->bounds();
  // Three quarters of the width falls in the right half, which is the second of the two segments.
  ui.tapAt(*segments, {b.width() * 0.75, b.height() / 2});
  // The page number changes with the tap itself, before the loop has moved the scroll animation
  // on.
  EXPECT_EQ(pages->currentPage(), 1);
  loop().advance(1);
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().x, width);
  EXPECT_EQ(session->requests().back().url, kSecondUrl);

  // A swipe back to the first page selects its segment.
  ui.pan(*scroll, {width * 0.7, 0});
  // The drag covers only 0.7 of a page. The extra second lets the scroll view come to rest on a
  // whole page, so the offset can be compared with exactly 0.
  loop().advance(1);
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 0);
  EXPECT_EQ(segments->selectedSegmentIndex(), 0);
  EXPECT_EQ(pages->currentPage(), 0);
  // And forward again.
  ui.pan(*scroll, {-width * 0.7, 0});
  loop().advance(1);
  settle();
  EXPECT_EQ(segments->selectedSegmentIndex(), 1);
}

TEST_F(AgreementPagesTest, AgreeAndDisagreeGoBackThenReport) {
  struct Case {
    std::optional<bool> params;
    bool tapAgree;
    bool disagreeShown;
  };
  // False and unset parameters both show the disagree button; true leaves it out, so that case can
  // only tap agree.
  for (const Case& c : std::vector<Case>{{false, true, true}, {false, false, true}, {std::nullopt, false, true},
                                         {true, true, false}}) {
    results.clear();
    show(c.params);
    // Checks the accessor and a lookup by identifier, so a button that was created but never put
    // on screen would be noticed.
    EXPECT_EQ(static_cast<bool>(pages->disagreeButton()), c.disagreeShown);
    EXPECT_EQ(static_cast<bool>(ui.findById("disagreeButton")), c.disagreeShown);
    if (c.disagreeShown) {
      EXPECT_EQ(pages->disagreeButton()->backgroundColor(), platform::colors::withAlpha(platform::colors::lightGray, 0.5));
      EXPECT_EQ(pages->disagreeButton()->currentTitle(), texts().view<UiLayerTexts>().agreementDisagreeTitle());
    }
    EXPECT_EQ(pages->agreeButton()->currentTitle(), texts().view<UiLayerTexts>().agreementAgreeTitle());
    // The disagree button is dereferenced only where tapAgree is false, and all such cases expect
    // it to exist.
    ui.tap(c.tapAgree ? *pages->agreeButton() : *pages->disagreeButton());
    settle();
    EXPECT_EQ(results, std::vector<bool>{c.tapAgree});
    EXPECT_EQ(topWhenCalled, root) << "the screen has gone back before the choice is reported";
    EXPECT_EQ(nav->topViewController(), root);
    // Takes the container away and lets its closing finish, so the next case presents its own on a
    // clean stack.
    manager().dismissTop();
    loop().advance(1);
    settle();
  }
}

TEST_F(AgreementPagesTest, ALoadFinishingAfterTheScreenWentTouchesNothing) {
  show();
  std::weak_ptr<AgreementPagesController> weak = pages;
  // Called while the first page's request is still pending; no answer has been delivered since
  // show().
  pages->agreeTapped();
  pages.reset();
  settle();
  // Fails if the pending request or its completion held the screen strongly.
  EXPECT_TRUE(weak.expired());
  // True only if the request outlived the screen, so its completion really does run with the
  // controller gone.
  ASSERT_TRUE(answerNext(platform::FakeAnswer::text(200, "late")));
}

}  // namespace
}  // namespace sdk
