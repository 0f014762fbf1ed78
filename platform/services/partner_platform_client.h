#pragma once
// The partner platform's stand-in: start with its app id, its own sign-in (answering a
// user id and token, a cancellation or an error on the main queue), pay, role reports,
// log-out and the logout callback it calls when the player leaves on its side. Recorded
// under "Partner". One per environment (env.shared<PartnerPlatformClient>()). Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/services/sign_in_outcome.h"

namespace platform {

class Environment;
class ServiceCallLog;

struct PartnerPlatformKnobs {
  SignInOutcome signIn = SignInOutcome::succeeds;
  std::string userId = "partner-user-1";
  std::string token = "partner-token";
  Error error = Error::make("PartnerPlatform", 1, "The partner sign-in failed");
};

class PartnerPlatformClient {
 public:
  using SignInHandler =
      std::function<void(const std::string& userId, const std::string& token, bool cancelled, const std::optional<Error>& error)>;
  static std::unique_ptr<PartnerPlatformClient> create(Environment& env);
  explicit PartnerPlatformClient(Environment& env) : env_(env) {}

  void start(const std::string& appId);
  void signIn(SignInHandler handler);
  void pay(const Json& order);
  void reportRole(const Json& role);
  void logOut();
  void setLogoutHandler(std::function<void()> handler);
  // The player logs out on the platform's side: the logout handler runs.
  void playerLoggedOut();

  PartnerPlatformKnobs knobs;

 private:
  ServiceCallLog& log();
  Environment& env_;
  ServiceCallLog* log_ = nullptr;
  std::function<void()> logoutHandler_;
};

}  // namespace platform
