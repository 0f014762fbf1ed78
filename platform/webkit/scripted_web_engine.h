#pragma once
// A web engine that runs no web content: a test says what loading each URL does (the
// navigations its page starts, the script messages it posts, its dialogs, new-window
// requests, progress, and whether it finishes, fails or never answers), and the engine
// plays that through its view's delegates on the main queue, on the environment's clock.
// It records what was loaded, which requests were sent (headers included), which user
// scripts ran in which frame, and the JavaScript evaluated (answered by a test's function).
//
// Install it before the first web view:
//   auto& web = ScriptedWebEngineFactory::install(env);
//   web.script("https://pages.test/a", ScriptedPage{...});

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/weak_anchor.h"
#include "platform/webkit/web_view.h"

namespace platform {

class RunLoop;

// One thing a page does while it loads, in order.
namespace scripted {
struct Progress {
  double value;
};
// A navigation the page starts (a link, a location change, a frame, window.open).
struct Navigate {
  std::string url;
  bool isMainFrame = true;
  bool targetsNewWindow = false;
};
struct PostMessage {
  std::string name;
  Json body;
  bool isMainFrame = true;
};
struct Alert {
  std::string message;
};
struct Confirm {
  std::string message;
};
struct Prompt {
  std::string message;
  std::string defaultText;
};
// Posts the answer of the page's last dialog (confirm: a boolean, prompt: the text or
// null, alert: null) as the body of a script message.
struct PostLastAnswer {
  std::string name;
};
// Virtual time passes before the next step.
struct Wait {
  double seconds;
};
}  // namespace scripted

using ScriptedStep = std::variant<scripted::Progress, scripted::Navigate, scripted::PostMessage, scripted::Alert,
                                  scripted::Confirm, scripted::Prompt, scripted::PostLastAnswer, scripted::Wait>;

struct ScriptedPage {
  enum class Outcome {
    finish,  // the navigation finishes after the steps
    fail,    // it fails with `error` (provisional: before content arrived)
    never,   // it never answers: the request's timeout ends it
  };
  // A server redirect: the page at this URL is loaded in this one's place.
  std::string redirectTo{};
  std::vector<ScriptedStep> steps{};
  // Steps run after the navigation has finished (the page's load handlers): a page that
  // navigates or opens a window once it is loaded.
  std::vector<ScriptedStep> afterFinish{};
  Outcome outcome = Outcome::finish;
  Error error{};
  bool provisional = true;
  std::string title{};
  // Frame URLs inside the page: user scripts not limited to the main frame run there too.
  std::vector<std::string> subframes{};
};

// A user script that ran, in which frame and when.
struct UserScriptRun {
  std::string source;
  std::string frameUrl;
  bool isMainFrame = true;
  UserScript::InjectionTime injectionTime = UserScript::InjectionTime::atDocumentEnd;
};

// The answer to one JavaScript dialog, as the page got it.
struct DialogAnswer {
  enum class Kind { alert, confirm, prompt } kind;
  std::string message;
  bool confirmed = false;                 // confirm
  std::optional<std::string> promptText;  // prompt
};

class ScriptedWebEngine;

class ScriptedWebEngineFactory : public WebEngineFactory {
 public:
  explicit ScriptedWebEngineFactory(RunLoop& loop);
  ~ScriptedWebEngineFactory() override;
  // Installs a new factory as env's WebEngineFactory; aborts when one is in place already.
  static ScriptedWebEngineFactory& install(Environment& env);

  std::unique_ptr<WebEngine> makeEngine() override;

  // What loading `url` (compared whole, fragment included) does. A URL with no script
  // finishes at once with progress 1.
  void script(const std::string& url, ScriptedPage page);
  // Answers evaluateJavaScript: the result, or an error. Without one every script
  // answers null.
  using Evaluator = std::function<std::pair<Json, std::optional<Error>>(const std::string& url,
                                                                        const std::string& script)>;
  void setEvaluator(Evaluator evaluator);
  // What running a user script does in a frame (say, post a message): the steps run at
  // once, in that frame. Without one a user script does nothing observable.
  using UserScriptAction = std::function<std::vector<ScriptedStep>(const UserScriptRun& run)>;
  void setUserScriptAction(UserScriptAction action);
  // The colour of every snapshot (white until set).
  void setSnapshotColor(const Color& color);

  // The engines made so far that are still alive, oldest first.
  std::vector<ScriptedWebEngine*> engines() const;
  // The newest live engine; aborts when there is none.
  ScriptedWebEngine& last() const;

 private:
  friend class ScriptedWebEngine;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class ScriptedWebEngine : public WebEngine {
 public:
  ~ScriptedWebEngine() override;

  // --- what happened
  // Every request the engine sent, redirects included, headers as sent.
  const std::vector<UrlRequest>& sentRequests() const { return sent_; }
  // Every request load() was given, and the loadHtml base URLs as requests.
  const std::vector<UrlRequest>& loads() const { return loads_; }
  const std::vector<UserScriptRun>& userScriptRuns() const { return userScriptRuns_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
  const std::vector<DialogAnswer>& dialogAnswers() const { return dialogAnswers_; }
  const std::vector<UserScript>& userScripts() const { return userScripts_; }
  const std::vector<std::string>& messageHandlerNames() const { return handlerNames_; }
  const WebPreferences& preferences() const { return preferences_; }
  Size size() const { return size_; }
  int snapshotsTaken() const { return snapshots_; }

  // --- what a page does now (the current page posts a message, starts a navigation)
  void runStep(const ScriptedStep& step);

  // --- WebEngine
  void setClient(WebEngineClient* client) override { client_ = client; }
  void setPreferences(const WebPreferences& preferences) override { preferences_ = preferences; }
  void addUserScript(const UserScript& script) override { userScripts_.push_back(script); }
  void removeAllUserScripts() override { userScripts_.clear(); }
  void addScriptMessageHandler(const std::string& name) override;
  void removeScriptMessageHandler(const std::string& name) override;
  void load(const UrlRequest& request) override;
  void loadHtml(const std::string& html, const std::string& baseUrl) override;
  void reload() override;
  void stopLoading() override;
  void evaluateJavaScript(const std::string& script,
                          std::function<void(const Json& result, const std::optional<Error>& error)> done) override;
  void setSize(Size size, double scale) override;
  void snapshot(std::function<void(ImagePtr)> done) override;
  std::string url() const override { return url_; }
  std::string title() const override { return title_; }
  bool isLoading() const override { return loading_; }
  double estimatedProgress() const override { return progress_; }

 private:
  friend class ScriptedWebEngineFactory;
  explicit ScriptedWebEngine(std::shared_ptr<ScriptedWebEngineFactory::Shared> shared);

  // One load under way; a newer load or stopLoading() ends it.
  struct LoadState;
  void startLoad(UrlRequest request, bool isRedirect, int redirects);
  void beginPage(const std::shared_ptr<LoadState>& load);
  void runSteps(const std::shared_ptr<LoadState>& load);
  void endLoad(const std::shared_ptr<LoadState>& load);
  void setProgress(double value);
  bool current(const std::shared_ptr<LoadState>& load) const { return load && load == load_; }
  ScriptedPage pageFor(const std::string& url) const;
  void post(std::function<void()> task);
  void postMessage(const std::string& name, const Json& body, const std::string& frameUrl, bool isMainFrame);

  std::shared_ptr<ScriptedWebEngineFactory::Shared> shared_;
  WebEngineClient* client_ = nullptr;
  WebPreferences preferences_;
  std::vector<UserScript> userScripts_;
  std::vector<std::string> handlerNames_;
  std::vector<UrlRequest> sent_, loads_;
  std::vector<UserScriptRun> userScriptRuns_;
  std::vector<std::string> evaluated_;
  std::vector<DialogAnswer> dialogAnswers_;
  std::optional<UrlRequest> lastRequest_;
  std::shared_ptr<LoadState> load_;
  std::string url_, title_;
  bool loading_ = false;
  double progress_ = 0;
  Size size_;
  int snapshots_ = 0;
  WeakAnchor anchor_;
};

}  // namespace platform
