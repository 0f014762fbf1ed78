#pragma once
// The agreement pages: a two-segment control over a paging scroll view with the two
// agreement documents of the server configuration, an agree button and (unless the
// opener passes true as params) a disagree button. Either button goes back, then reports
// the player's choice through agreementResult. Segment and page follow each other: a
// segment change scrolls (animated), the end of a swipe selects the segment.
//
// A document whose URL path extension contains the string table's text extension is
// fetched with the shared URL session and shown as plain text, once; the page shows the
// loading indicator meanwhile, and a UI text when the document cannot be loaded or
// decoded. Other documents are web pages, loaded (without cache, 15 s timeout) each time
// they are shown until one load has finished; the page shows the loading indicator until
// its navigation finishes or fails. Only http and https documents are requested.
//
// Main thread.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/scroll_view.h"
#include "platform/webkit/web_view.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Button;
class SegmentedControl;
class TextView;
class View;
}  // namespace platform

namespace sdk {

class AgreementPagesController : public SdkScreenController,
                                 public platform::ScrollViewDelegate,
                                 public platform::WebNavigationDelegate {
 public:
  static constexpr int kPageCount = 2;
  // Space kept between the view and the key window's safe area on every side.
  static constexpr double kSafeAreaMargin = 10;
  static constexpr double kSegmentCornerRadius = 2;

  AgreementPagesController();
  ~AgreementPagesController() override;
  std::string_view className() const override { return "AgreementPagesController"; }

  // Called with true after agree, false after disagree (after going back).
  void setAgreementResult(std::function<void(bool agreed)> result) { agreementResult_ = std::move(result); }

  // Whether `url` names a plain-text document: its path extension contains `extension`
  // (never for an empty extension or a URL that does not parse).
  static bool isTextDocument(const std::string& url, const std::string& extension);

  const std::shared_ptr<platform::SegmentedControl>& segmentedControl() const { return segments_; }
  const std::shared_ptr<platform::ScrollView>& scrollView() const { return scroll_; }
  const std::shared_ptr<platform::Button>& agreeButton() const { return agree_; }
  // Null when params is true.
  const std::shared_ptr<platform::Button>& disagreeButton() const { return disagree_; }
  // The page's content view; its text view, or null for a web page.
  std::shared_ptr<platform::View> pageView(int page) const;
  std::shared_ptr<platform::TextView> textView(int page) const;
  // The page's web view, or null for a text page.
  std::shared_ptr<platform::WebView> webView(int page) const;
  // The address a web page loads: the document's URL percent-decoded, then encoded again
  // as a query is (so a URL with or without escapes loads the same).
  static std::string webPageAddress(const std::string& url);
  const std::string& pageUrl(int page) const;
  int currentPage() const { return current_; }

  // Shows a page: selects its segment, scrolls to it (animated or not) and loads it when
  // it has not been loaded. Out-of-range pages are ignored.
  void showPage(int page, bool animated);

  void agreeTapped();
  void disagreeTapped();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;

  void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

  void didFinishNavigation(platform::WebView& view) override;
  void didFailNavigation(platform::WebView& view, const platform::Error& error, bool provisional) override;

  struct PageTexts;

 private:
  struct Page {
    std::string url;
    std::shared_ptr<platform::View> view;
    std::shared_ptr<platform::TextView> text;  // null for a web page
    std::shared_ptr<platform::WebView> web;    // null for a text page
    bool loading = false;
  };

  void makePage(int index, const std::string& url);
  void loadPage(int index);
  void textLoaded(int index, std::string text);
  void webPageEnded(platform::WebView& view);
  // The page the scroll position shows (1 when the offset over the width is non-zero).
  int pageAtOffset() const;
  void finish(bool agreed);

  std::shared_ptr<platform::SegmentedControl> segments_;
  std::shared_ptr<platform::ScrollView> scroll_;
  std::shared_ptr<platform::Button> agree_;
  std::shared_ptr<platform::Button> disagree_;
  std::array<Page, kPageCount> pages_;
  int current_ = 0;
  std::function<void(bool)> agreementResult_;
};

}  // namespace sdk
