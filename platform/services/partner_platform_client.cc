#include "platform/services/partner_platform_client.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "Partner";
}

std::unique_ptr<PartnerPlatformClient> PartnerPlatformClient::create(Environment& env) {
  return std::make_unique<PartnerPlatformClient>(env);
}

void PartnerPlatformClient::start(const std::string& appId) {
  env_.shared<ServiceCallLog>().record(kService, "start", Json{{"appId", appId}});
}

void PartnerPlatformClient::signIn(SignInHandler handler) {
  env_.shared<ServiceCallLog>().record(kService, "signIn");
  SignInOutcome outcome = knobs.signIn;
  std::string userId = outcome == SignInOutcome::succeeds ? knobs.userId : std::string();
  std::string token = outcome == SignInOutcome::succeeds ? knobs.token : std::string();
  std::optional<Error> error;
  if (outcome == SignInOutcome::fails) error = knobs.error;
  env_.mainLoop().async([handler = std::move(handler), userId, token, outcome, error] {
    if (handler) handler(userId, token, outcome == SignInOutcome::cancelled, error);
  });
}

void PartnerPlatformClient::pay(const Json& order) { env_.shared<ServiceCallLog>().record(kService, "pay", order); }
void PartnerPlatformClient::reportRole(const Json& role) {
  env_.shared<ServiceCallLog>().record(kService, "reportRole", role);
}
void PartnerPlatformClient::logOut() { env_.shared<ServiceCallLog>().record(kService, "logOut"); }
void PartnerPlatformClient::setLogoutHandler(std::function<void()> handler) {
  env_.shared<ServiceCallLog>().record(kService, "setLogoutHandler");
  logoutHandler_ = std::move(handler);
}
void PartnerPlatformClient::playerLoggedOut() {
  if (logoutHandler_) logoutHandler_();
}

}  // namespace platform
