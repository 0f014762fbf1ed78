/*
 * Connects one page engine to one view: calls on the view go down to the engine, and the engine's
 * reports come back through Client to weakly held delegates and script handlers. Questions a page
 * asks (navigation policy, alert, confirm, prompt) pass through AnswerOnce, so a delegate that is
 * gone, answers twice or drops the callback still yields one answer. A finished navigation also
 * requests a snapshot, which is the picture draw() paints.
 */
#include "platform/webkit/web_view.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/foundation/environment.h"
#include "platform/foundation/url.h"
#include "platform/uikit/canvas.h"

namespace platform {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// scheme://host:port with the scheme's default port filled in; empty when unparseable.
std::string originOf(const std::string& text) {
  auto url = Url::parse(text);
  if (!url || url->host().empty()) return {};
  std::string scheme = lower(url->scheme());
  int port = url->port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
  return scheme + "://" + lower(url->host()) + ":" + std::to_string(port);
}

// Calls `fn` exactly once: with the caller's answer, or with `fallback` when the callback
// is dropped unanswered (a page must never hang on a delegate that forgot to answer).
template <class... Args>
class AnswerOnce {
 public:
  AnswerOnce(std::function<void(Args...)> fn, std::function<void(std::function<void(Args...)>&)> fallback)
      : state_(std::make_shared<State>(std::move(fn), std::move(fallback))) {}

  // Copies of the returned function share one State, so the first call on any of them uses up the
  // answer for all.
  std::function<void(Args...)> callback() const {
    return [state = state_](Args... args) {
      if (!state->fn) return;
      auto fn = std::move(state->fn);
      // Cleared before the call, since a moved-from std::function is left unspecified. A second or
      // re-entrant answer then returns early, and ~State finds nothing left to answer.
      state->fn = nullptr;
      fn(std::forward<Args>(args)...);
    };
  }

 private:
  struct State {
    State(std::function<void(Args...)> f, std::function<void(std::function<void(Args...)>&)> fb)
        : fn(std::move(f)), fallback(std::move(fb)) {}
    // Runs once the AnswerOnce and every copy of its callback are gone. If a delegate drops its
    // copy at once, the fallback fires as the engine* method returns.
    ~State() {
      if (fn) fallback(fn);
    }
    std::function<void(Args...)> fn;
    std::function<void(std::function<void(Args...)>&)> fallback;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

HttpHeaders headersForRedirect(const UrlRequest& request, const std::string& target) {
  std::string from = originOf(request.url);
  // Two unparseable addresses would both give an empty origin and compare equal, so an empty one
  // is refused first.
  if (from.empty() || from != originOf(target)) return {};
  return request.headers;
}

// Forwards what the engine reports to the view's delegates and handlers, each held weakly.
class WebView::Client : public WebEngineClient {
 public:
  explicit Client(WebView& view) : view_(view) {}

  std::weak_ptr<WebNavigationDelegate> navigationDelegate;
  std::weak_ptr<WebUiDelegate> uiDelegate;
  std::map<std::string, std::weak_ptr<ScriptMessageHandler>> handlers;

  void engineDecidePolicy(const NavigationAction& action, std::function<void(NavigationPolicy)> decision) override {
    // A decision dropped unanswered cancels: nothing loads that no one has looked at.
    AnswerOnce<NavigationPolicy> once(std::move(decision),
                                      [](auto& fn) { fn(NavigationPolicy::cancel); });
    // The locked pointer keeps the delegate alive through the call, even if its owner lets go
    // meanwhile.
    if (auto delegate = navigationDelegate.lock()) {
      delegate->decidePolicy(view_, action, once.callback());
    } else {
      once.callback()(NavigationPolicy::allow);
    }
  }
  void engineDidStartNavigation() override {
    if (auto delegate = navigationDelegate.lock()) delegate->didStartNavigation(view_);
  }
  void engineDidFinishNavigation() override {
    // The picture drawn in window pictures follows the page.
    view_.snapshot({});
    if (auto delegate = navigationDelegate.lock()) delegate->didFinishNavigation(view_);
  }
  void engineDidFailNavigation(const Error& error, bool provisional) override {
    if (auto delegate = navigationDelegate.lock()) delegate->didFailNavigation(view_, error, provisional);
  }
  void engineCreateWebView(const NavigationAction& action) override {
    auto delegate = uiDelegate.lock();
    if (!delegate) return;
    std::shared_ptr<WebView> other = delegate->createWebView(view_, action);
    // Null refuses the window. If the delegate returns the opening view itself, nothing is loaded,
    // so the opener keeps its page.
    if (other && other.get() != &view_) other->load(action.request);
  }
  void engineScriptMessage(const ScriptMessage& message) override {
    // A message whose name has no entry, or whose handler has died, is dropped silently.
    auto found = handlers.find(message.name);
    if (found == handlers.end()) return;
    if (auto handler = found->second.lock()) handler->didReceiveScriptMessage(view_, message);
  }
  void engineAlert(const std::string& message, std::function<void()> done) override {
    AnswerOnce<> once(std::move(done), [](auto& fn) { fn(); });
    if (auto delegate = uiDelegate.lock()) delegate->runAlert(view_, message, once.callback());
    else once.callback()();
  }
  void engineConfirm(const std::string& message, std::function<void(bool)> done) override {
    AnswerOnce<bool> once(std::move(done), [](auto& fn) { fn(false); });
    if (auto delegate = uiDelegate.lock()) delegate->runConfirm(view_, message, once.callback());
    else once.callback()(false);
  }
  void enginePrompt(const std::string& message, const std::string& defaultText,
                    std::function<void(std::optional<std::string>)> done) override {
    AnswerOnce<std::optional<std::string>> once(std::move(done), [](auto& fn) { fn(std::nullopt); });
    if (auto delegate = uiDelegate.lock()) delegate->runPrompt(view_, message, defaultText, once.callback());
    else once.callback()(std::nullopt);
  }
  void engineProgressChanged(double) override {}

 private:
  WebView& view_;
};

std::shared_ptr<WebView> WebView::create(Environment& env, Rect frame) {
  return std::make_shared<WebView>(env.shared<WebEngineFactory>().makeEngine(), frame);
}

WebView::WebView(std::unique_ptr<WebEngine> engine, Rect frame)
    : View(frame), engine_(std::move(engine)), client_(std::make_unique<Client>(*this)) {
  engine_->setClient(client_.get());
  engine_->setSize(frame.size, 1);
}

WebView::~WebView() {
  // Members are destroyed in reverse order, which would free client_ before engine_. Detaching and
  // then resetting the engine here keeps it from reporting to a freed client.
  engine_->setClient(nullptr);
  engine_.reset();
}

void WebView::setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) {
  client_->navigationDelegate = std::move(delegate);
}
void WebView::setUiDelegate(std::weak_ptr<WebUiDelegate> delegate) { client_->uiDelegate = std::move(delegate); }
void WebView::setPreferences(const WebPreferences& preferences) { engine_->setPreferences(preferences); }
void WebView::addUserScript(const UserScript& script) { engine_->addUserScript(script); }
void WebView::removeAllUserScripts() { engine_->removeAllUserScripts(); }

void WebView::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler, const std::string& name) {
  // Checked before operator[] below creates the entry. The engine is told of a name once; a later
  // handler under that name only replaces the pointer here, even when the earlier one has expired.
  bool isNew = client_->handlers.count(name) == 0;
  client_->handlers[name] = std::move(handler);
  if (isNew) engine_->addScriptMessageHandler(name);
}

void WebView::removeScriptMessageHandler(const std::string& name) {
  if (client_->handlers.erase(name)) engine_->removeScriptMessageHandler(name);
}

void WebView::load(const UrlRequest& request) { engine_->load(request); }
void WebView::loadHtml(const std::string& html, const std::string& baseUrl) { engine_->loadHtml(html, baseUrl); }
void WebView::reload() { engine_->reload(); }
void WebView::stopLoading() { engine_->stopLoading(); }

void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(const Json& result, const std::optional<Error>& error)> done) {
  // Calling an empty std::function throws, so the engine is handed one that does nothing.
  if (!done) done = [](const Json&, const std::optional<Error>&) {};
  engine_->evaluateJavaScript(script, std::move(done));
}

void WebView::snapshot(std::function<void(ImagePtr)> done) {
  // The engine dies with the view, and with it its pending snapshot: `this` is safe here.
  engine_->snapshot([this, done = std::move(done)](ImagePtr image) {
    // A null image leaves the earlier picture in place. A new one is stored before `done` runs, so
    // lastSnapshot() already returns it there.
    if (image) lastSnapshot_ = image;
    if (done) done(std::move(image));
  });
}

std::string WebView::url() const { return engine_->url(); }
std::string WebView::title() const { return engine_->title(); }
bool WebView::isLoading() const { return engine_->isLoading(); }
double WebView::estimatedProgress() const { return engine_->estimatedProgress(); }

void WebView::draw(Canvas& canvas, const Rect&) const {
  // Paints nothing before the first picture. The picture is fitted to the current bounds, so after
  // a resize the old one is scaled until another snapshot arrives.
  if (lastSnapshot_) canvas.drawImage(*lastSnapshot_, Rect({0, 0}, bounds().size));
}

void WebView::boundsSizeDidChange(Size) { engine_->setSize(bounds().size, 1); }

}  // namespace platform
