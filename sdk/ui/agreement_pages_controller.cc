/*
 * Builds and drives a two-page document pager whose pages are plain text views or web views,
 * chosen by URL. viewDidLoad creates the controls and both pages without loading anything. Segment
 * changes, finished swipes and viewDidAppear all lead to showPage, which records the current page,
 * aligns segment and scroll offset, and asks loadPage for the content. Text arrives on the
 * session's queue and is handed to the main loop before a page is touched, while web pages report
 * back through the navigation delegate. Layout reads the recorded page to restore the scroll
 * position, and both buttons end in finish.
 */
#include "sdk/ui/agreement_pages_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/net/url_session.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/text_view.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

constexpr double kPadding = 10;
constexpr double kSegmentHeight = 32;
constexpr double kButtonHeight = 40;
constexpr double kTextFontSize = 13;
// In seconds; applies to web page loads and text downloads alike.
constexpr double kLoadTimeoutSeconds = 15;
constexpr platform::Color kTextColor = platform::colors::gray;
constexpr platform::Color kWebScrollBackground{0.94, 0.94, 0.94, 1};

// The text after the last "." of the path's last component ("" when it has none).
std::string pathExtension(const platform::Url& url) {
  // Falls back to the raw path when the path cannot be percent-decoded. For example,
  // "/docs/terms.v2.txt/" loses its trailing slash, its last component is "terms.v2.txt", and the
  // result is "txt".
  std::string path = url.decodedPath().value_or(url.path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden file name rather than an extension, so ".txt" alone gives "".
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

}  // namespace

// The texts a text page shows in place of its document (copied for the session's queue).
struct AgreementPagesController::PageTexts {
  // Shown after a transport error, a status outside 200-299 or an empty body.
  std::string loadFailed;
  // Shown when a successful, non-empty body is not valid UTF-8.
  std::string undecodable;
};

namespace {

// What a finished download shows: the document, or the UI text saying why it cannot.
std::string pageText(const std::optional<std::vector<std::uint8_t>>& data,
                     const std::optional<platform::UrlResponse>& response,
                     const std::optional<platform::Error>& error, const AgreementPagesController::PageTexts& texts) {
  // An error page (404, 500...) is not the document: it counts as a failed load.
  bool answered = !error && response && response->statusCode >= 200 && response->statusCode < 300;
  // An empty body counts as a failure too: a 204 without data gives the load-failed text, not a
  // blank page.
  if (!answered || !data || data->empty()) return texts.loadFailed;
  std::string text(data->begin(), data->end());
  if (!platform::isValidUtf8(text)) return texts.undecodable;
  return text;
}

}  // namespace

AgreementPagesController::AgreementPagesController() = default;
AgreementPagesController::~AgreementPagesController() = default;

bool AgreementPagesController::isTextDocument(const std::string& url, const std::string& extension) {
  // Without this check every parsable URL would count as text, because searching for an empty
  // string always succeeds at position 0.
  if (extension.empty()) return false;
  auto parsed = platform::Url::parse(url);
  if (!parsed) return false;
  // This is a substring match, so with the extension "txt" both "a.txt" and "a.txt2" are text
  // documents. The comparison is case-sensitive.
  return pathExtension(*parsed).find(extension) != std::string::npos;
}

// Null for an index outside 0 to kPageCount - 1, and also before viewDidLoad has made the pages.
std::shared_ptr<platform::View> AgreementPagesController::pageView(int page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return pages_[static_cast<std::size_t>(page)].view;
}

std::shared_ptr<platform::TextView> AgreementPagesController::textView(int page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return pages_[static_cast<std::size_t>(page)].text;
}

const std::string& AgreementPagesController::pageUrl(int page) const {
  // The result is a reference, so the out-of-range case needs an empty string that outlives the
  // call.
  static const std::string none;
  if (page < 0 || page >= kPageCount) return none;
  return pages_[static_cast<std::size_t>(page)].url;
}

// Creates the view for one page and adds it to the pager, so scroll_ must already exist. The index
// is not checked here; viewDidLoad passes 0 and 1. Nothing is requested yet, as loadPage does that
// when the page is shown.
void AgreementPagesController::makePage(int index, const std::string& url) {
  Page& page = pages_[static_cast<std::size_t>(index)];
  page.url = url;
  if (isTextDocument(url, SdkRuntimeState::shared().strings().view<UiStrings>().agreementTextExtension())) {
    auto text = std::make_shared<platform::TextView>();
    text->setEditable(false);
    text->setBackgroundColor(platform::colors::white);
    text->setTextColor(kTextColor);
    text->setFont(platform::Font::system(kTextFontSize));
    page.text = text;
    page.view = text;
  } else if (platform::Environment* env = platform::Environment::current()) {
    auto web = platform::WebView::create(*env, {});
    web->setBackgroundColor(kWebScrollBackground);
    web->setNavigationDelegate(std::weak_ptr<platform::WebNavigationDelegate>(
        std::static_pointer_cast<AgreementPagesController>(shared_from_this())));
    page.web = web;
    page.view = web;
  } else {
    // Without an environment there is no web view, but the page still gets a plain view, because
    // the code below and the layout use page.view without a null check. loadPage finds neither web
    // nor text here and does nothing.
    page.view = std::make_shared<platform::View>();
  }
  page.view->setAccessibilityIdentifier("agreementPage" + std::to_string(index));
  scroll_->addSubview(page.view);
  // A page scrolls its own content up and down; sideways drags are left to the pager.
  if (const auto& pan = page.text ? page.text->panGestureRecognizer() : nullptr)
    pan->setShouldBegin([](platform::GestureRecognizer& g) {
      // A drag of (3, -12) is mostly vertical and scrolls the text; (12, 3) is refused, and so is
      // an exact diagonal.
      platform::Point t = static_cast<platform::PanGestureRecognizer&>(g).translation(nullptr);
      return std::abs(t.y) > std::abs(t.x);
    });
}

void AgreementPagesController::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  backButton()->setHidden(true);
  closeButton()->setHidden(true);
  UiStyle& style = UiStyle::shared();
  const UiLayerTexts& texts = SdkRuntimeState::shared().uiTexts().view<UiLayerTexts>();
  auto v = view();

  segments_ = std::make_shared<platform::SegmentedControl>(
      std::vector<std::string>{texts.agreementFirstSegmentTitle(), texts.agreementSecondSegmentTitle()});
  segments_->setCornerRadius(kSegmentCornerRadius);
  segments_->setTitleColor(style.themeColor(), platform::controlStateNormal);
  segments_->setTitleColor(style.themeColor(), platform::controlStateSelected);
  segments_->setSelectedSegmentIndex(0);
  segments_->setAccessibilityIdentifier("agreementSegments");
  // The controls belong to this screen and keep these handlers, so capturing a shared pointer
  // would form a cycle and the screen would never be released.
  std::weak_ptr<AgreementPagesController> weakSelf =
      std::static_pointer_cast<AgreementPagesController>(shared_from_this());
  segments_->addTarget(platform::controlEventValueChanged, [weakSelf](platform::Control& sender) {
    auto self = weakSelf.lock();
    auto* control = dynamic_cast<platform::SegmentedControl*>(&sender);
    if (self && control) self->showPage(control->selectedSegmentIndex(), true);
  });
  v->addSubview(segments_);

  scroll_ = std::make_shared<platform::ScrollView>();
  scroll_->setPagingEnabled(true);
  scroll_->setBounces(false);
  scroll_->setShowsHorizontalScrollIndicator(false);
  scroll_->setShowsVerticalScrollIndicator(false);
  scroll_->setAccessibilityIdentifier("agreementScroll");
  scroll_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(weakSelf.lock()));
  v->addSubview(scroll_);

  // A missing configuration, link set or link becomes an empty URL, so both pages always exist for
  // the layout to place.
  const auto& config = SdkRuntimeState::shared().serverConfig();
  const LinkSet* links = config && config->links ? config->links.get() : nullptr;
  makePage(0, links ? links->firstDocumentUrl.value_or("") : "");
  makePage(1, links ? links->secondDocumentUrl.value_or("") : "");

  agree_ = style.makeFilledButton(texts.agreementAgreeTitle());
  agree_->setAccessibilityIdentifier("agreeButton");
  agree_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->agreeTapped();
  });
  v->addSubview(agree_);
  const bool* hideDisagree = paramsAs<bool>();
  // With params true, disagree_ stays null, and the layout takes that as the sign to give the
  // agree button the full width.
  if (!hideDisagree || !*hideDisagree) {
    disagree_ = style.makeOutlinedButton(texts.agreementDisagreeTitle());
    disagree_->setBackgroundColor(platform::colors::withAlpha(platform::colors::lightGray, 0.5));
    disagree_->setAccessibilityIdentifier("disagreeButton");
    disagree_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
      if (auto self = weakSelf.lock()) self->disagreeTapped();
    });
    v->addSubview(disagree_);
  }
}

// Starts the first load, since viewDidLoad only builds the pages. On a later appearance, loadPage
// skips a text page that already has its text.
void AgreementPagesController::viewDidAppear(bool animated) {
  SdkScreenController::viewDidAppear(animated);
  // Laid out by now: the page (and its loading indicator) has its final size.
  showPage(current_, false);
}

// Adds the margin to the key window's safe area on each side. With safe insets of 47 at the top
// and 34 at the bottom, a 390 x 844 container gives a card 370 wide and 743 high. A container
// smaller than the insets gives a zero size, not a negative one.
platform::Rect AgreementPagesController::cardFrame(const platform::Rect& containerBounds) {
  platform::EdgeInsets safe;
  if (platform::Environment::current())
    if (auto window = WindowManager::shared().currentKeyWindow()) safe = window->safeAreaInsets();
  safe.top += kSafeAreaMargin;
  safe.left += kSafeAreaMargin;
  safe.bottom += kSafeAreaMargin;
  safe.right += kSafeAreaMargin;
  platform::Rect frame = containerBounds.inset(safe);
  frame.size.width = std::max(0.0, frame.size.width);
  frame.size.height = std::max(0.0, frame.size.height);
  return frame;
}

void AgreementPagesController::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  // Layout may run before viewDidLoad has built the controls; scroll_ stands for all of them here.
  if (!scroll_) return;
  platform::Rect b = view()->bounds();
  // Worked example for bounds of 320 x 480: width is 300 and buttonsTop 430. Two buttons are 145
  // wide each, at x 10 and 165. The pager starts at y 52 and is 368 high.
  double width = std::max(0.0, b.width() - 2 * kPadding);
  segments_->setFrame({kPadding, kPadding, width, kSegmentHeight});
  double buttonsTop = std::max(0.0, b.height() - kPadding - kButtonHeight);
  if (disagree_) {
    double half = std::max(0.0, (width - kPadding) / 2);
    disagree_->setFrame({kPadding, buttonsTop, half, kButtonHeight});
    agree_->setFrame({kPadding + half + kPadding, buttonsTop, half, kButtonHeight});
  } else {
    agree_->setFrame({kPadding, buttonsTop, width, kButtonHeight});
  }
  double scrollTop = kPadding + kSegmentHeight + kPadding;
  double height = std::max(0.0, buttonsTop - kPadding - scrollTop);
  platform::Rect frame{kPadding, scrollTop, width, height};
  if (scroll_->frame() != frame) scroll_->setFrame(frame);
  for (int i = 0; i < kPageCount; ++i)
    pages_[static_cast<std::size_t>(i)].view->setFrame({width * i, 0, width, height});
  // Pages sit side by side, so with a width of 300 the content is 600 wide and page 1 rests at
  // offset 300.
  scroll_->setContentSize({width * kPageCount, height});
  // The page in view stays in view when the size changes.
  if (!scroll_->isDragging() && !scroll_->isDecelerating())
    scroll_->setContentOffset({width * current_, 0}, false);
}

void AgreementPagesController::showPage(int page, bool animated) {
  if (page < 0 || page >= kPageCount || !scroll_) return;
  // Recorded before scrolling, so a layout pass during the animation aims at the new page and not
  // the old one.
  current_ = page;
  if (segments_->selectedSegmentIndex() != page) segments_->setSelectedSegmentIndex(page);
  platform::Point target{scroll_->bounds().width() * page, 0};
  // After a finished swipe the offset normally matches already, and no second scroll is started.
  if (scroll_->contentOffset() != target) scroll_->setContentOffset(target, animated);
  loadPage(page);
}

void AgreementPagesController::loadPage(int index) {
  Page& page = pages_[static_cast<std::size_t>(index)];
  if (page.web) {
    // A web page that has finished loading is kept, so going back to it makes no new request.
    if (!page.web->isLoading() && page.web->estimatedProgress() >= 1) {
      LoadingIndicator::hideOn(page.view);
      return;
    }
    std::string address = webPageAddress(page.url);
    auto url = platform::Url::parse(address);
    // Checked before the indicator appears: with no navigation started, no delegate call would
    // come to remove it.
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return;
    LoadingIndicator::showOn(page.view);
    platform::UrlRequest request;
    request.url = address;
    request.timeoutSeconds = kLoadTimeoutSeconds;
    request.cachePolicy = platform::UrlRequest::CachePolicy::reloadIgnoringLocalCacheData;
    page.web->load(request);
    return;
  }
  // Stops for a plain placeholder view, for a download still running and for a page that already
  // has text. A displayed failure message counts as text, so it is not fetched again.
  if (!page.text || page.loading || !page.text->text().empty()) return;
  platform::Environment* env = platform::Environment::current();
  if (!env) return;
  page.loading = true;
  LoadingIndicator::showOn(page.view);
  platform::UrlRequest request;
  request.url = page.url;
  request.timeoutSeconds = kLoadTimeoutSeconds;
  request.cachePolicy = platform::UrlRequest::CachePolicy::reloadIgnoringLocalCacheData;
  // The screen may be closed before the answer arrives; the weak pointer lets it go, and the late
  // text is then dropped.
  std::weak_ptr<AgreementPagesController> weakSelf =
      std::static_pointer_cast<AgreementPagesController>(shared_from_this());
  // The completion captures this loop by reference, so it must outlive the request.
  platform::RunLoop& loop = env->mainLoop();
  const UiLayerTexts& uiTexts = SdkRuntimeState::shared().uiTexts().view<UiLayerTexts>();
  PageTexts texts{uiTexts.agreementLoadFailedText(), uiTexts.agreementUndecodableText()};
  env->shared<platform::UrlSession>().dataTask(
      std::move(request),
      [weakSelf, &loop, texts = std::move(texts), index](std::optional<std::vector<std::uint8_t>> data,
                                       std::optional<platform::UrlResponse> response,
                                       std::optional<platform::Error> error) {
        std::string text = pageText(data, response, error, texts);
        // The screen is only touched (and released) on the main queue.
        loop.async([weakSelf, index, text = std::move(text)]() mutable {
          if (auto self = weakSelf.lock()) self->textLoaded(index, std::move(text));
        });
      });
}

// Runs on the main loop. page.text is not null here, because loadPage starts a download only for
// text pages.
void AgreementPagesController::textLoaded(int index, std::string text) {
  Page& page = pages_[static_cast<std::size_t>(index)];
  page.loading = false;
  LoadingIndicator::hideOn(page.view);
  page.text->setText(std::move(text));
}

std::string AgreementPagesController::webPageAddress(const std::string& url) {
  // Decoding first avoids double escapes: "a%20b" becomes "a b" and then "a%20b" again, where
  // encoding it directly would give "a%2520b". A URL that cannot be decoded is encoded as it
  // stands.
  return platform::percentEncode(platform::removePercentEncoding(url).value_or(url), platform::UrlCharacters::query);
}

std::shared_ptr<platform::WebView> AgreementPagesController::webView(int page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return pages_[static_cast<std::size_t>(page)].web;
}

void AgreementPagesController::webPageEnded(platform::WebView& view) {
  // Both web pages share this delegate, so the reporting view is matched by address to uncover
  // only its own page.
  for (Page& page : pages_) {
    if (page.web.get() == &view) LoadingIndicator::hideOn(page.view);
  }
}

void AgreementPagesController::didFinishNavigation(platform::WebView& view) { webPageEnded(view); }

void AgreementPagesController::didFailNavigation(platform::WebView& view, const platform::Error&, bool) {
  // A page that cannot load must not stay covered by its indicator.
  webPageEnded(view);
}

int AgreementPagesController::pageAtOffset() const {
  double width = scroll_->bounds().width();
  // Avoids dividing by zero before the first layout. With a width of 300, offset 0 gives page 0
  // and offset 300 gives page 1.
  if (width <= 0) return 0;
  return scroll_->contentOffset().x / width != 0 ? 1 : 0;
}

void AgreementPagesController::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
  // A drag that settles on a page ends in scrollViewDidEndDecelerating.
  if (!willDecelerate && &scrollView == scroll_.get()) showPage(pageAtOffset(), false);
}

// The swipe has come to rest, so showPage can select the matching segment and load the page now in
// view.
void AgreementPagesController::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
  if (&scrollView == scroll_.get()) showPage(pageAtOffset(), false);
}

void AgreementPagesController::finish(bool agreed) {
  // Going back may release this screen: keep it and its callback until the call is done.
  auto keep = shared_from_this();
  // May be empty when the opener set no callback; the screen then just goes back.
  auto result = agreementResult_;
  backTapped();
  if (result) result(agreed);
}

void AgreementPagesController::agreeTapped() { finish(true); }

void AgreementPagesController::disagreeTapped() { finish(false); }

}  // namespace sdk
