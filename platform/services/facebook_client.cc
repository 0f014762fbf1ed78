/*
 * Records Facebook calls in the shared ServiceCallLog and answers them from the knobs. Login is
 * the one part with state: a successful logIn stores its result as the session, later logins
 * return that session, and logOut clears it. Login and friend-finder answers are posted to the
 * main loop, while openUrl answers directly; the app event calls and the share dialog are only
 * recorded.
 */
#include "platform/services/facebook_client.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "Facebook";
}

std::unique_ptr<FacebookClient> FacebookClient::create(Environment& env) { return std::make_unique<FacebookClient>(env); }

void FacebookClient::logOut() {
  log().record(kService, "logOut");
  session_.reset();
}

// The result is settled during the call and only its delivery is posted, so loggedIn() is already
// true when a successful logIn returns, before the handler has run. The presenter is used just to
// record whether there was one.
void FacebookClient::logIn(const std::vector<std::string>& permissions, const std::shared_ptr<ViewController>& presenter,
                           LoginHandler handler) {
  log().record(kService, "logIn",
                                       Json{{"permissions", permissions}, {"presented", presenter != nullptr}});
  FacebookLoginResult result;
  // An open session wins over the knobs: after one successful login, setting signIn to cancelled
  // still yields the stored account until logOut is called.
  if (session_) {
    result = *session_;
  } else if (knobs.signIn == SignInOutcome::succeeds) {
    result = FacebookLoginResult{knobs.userId, knobs.profileName, knobs.accessToken, knobs.authToken, knobs.nonce,
                                 false, std::nullopt};
    session_ = result;
  } else if (knobs.signIn == SignInOutcome::cancelled) {
    // Neither a cancelled nor a failed login touches session_, so the next logIn consults the
    // knobs again.
    result.cancelled = true;
  } else {
    result.error = knobs.error;
  }
  env_.mainLoop().async([handler = std::move(handler), result] {
    if (handler) handler(result);
  });
}

void FacebookClient::setAutoLogAppEventsEnabled(bool enabled) {
  log().record(kService, "setAutoLogAppEventsEnabled", Json{{"enabled", enabled}});
}
void FacebookClient::setAdvertiserIdCollectionEnabled(bool enabled) {
  log().record(kService, "setAdvertiserIdCollectionEnabled", Json{{"enabled", enabled}});
}
void FacebookClient::enableProfileUpdatesOnAccessTokenChange(bool enabled) {
  log().record(kService, "enableProfileUpdatesOnAccessTokenChange", Json{{"enabled", enabled}});
}
void FacebookClient::activateApp() { log().record(kService, "activateApp"); }

void FacebookClient::logEvent(const std::string& name, const Json& parameters) {
  log().record(kService, "logEvent", Json{{"name", name}, {"parameters", parameters}});
}

void FacebookClient::logPurchase(double amount, const std::string& currency, const Json& parameters) {
  log().record(kService, "logPurchase",
                                       Json{{"amount", amount}, {"currency", currency}, {"parameters", parameters}});
}

void FacebookClient::didFinishLaunching(const Json& launchOptions) {
  log().record(kService, "didFinishLaunching", Json{{"options", launchOptions}});
}

bool FacebookClient::openUrl(const std::string& url, const Json& options) {
  log().record(kService, "openUrl", Json{{"url", url}, {"options", options}});
  return knobs.openUrlAnswer;
}

void FacebookClient::showShareDialog(const Json& content, const std::string& mode,
                                     const std::shared_ptr<ViewController>& presenter) {
  log().record(kService, "showShareDialog",
                                       Json{{"content", content}, {"mode", mode}, {"presented", presenter != nullptr}});
}

void FacebookClient::showFriendFinder(std::function<void(const std::optional<Error>&)> completion) {
  log().record(kService, "showFriendFinder");
  // The error is copied when the dialog is asked for; an unset knob reaches the completion as
  // nullopt, meaning success.
  env_.mainLoop().async([completion = std::move(completion), error = knobs.friendFinderError] {
    if (completion) completion(error);
  });
}

// The log is fetched on first use and the pointer kept for later calls.
ServiceCallLog& FacebookClient::log() {
  if (!log_) log_ = &env_.shared<ServiceCallLog>();
  return *log_;
}

}  // namespace platform
