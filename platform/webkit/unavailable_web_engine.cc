/*
 * Keeps no page state: load() and loadHtml() both go through fail(), which queues one failure
 * report on the run loop, while script and snapshot requests queue their own empty answers.
 * Settings and user scripts are dropped, so only the client, the loop and the reason matter.
 */
#include "platform/webkit/unavailable_web_engine.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak_anchor.h"

namespace platform {
namespace {

class UnavailableWebEngine : public WebEngine {
 public:
  UnavailableWebEngine(RunLoop& loop, std::string reason) : loop_(loop), reason_(std::move(reason)) {}

  void setClient(WebEngineClient* client) override { client_ = client; }
  void setPreferences(const WebPreferences&) override {}
  void addUserScript(const UserScript&) override {}
  void removeAllUserScripts() override {}
  void addScriptMessageHandler(const std::string&) override {}
  void removeScriptMessageHandler(const std::string&) override {}
  void load(const UrlRequest& request) override { fail(request.url); }
  void loadHtml(const std::string&, const std::string& baseUrl) override { fail(baseUrl); }
  void reload() override {}
  // Cancels nothing: a failure already queued by load() still arrives, and two loads give two
  // failures.
  void stopLoading() override {}
  void evaluateJavaScript(const std::string&,
                          std::function<void(const Json&, const std::optional<Error>&)> done) override {
    loop_.async(anchor_.bind([this, done = std::move(done)] { done(Json(nullptr), error("")); }));
  }
  void setSize(Size, double) override {}
  void snapshot(std::function<void(ImagePtr)> done) override {
    loop_.async(anchor_.bind([done = std::move(done)] { done(nullptr); }));
  }
  std::string url() const override { return {}; }
  std::string title() const override { return {}; }
  // Stays false even between load() and its queued failure.
  bool isLoading() const override { return false; }
  double estimatedProgress() const override { return 0; }

 private:
  Error error(const std::string& url) const {
    return Error::make(web_error::kDomain, web_error::kEngineUnavailable, reason_,
                       Json{{url_error::kFailingUrlKey, url}});
  }
  void fail(const std::string& url) {
    // Copies url, since the caller's string may be gone by then. client_ is read when the task
    // runs, so a client set after load() still hears of the failure and a cleared one does not.
    loop_.async(anchor_.bind([this, url] {
      if (client_) client_->engineDidFailNavigation(error(url), true);
    }));
  }

  RunLoop& loop_;
  std::string reason_;
  WebEngineClient* client_ = nullptr;
  // Declared last, so it is destroyed before the fields the bound tasks use.
  WeakAnchor anchor_;
};

}  // namespace

// The engine keeps a reference to loop, which must outlive it.
std::unique_ptr<WebEngine> makeUnavailableWebEngine(RunLoop& loop, std::string reason) {
  return std::make_unique<UnavailableWebEngine>(loop, std::move(reason));
}

}  // namespace platform
