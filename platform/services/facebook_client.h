#pragma once
// The Facebook client stand-in: the login manager (log in, log out, the access token and
// the profile of the result), app events, the share dialog, the friend finder and the
// application delegate. Every call is recorded in the ServiceCallLog under "Facebook";
// what it answers comes from `knobs`. Results arrive on the main queue, as the service's
// own do. One per environment (env.shared<FacebookClient>()). Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/services/sign_in_outcome.h"

namespace platform {

class Environment;
class ServiceCallLog;
class ViewController;

struct FacebookLoginResult {
  std::string userId;       // of the access token
  std::string profileName;  // of the current profile
  std::string accessToken;
  std::string authToken;
  std::string nonce;  // of the authentication token
  bool cancelled = false;
  std::optional<Error> error;
};

struct FacebookKnobs {
  SignInOutcome signIn = SignInOutcome::succeeds;
  std::string userId = "fb-user-1";
  std::string profileName = "Facebook Player";
  std::string accessToken = "fb-access-token";
  std::string authToken = "fb-auth-token";
  std::string nonce = "fb-nonce";
  Error error = Error::make("com.facebook.sdk.login", 1, "The Facebook login failed");
  // The application delegate's answer to an opened URL.
  bool openUrlAnswer = true;
  // The friend-finder dialog fails with this error.
  std::optional<Error> friendFinderError;
};

class FacebookClient {
 public:
  using LoginHandler = std::function<void(const FacebookLoginResult& result)>;
  static std::unique_ptr<FacebookClient> create(Environment& env);
  explicit FacebookClient(Environment& env) : env_(env) {}

  // Login manager. A login while another session is open keeps that session's account
  // (the caller logs out first to let the player switch accounts).
  void logOut();
  void logIn(const std::vector<std::string>& permissions, const std::shared_ptr<ViewController>& presenter,
             LoginHandler handler);
  bool loggedIn() const { return session_.has_value(); }

  // App events.
  void setAutoLogAppEventsEnabled(bool enabled);
  void setAdvertiserIdCollectionEnabled(bool enabled);
  void enableProfileUpdatesOnAccessTokenChange(bool enabled);
  void activateApp();
  void logEvent(const std::string& name, const Json& parameters);
  void logPurchase(double amount, const std::string& currency, const Json& parameters);

  // Application delegate.
  void didFinishLaunching(const Json& launchOptions);
  bool openUrl(const std::string& url, const Json& options);

  // The share dialog shows `content` ({"type": "link", "url"} or {"type": "photo",
  // "width", "height", "userGenerated"}) in `mode`.
  void showShareDialog(const Json& content, const std::string& mode, const std::shared_ptr<ViewController>& presenter);
  void showFriendFinder(std::function<void(const std::optional<Error>& error)> completion);

  std::string sdkVersion() const { return "17.0.0-standin"; }

  FacebookKnobs knobs;

 private:
  ServiceCallLog& log();
  Environment& env_;
  ServiceCallLog* log_ = nullptr;
  std::optional<FacebookLoginResult> session_;
};

}  // namespace platform
