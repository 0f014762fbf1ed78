/*
 * Plays the part of a web engine with pages scripted per URL, sending nothing over a network. A
 * load goes from startLoad() through the client's policy decision and possible redirects to
 * beginPage(), which commits it and runs user scripts, then to runSteps() and endLoad().
 * Navigation starts on the run loop, after load() has returned. load_ points to the load in
 * progress; replacing or clearing it abandons that load, and continuations ask current() before
 * acting. The factory and its engines share one state object, so newly scripted pages reach
 * engines that already exist.
 */
#include "platform/webkit/scripted_web_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace platform {
namespace {

// Redirects followed per load: the request with count 20 is still sent, but if it redirects again
// the load fails, so at most 21 requests go out.
constexpr int kMaxRedirects = 20;

// Zero, negative, infinite and NaN become 60 seconds; 0.5 stays 0.5.
double effectiveTimeout(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 60; }

Error loadError(std::int64_t code, const std::string& description, const std::string& url) {
  return Error::make(url_error::kDomain, code, description, Json{{url_error::kFailingUrlKey, url}});
}

}  // namespace

// Held by shared_ptr from the factory and each engine, so it lasts until the last of them is gone.
// engines holds plain pointers that the engines add and remove themselves; loop is a reference and
// must live longer than this.
struct ScriptedWebEngineFactory::Shared {
  explicit Shared(RunLoop& l) : loop(l) {}
  RunLoop& loop;
  std::map<std::string, ScriptedPage> pages;
  Evaluator evaluator;
  UserScriptAction userScriptAction;
  Color snapshotColor{1, 1, 1, 1};
  std::vector<ScriptedWebEngine*> engines;
};

// One attempt to show a page. Closures hold it by pointer, and its identity tells a continuation
// whether its load is still the one in progress. step is the index of the next step to play, which
// lets runSteps() stop and pick up later.
struct ScriptedWebEngine::LoadState {
  UrlRequest request;
  bool network = true;  // false for loadHtml: nothing is sent
  int redirects = 0;
  bool committed = false;
  ScriptedPage page;
  size_t step = 0;
  Timer timeout;
  Timer wait;
};

ScriptedWebEngineFactory::ScriptedWebEngineFactory(RunLoop& loop) : shared_(std::make_shared<Shared>(loop)) {}
ScriptedWebEngineFactory::~ScriptedWebEngineFactory() = default;

ScriptedWebEngineFactory& ScriptedWebEngineFactory::install(Environment& env) {
  auto factory = std::make_unique<ScriptedWebEngineFactory>(env.mainLoop());
  ScriptedWebEngineFactory& ref = *factory;
  if (!env.install<WebEngineFactory>(std::move(factory))) {
    std::fprintf(stderr, "ScriptedWebEngineFactory::install: a web engine factory is in use already\n");
    std::abort();
  }
  return ref;
}

std::unique_ptr<WebEngine> ScriptedWebEngineFactory::makeEngine() {
  return std::unique_ptr<WebEngine>(new ScriptedWebEngine(shared_));
}

void ScriptedWebEngineFactory::script(const std::string& url, ScriptedPage page) {
  // Replaces an earlier page for the URL. Pages are looked up once the policy is decided, so a
  // load already requested can still pick up the change.
  shared_->pages[url] = std::move(page);
}

void ScriptedWebEngineFactory::setEvaluator(Evaluator evaluator) { shared_->evaluator = std::move(evaluator); }
void ScriptedWebEngineFactory::setUserScriptAction(UserScriptAction action) {
  shared_->userScriptAction = std::move(action);
}
void ScriptedWebEngineFactory::setSnapshotColor(const Color& color) { shared_->snapshotColor = color; }

std::vector<ScriptedWebEngine*> ScriptedWebEngineFactory::engines() const { return shared_->engines; }

ScriptedWebEngine& ScriptedWebEngineFactory::last() const {
  if (shared_->engines.empty()) {
    std::fprintf(stderr, "ScriptedWebEngineFactory::last: no web engine is alive\n");
    std::abort();
  }
  return *shared_->engines.back();
}

ScriptedWebEngine::ScriptedWebEngine(std::shared_ptr<ScriptedWebEngineFactory::Shared> shared)
    : shared_(std::move(shared)) {
  shared_->engines.push_back(this);
}

ScriptedWebEngine::~ScriptedWebEngine() {
  // Comes first, so that callbacks bound to anchor_ do not run into an engine that is being taken
  // apart.
  anchor_.invalidate();
  load_.reset();
  auto& list = shared_->engines;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void ScriptedWebEngine::post(std::function<void()> task) { shared_->loop.async(anchor_.bind(std::move(task))); }

ScriptedPage ScriptedWebEngine::pageFor(const std::string& url) const {
  auto found = shared_->pages.find(url);
  return found == shared_->pages.end() ? ScriptedPage{} : found->second;
}

void ScriptedWebEngine::addScriptMessageHandler(const std::string& name) {
  if (std::find(handlerNames_.begin(), handlerNames_.end(), name) == handlerNames_.end()) handlerNames_.push_back(name);
}

void ScriptedWebEngine::removeScriptMessageHandler(const std::string& name) {
  handlerNames_.erase(std::remove(handlerNames_.begin(), handlerNames_.end(), name), handlerNames_.end());
}

void ScriptedWebEngine::load(const UrlRequest& request) {
  // loads_ records what the caller asked for, sent_ what went out: a request cancelled by the
  // policy is only in loads_, a redirect hop only in sent_.
  loads_.push_back(request);
  lastRequest_ = request;
  startLoad(request, false, 0);
}

void ScriptedWebEngine::loadHtml(const std::string&, const std::string& baseUrl) {
  UrlRequest request;
  request.url = baseUrl.empty() ? "about:blank" : baseUrl;
  loads_.push_back(request);
  // With no request to repeat, a later reload() does nothing.
  lastRequest_.reset();
  auto state = std::make_shared<LoadState>();
  state->request = request;
  state->network = false;
  load_ = state;
  loading_ = true;
  setProgress(0);
  // Unlike startLoad(), this asks for no policy and sets no timeout. network being false makes
  // beginPage() take a default page even if baseUrl has a scripted one.
  post([this, state] {
    if (!current(state)) return;
    if (client_) client_->engineDidStartNavigation();
    beginPage(state);
  });
}

void ScriptedWebEngine::reload() {
  if (lastRequest_) startLoad(*lastRequest_, false, 0);
}

void ScriptedWebEngine::stopLoading() {
  load_.reset();
  loading_ = false;
}

void ScriptedWebEngine::startLoad(UrlRequest request, bool isRedirect, int redirects) {
  // A redirect keeps the same state, so the timeout started by the first request covers the whole
  // chain.
  auto state = load_ && isRedirect ? load_ : std::make_shared<LoadState>();
  state->request = std::move(request);
  state->redirects = redirects;
  load_ = state;
  loading_ = true;
  if (!isRedirect) setProgress(0);
  post([this, state, isRedirect] {
    if (!current(state)) return;
    NavigationAction action{state->request, true, false, isRedirect};
    // The client may answer later, when another load has taken over, so the load is checked again.
    auto decided = anchor_.bind([this, state, isRedirect](NavigationPolicy policy) {
      if (!current(state)) return;
      if (policy == NavigationPolicy::cancel) {
        load_.reset();
        loading_ = false;
        return;
      }
      // Done once per load: redirect hops neither announce a new start nor restart the timeout,
      // which therefore runs from the first allowed decision.
      if (!isRedirect) {
        if (client_) client_->engineDidStartNavigation();
        // The state owns the timer, so a strong pointer in the callback could make them keep each
        // other alive.
        std::weak_ptr<LoadState> weak = state;
        state->timeout = shared_->loop.scheduleTimer(
            effectiveTimeout(state->request.timeoutSeconds), false, anchor_.bind([this, weak] {
              auto load = weak.lock();
              if (!current(load)) return;
              load_.reset();
              loading_ = false;
              if (client_)
                client_->engineDidFailNavigation(
                    loadError(url_error::kTimedOut, "The request timed out.", load->request.url), !load->committed);
            }));
      }
      sent_.push_back(state->request);
      ScriptedPage page = pageFor(state->request.url);
      if (!page.redirectTo.empty()) {
        if (state->redirects >= kMaxRedirects) {
          load_.reset();
          loading_ = false;
          if (client_)
            client_->engineDidFailNavigation(
                loadError(url_error::kHttpTooManyRedirects, "too many HTTP redirects", state->request.url), true);
          return;
        }
        // The copy keeps the rest of the request; only URL and headers change. The hop then goes
        // through the policy decision again, marked as a redirect.
        UrlRequest next = state->request;
        next.url = page.redirectTo;
        next.headers = headersForRedirect(state->request, page.redirectTo);
        startLoad(std::move(next), true, state->redirects + 1);
        return;
      }
      beginPage(state);
    });
    if (client_) client_->engineDecidePolicy(action, decided);
    else decided(NavigationPolicy::allow);
  });
}

void ScriptedWebEngine::beginPage(const std::shared_ptr<LoadState>& load) {
  load->page = load->network ? pageFor(load->request.url) : ScriptedPage{};
  const ScriptedPage& page = load->page;
  // A provisional failure comes before the commit, so url_ and title_ still describe the earlier
  // page.
  if (page.outcome == ScriptedPage::Outcome::fail && page.provisional) {
    Error error = page.error;
    if (error.domain.empty()) error = loadError(url_error::kCannotConnectToHost, "Could not connect to the server.",
                                                load->request.url);
    load_.reset();
    loading_ = false;
    if (client_) client_->engineDidFailNavigation(error, true);
    return;
  }
  load->committed = true;
  url_ = load->request.url;
  title_ = page.title;
  setProgress(0.1);
  // The page's frames exist now; user scripts run at their injection time in the frames
  // they are meant for.
  std::vector<UserScriptRun> runs;
  // Start scripts come before end scripts, and for each script the main frame before the
  // subframes: one script for all frames on a page with two subframes gives three runs. The runs
  // are gathered first, so client code reached while playing them cannot disturb the walk over
  // userScripts_.
  for (auto time : {UserScript::InjectionTime::atDocumentStart, UserScript::InjectionTime::atDocumentEnd}) {
    for (const auto& script : userScripts_) {
      if (script.injectionTime != time) continue;
      runs.push_back({script.source, url_, true, time});
      if (script.forMainFrameOnly) continue;
      for (const auto& frame : page.subframes) runs.push_back({script.source, frame, false, time});
    }
  }
  for (const auto& run : runs) {
    userScriptRuns_.push_back(run);
    if (!shared_->userScriptAction) continue;
    for (const auto& step : shared_->userScriptAction(run)) {
      // Sent here instead of through runStep(), which would report the main page's URL for a
      // message from a subframe.
      if (auto* message = std::get_if<scripted::PostMessage>(&step))
        postMessage(message->name, message->body, run.frameUrl, run.isMainFrame);
      else runStep(step);
    }
  }
  runSteps(load);
}

// Plays steps until one has to wait, then returns; the timer or the answer leads back here. With
// Progress, Alert, Progress, the first call plays step 0, opens the alert with step already at 2
// and returns; the answer brings a second call that plays step 2 and ends the load. The load is
// checked before each step, since a step can reach a client that starts or stops loads.
void ScriptedWebEngine::runSteps(const std::shared_ptr<LoadState>& load) {
  while (current(load) && load->step < load->page.steps.size()) {
    // Copied and counted before it runs, so a later call goes on with the next step.
    ScriptedStep step = load->page.steps[load->step++];
    if (auto* wait = std::get_if<scripted::Wait>(&step)) {
      std::weak_ptr<LoadState> weak = load;
      load->wait = shared_->loop.scheduleTimer(wait->seconds, false, anchor_.bind([this, weak] {
        if (auto l = weak.lock()) runSteps(l);
      }));
      return;
    }
    bool waits = std::holds_alternative<scripted::Alert>(step) || std::holds_alternative<scripted::Confirm>(step) ||
                 std::holds_alternative<scripted::Prompt>(step) || std::holds_alternative<scripted::Navigate>(step);
    if (!waits) {
      runStep(step);
      continue;
    }
    // The page's script waits for the answer before it goes on.
    std::weak_ptr<LoadState> weak = load;
    // Posting keeps a client that answers at once from running the next steps inside its own
    // dialog call.
    auto resume = anchor_.bind([this, weak] {
      if (auto l = weak.lock()) post([this, l] { runSteps(l); });
    });
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, scripted::Alert>) {
            if (!client_) return resume();
            client_->engineAlert(s.message, [this, s, resume]() mutable {
              dialogAnswers_.push_back({DialogAnswer::Kind::alert, s.message, false, std::nullopt});
              resume();
            });
          } else if constexpr (std::is_same_v<S, scripted::Confirm>) {
            if (!client_) return resume();
            client_->engineConfirm(s.message, [this, s, resume](bool answer) mutable {
              dialogAnswers_.push_back({DialogAnswer::Kind::confirm, s.message, answer, std::nullopt});
              resume();
            });
          } else if constexpr (std::is_same_v<S, scripted::Prompt>) {
            if (!client_) return resume();
            client_->enginePrompt(s.message, s.defaultText,
                                  [this, s, resume](std::optional<std::string> text) mutable {
                                    dialogAnswers_.push_back({DialogAnswer::Kind::prompt, s.message, false, text});
                                    resume();
                                  });
          } else if constexpr (std::is_same_v<S, scripted::Navigate>) {
            UrlRequest request;
            request.url = s.url;
            NavigationAction action{request, s.isMainFrame, s.targetsNewWindow, false};
            // Cancelled, new-window and subframe navigations let this page go on; only an allowed
            // main-frame one in the same window replaces it. An allowed subframe navigation loads
            // nothing here.
            auto decided = [this, action, resume](NavigationPolicy policy) mutable {
              if (policy == NavigationPolicy::allow) {
                if (action.targetsNewWindow) {
                  if (client_) client_->engineCreateWebView(action);
                } else if (action.isMainFrame) {
                  // The page is replaced: this load's remaining steps never run.
                  this->load(action.request);
                  return;
                }
              }
              resume();
            };
            if (!client_) return decided(NavigationPolicy::allow);
            client_->engineDecidePolicy(action, anchor_.bind(decided));
          }
        },
        step);
    return;
  }
  if (current(load) && load->step >= load->page.steps.size()) endLoad(load);
}

void ScriptedWebEngine::endLoad(const std::shared_ptr<LoadState>& load) {
  switch (load->page.outcome) {
    case ScriptedPage::Outcome::never:
      return;  // the timeout ends it
    case ScriptedPage::Outcome::fail: {
      Error error = load->page.error;
      // Cleared before the client is told, so a load it starts from the callback is not wiped out
      // afterwards.
      load_.reset();
      loading_ = false;
      if (client_) client_->engineDidFailNavigation(error, false);
      return;
    }
    case ScriptedPage::Outcome::finish: {
      load_.reset();
      loading_ = false;
      setProgress(1);
      if (client_) client_->engineDidFinishNavigation();
      if (load->page.afterFinish.empty()) return;
      // The loaded page's handlers: a load state of their own, which nothing reports the end of.
      auto handlers = std::make_shared<LoadState>();
      handlers->page.steps = load->page.afterFinish;
      handlers->page.outcome = ScriptedPage::Outcome::never;
      handlers->committed = true;
      // The client may have started a new load in engineDidFinishNavigation(); that one wins and
      // the handlers are dropped.
      if (!load_) {
        load_ = handlers;
        post([this, handlers] {
          runSteps(handlers);
          if (load_ == handlers) load_.reset();
        });
      }
      return;
    }
  }
}

void ScriptedWebEngine::runStep(const ScriptedStep& step) {
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, scripted::Progress>) {
          setProgress(s.value);
        } else if constexpr (std::is_same_v<S, scripted::PostMessage>) {
          postMessage(s.name, s.body, url_, s.isMainFrame);
        } else if constexpr (std::is_same_v<S, scripted::PostLastAnswer>) {
          // Stays null when nothing was answered, after an alert and after a prompt without text;
          // a confirm gives true or false, a prompt its text.
          Json body(nullptr);
          if (!dialogAnswers_.empty()) {
            const DialogAnswer& last = dialogAnswers_.back();
            if (last.kind == DialogAnswer::Kind::confirm) body = last.confirmed;
            else if (last.kind == DialogAnswer::Kind::prompt && last.promptText) body = *last.promptText;
          }
          postMessage(s.name, body, url_, true);
        } else if constexpr (std::is_same_v<S, scripted::Wait>) {
          // Only meaningful inside a page's steps.
        } else {
          // Dialogs and navigations started by a test outside a load: played as a page
          // of that one step, without a load of its own.
          auto state = std::make_shared<LoadState>();
          state->page.steps = {step};
          state->page.outcome = ScriptedPage::Outcome::never;
          auto previous = load_;
          load_ = state;
          runSteps(state);
          // A step that started a load, such as an allowed Navigate, has changed load_, and that
          // load is kept; otherwise the interrupted one comes back.
          if (load_ == state) load_ = previous;
        }
      },
      step);
}

void ScriptedWebEngine::postMessage(const std::string& name, const Json& body, const std::string& frameUrl,
                                    bool isMainFrame) {
  // Without a handler of that name the page's call throws and nothing arrives.
  if (!client_ || std::find(handlerNames_.begin(), handlerNames_.end(), name) == handlerNames_.end()) return;
  client_->engineScriptMessage({name, body, frameUrl, isMainFrame});
}

void ScriptedWebEngine::evaluateJavaScript(
    const std::string& script, std::function<void(const Json& result, const std::optional<Error>& error)> done) {
  // Recorded at once but answered later, with url_ as it is when the task runs. Without an
  // evaluator the answer is null and no error.
  evaluated_.push_back(script);
  post([this, script, done = std::move(done)] {
    std::pair<Json, std::optional<Error>> answer{Json(nullptr), std::nullopt};
    if (shared_->evaluator) answer = shared_->evaluator(url_, script);
    if (done) done(answer.first, answer.second);
  });
}

void ScriptedWebEngine::setSize(Size size, double) { size_ = size; }

void ScriptedWebEngine::snapshot(std::function<void(ImagePtr)> done) {
  ++snapshots_;
  post([this, done = std::move(done)] {
    ImagePtr image;
    // The size is read when the task runs, not when the snapshot was asked for. Below 1 in either
    // direction, as with 0.5 by 100, the image stays null.
    if (size_.width >= 1 && size_.height >= 1) image = Image::filled(shared_->snapshotColor, size_);
    if (done) done(std::move(image));
  });
}

void ScriptedWebEngine::setProgress(double value) {
  // Equal values are not reported: after a scripted Progress of 1, the finish adds no second
  // report.
  if (value == progress_) return;
  progress_ = value;
  if (client_) client_->engineProgressChanged(value);
}

}  // namespace platform
