/*
 * Hosts one web page and connects it to the SDK. setPageUrl stores the address and either loads it
 * or leaves pendingLoad_ for viewDidLoad, which builds the web view and wires its delegates before
 * the first load. From then on the web view drives the code: decidePolicy diverts SDK-scheme links
 * to the script bridge and keeps the token header off foreign hosts, and the finish and failure
 * callbacks clear the loading indicator. The screen must be owned by a shared_ptr before
 * viewDidLoad, since the web view gets weak references to it.
 */
#include "sdk/ui/web_screen_controller.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/environment.h"
#include "platform/foundation/url.h"
#include "platform/uikit/button.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/net/current_account_source.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/publisher_hosts.h"
#include "sdk/ui/script_bridge_interface.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {

namespace {

const UiStrings& webStrings() { return SdkRuntimeState::shared().strings().view<UiStrings>(); }

std::string lowerCaseAscii(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool equalsAsciiIgnoringCase(const std::string& a, const std::string& b) { return lowerCaseAscii(a) == lowerCaseAscii(b); }

// A URL as a log line may show it: scheme, host and path (queries may carry tokens).
std::string pageUrlForLog(const std::string& text) {
  auto url = platform::Url::parse(text);
  if (!url) return "(not a URL)";
  std::string shown = url->scheme() + ":";
  if (!url->host().empty()) shown += "//" + url->host();
  return shown + url->path();
}

bool isHttpPageUrl(const std::string& text) {
  auto url = platform::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

// Header names are case-insensitive in HTTP, so this drops every spelling of the name and every
// repeat of it.
void removeRequestHeader(platform::HttpHeaders& headers, const std::string& name) {
  std::erase_if(headers, [&](const auto& header) { return equalsAsciiIgnoringCase(header.first, name); });
}

bool hasRequestHeader(const platform::HttpHeaders& headers, const std::string& name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsAsciiIgnoringCase(h.first, name); });
}

}  // namespace

WebScreenController::WebScreenController() = default;

// Someone else may still hold the web view through webView(), so it is detached from this screen
// here. The message proxy can stay, as its weak receiver no longer locks.
WebScreenController::~WebScreenController() {
  if (webView_) {
    webView_->setUiDelegate({});
    webView_->setNavigationDelegate({});
    webView_->removeAllUserScripts();
  }
}

bool WebScreenController::isSdkSchemeUrl(const std::string& url) {
  const std::string& code = SdkRuntimeState::shared().strings().appCode();
  // An empty code is a prefix of every scheme and would turn each page navigation into an SDK
  // link.
  if (code.empty()) return false;
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  return lowerCaseAscii(url.substr(0, colon)).starts_with(lowerCaseAscii(code));
}

std::string WebScreenController::sdkSchemeHost(const std::string& text) {
  if (auto url = platform::Url::parse(text)) return url->host();
  // Not a URL the parser takes: the text between "://" and the next "/", "?" or "#".
  size_t start = text.find("://");
  if (start == std::string::npos) return {};
  // If "://" is found at index 3, the host starts at 6; a "?" at 9 then ends it and leaves three
  // characters.
  start += 3;
  size_t end = text.find_first_of("/?#", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

platform::UrlRequest WebScreenController::pageRequest(const std::string& url) {
  const UiStrings& s = webStrings();
  platform::UrlRequest request;
  request.url = url;
  request.cachePolicy = platform::UrlRequest::CachePolicy::reloadIgnoringLocalCacheData;
  // A timeout of zero or less in the string table falls back to 15 seconds.
  request.timeoutSeconds = s.webLoadTimeout() > 0 ? s.webLoadTimeout() : 15;
  // The host test comes before the account is looked up, so a foreign page's request is never
  // given the token, whoever is signed in.
  if (!s.webTokenHeaderName().empty() && publisher_hosts::isPublisherUrl(url)) {
    auto account = CurrentAccountSource::shared().currentAccount();
    if (account && account->token && !account->token->empty())
      request.headers.emplace_back(s.webTokenHeaderName(), *account->token);
  }
  return request;
}

// A refused URL leaves the previous page address and any waiting load as they were. True means the
// address was accepted, not that the page has loaded.
bool WebScreenController::setPageUrl(const std::string& url) {
  if (!isHttpPageUrl(url)) {
    SDK_LOG(kLogLevelWarning, this, webUrlRefusedLogFormat, pageUrlForLog(url));
    return false;
  }
  pageUrl_ = url;
  pendingLoad_ = true;
  if (webView_) loadPage();
  return true;
}

void WebScreenController::loadPage() {
  pendingLoad_ = false;
  if (pageUrl_.empty()) return;
  LoadingIndicator::showOn(view());
  // The request is built at load time, not in setPageUrl, so a load that waited for the view uses
  // the account that is current now.
  load(pageRequest(pageUrl_));
}

// Needs webView_. Clearing contentArrived_ for each load lets didFailNavigation tell a load that
// failed empty from one that had already delivered its page.
void WebScreenController::load(platform::UrlRequest request) {
  contentArrived_ = false;
  webView_->load(request);
}

void WebScreenController::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  backButton()->setHidden(true);
  closeButton()->setHidden(true);
  const UiStrings& s = webStrings();
  platform::Environment* env = platform::Environment::current();
  // Without an environment there is no web view and pendingLoad_ stays set, so the other methods
  // have to accept a null webView_.
  if (!env) return;
  webView_ = platform::WebView::create(*env, {});
  platform::WebPreferences preferences;
  preferences.javaScriptEnabled = true;
  preferences.javaScriptCanOpenWindowsAutomatically = true;
  preferences.minimumFontSize = s.webMinimumFontSize();
  webView_->setPreferences(preferences);
  if (!s.webInjectedScript().empty())
    webView_->addUserScript({s.webInjectedScript(), platform::UserScript::InjectionTime::atDocumentEnd, true});
  auto self = std::static_pointer_cast<WebScreenController>(shared_from_this());
  messageProxy_ = std::make_shared<WeakScriptMessageProxy>(std::weak_ptr<platform::ScriptMessageHandler>(self));
  // Either name may be empty in the string table; such a message is not registered.
  for (const std::string& name : {s.webPayMessageName(), s.webSubPageMessageName()}) {
    if (!name.empty()) webView_->addScriptMessageHandler(messageProxy_, name);
  }
  webView_->setNavigationDelegate(std::weak_ptr<platform::WebNavigationDelegate>(self));
  webView_->setUiDelegate(std::weak_ptr<platform::WebUiDelegate>(self));
  webView_->setBackgroundColor(platform::Color{0, 0, 0, 0});
  view()->addSubview(webView_);
  // Comes last, so that the script, the message handlers and both delegates are in place before
  // the first navigation starts.
  if (pendingLoad_) loadPage();
}

// Calls `decision` exactly once on each path, and before any work that could start another load or
// close the screen.
void WebScreenController::decidePolicy(platform::WebView& view, const platform::NavigationAction& action,
                                       std::function<void(platform::NavigationPolicy)> decision) {
  const std::string& url = action.request.url;
  if (isSdkSchemeUrl(url)) {
    std::string host = sdkSchemeHost(url);
    std::string page = view.url();
    decision(platform::NavigationPolicy::cancel);
    // A cancelled load reports neither finish nor failure: its indicator goes here.
    if (action.isMainFrame) {
      if (auto v = viewIfLoaded()) LoadingIndicator::hideOn(v);
    }
    // The page shown when the link was followed is passed as the origin, not the link. The hook
    // after it may close this screen, so nothing here uses the members once it has run.
    ScriptBridgeInterface::shared().handleAction(webView_, host, platform::Json(url), ActionOrigin::ofPage(page));
    didHandOverSdkUrl(url, host);
    return;
  }
  // The token goes to the publisher's hosts only: a navigation (a redirect) that carries
  // it anywhere else is stopped and loaded again without it.
  const std::string& header = webStrings().webTokenHeaderName();
  // Sub-frame navigations are not checked here, because load() would replace the main page with
  // the frame's address.
  if (action.isMainFrame && !header.empty() && hasRequestHeader(action.request.headers, header) &&
      !publisher_hosts::isPublisherUrl(url)) {
    decision(platform::NavigationPolicy::cancel);
    SDK_LOG(kLogLevelWarning, this, webTokenStrippedLogFormat, pageUrlForLog(url));
    platform::UrlRequest request = action.request;
    removeRequestHeader(request.headers, header);
    // The new request passes through decidePolicy again, but without the header it reaches the
    // allow below, so this cannot loop.
    load(std::move(request));
    return;
  }
  decision(platform::NavigationPolicy::allow);
}

void WebScreenController::didFinishNavigation(platform::WebView& view) {
  contentArrived_ = true;
  ++finished_;
  const UiStrings& s = webStrings();
  for (const std::string* script : {&s.webFinishedScriptFirst(), &s.webFinishedScriptSecond(),
                                    &s.webFinishedScriptThird()}) {
    if (!script->empty()) view.evaluateJavaScript(*script);
  }
  if (auto v = viewIfLoaded()) LoadingIndicator::hideOn(v);
}

void WebScreenController::didFailNavigation(platform::WebView&, const platform::Error& error, bool provisional) {
  SDK_LOG(kLogLevelWarning, this, webLoadFailedLogFormat, error.description, error.code);
  // A failed page must not leave its indicator covering the screen.
  if (auto v = viewIfLoaded()) LoadingIndicator::hideOn(v);
  // A provisional failure comes before the page starts to show. finished_ remembers a success from
  // an earlier load, which contentArrived_ forgets, and firstLoadFailed_ limits the hook to one
  // call.
  if (provisional && !contentArrived_ && finished_ == 0 && !firstLoadFailed_) {
    firstLoadFailed_ = true;
    firstLoadFailed();
  }
}

std::shared_ptr<platform::WebView> WebScreenController::createWebView(platform::WebView&,
                                                                      const platform::NavigationAction& action) {
  // A new window opens in this view; its request gets the same header rule as a page.
  const std::string& url = action.request.url;
  if (isSdkSchemeUrl(url) || !isHttpPageUrl(url)) {
    // Loaded as it is, so that decidePolicy sees an SDK link and hands it to the bridge.
    if (webView_) webView_->load(action.request);
  } else if (webView_) {
    platform::UrlRequest request = action.request;
    // The old token header goes first and pageRequest adds it back only for a publisher address,
    // so the header is never doubled or carried abroad. Only the headers are taken over; the
    // action's own timeout and cache policy stay.
    removeRequestHeader(request.headers, webStrings().webTokenHeaderName());
    platform::UrlRequest page = pageRequest(url);
    request.headers.insert(request.headers.end(), page.headers.begin(), page.headers.end());
    load(std::move(request));
  }
  // Null tells the web view that no separate window was made.
  return nullptr;
}

void WebScreenController::runAlert(platform::WebView&, const std::string& message, std::function<void()> done) {
  // Held weakly so that an alert left open does not keep the web view alive.
  std::weak_ptr<platform::WebView> page = webView_;
  AlertView::showAlert("", message, {}, [page, done = std::move(done)](int) {
    // The page waits for its alert only as long as it exists.
    if (page.lock() && done) done();
  });
}

void WebScreenController::runConfirm(platform::WebView&, const std::string&, std::function<void(bool)> done) {
  done(true);
}

void WebScreenController::runPrompt(platform::WebView&, const std::string&, const std::string&,
                                    std::function<void(std::optional<std::string>)> done) {
  done(webStrings().webPromptAnswer());
}

void WebScreenController::didReceiveScriptMessage(platform::WebView& view, const platform::ScriptMessage& message) {
  // A message may come from a frame with its own address, and that address is the origin the
  // bridge gets. The view's page stands in when the frame has none.
  std::string page = message.frameUrl.empty() ? view.url() : message.frameUrl;
  ScriptBridgeInterface::shared().handleAction(webView_, message.name, message.body, ActionOrigin::ofPage(page));
}

}  // namespace sdk
