/*
 * Records partner calls in the shared ServiceCallLog, with two ways back to the caller. A sign-in
 * answer is chosen from the knobs and posted to the main loop; a logout on the platform's side
 * runs the stored handler directly.
 */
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
  log().record(kService, "start", Json{{"appId", appId}});
}

void PartnerPlatformClient::signIn(SignInHandler handler) {
  log().record(kService, "signIn");
  // The outcome is fixed here, before posting. A cancelled sign-in, for example, reaches the
  // handler as an empty user id, an empty token, true and nullopt.
  SignInOutcome outcome = knobs.signIn;
  std::string userId = outcome == SignInOutcome::succeeds ? knobs.userId : std::string();
  std::string token = outcome == SignInOutcome::succeeds ? knobs.token : std::string();
  std::optional<Error> error;
  if (outcome == SignInOutcome::fails) error = knobs.error;
  env_.mainLoop().async([handler = std::move(handler), userId, token, outcome, error] {
    if (handler) handler(userId, token, outcome == SignInOutcome::cancelled, error);
  });
}

void PartnerPlatformClient::pay(const Json& order) { log().record(kService, "pay", order); }
void PartnerPlatformClient::reportRole(const Json& role) {
  log().record(kService, "reportRole", role);
}
// Does not run the logout handler; that is left to playerLoggedOut().
void PartnerPlatformClient::logOut() { log().record(kService, "logOut"); }
void PartnerPlatformClient::setLogoutHandler(std::function<void()> handler) {
  log().record(kService, "setLogoutHandler");
  // One handler is held at a time: a new one replaces the last, and an empty one turns the
  // callback off.
  logoutHandler_ = std::move(handler);
}
void PartnerPlatformClient::playerLoggedOut() {
  if (logoutHandler_) logoutHandler_();
}

ServiceCallLog& PartnerPlatformClient::log() {
  if (!log_) log_ = &env_.shared<ServiceCallLog>();
  return *log_;
}

}  // namespace platform
