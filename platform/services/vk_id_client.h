#pragma once
// The VK ID client stand-in: configuration with the app's client id and secret, the
// authorisation (answering status, user id, access token, error text; status 0 is a
// sign-in), and the URL hand-over. Recorded under "VK"; answers from `knobs`, on the
// main queue. One per environment (env.shared<VkIdClient>()). Main thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/json.h"
#include "platform/services/sign_in_outcome.h"

namespace platform {

class Environment;
class ServiceCallLog;
class ViewController;

struct VkIdKnobs {
  SignInOutcome signIn = SignInOutcome::succeeds;
  std::string userId = "vk-user-1";
  std::string accessToken = "vk-access-token";
  // What a failed authorisation reports (status 0, no token).
  std::string errorText = "VK ID authorisation failed";
};

class VkIdClient {
 public:
  using AuthHandler = std::function<void(int status, const std::string& userId, const std::string& accessToken,
                                         const std::string& errorText)>;
  static std::unique_ptr<VkIdClient> create(Environment& env);
  explicit VkIdClient(Environment& env) : env_(env) {}

  void configure(const std::string& clientId, const std::string& clientSecret);
  bool configured() const { return configured_; }
  // Without a configuration the authorisation fails with an error text.
  void authorize(const std::shared_ptr<ViewController>& presenter, AuthHandler handler);
  void openUrl(const std::string& url);

  VkIdKnobs knobs;

 private:
  ServiceCallLog& log();
  Environment& env_;
  ServiceCallLog* log_ = nullptr;
  bool configured_ = false;
};

}  // namespace platform
