/*
 * Records VK calls in the shared ServiceCallLog and answers authorize() on the main loop.
 * configure() has to come first: without it, authorize() reports an error whatever the knobs say.
 */
#include "platform/services/vk_id_client.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "VK";
}

std::unique_ptr<VkIdClient> VkIdClient::create(Environment& env) { return std::make_unique<VkIdClient>(env); }

void VkIdClient::configure(const std::string& clientId, const std::string& clientSecret) {
  log().record(kService, "configure",
                                       Json{{"clientId", clientId}, {"client_secret", clientSecret}});
  configured_ = true;
}

void VkIdClient::authorize(const std::shared_ptr<ViewController>& presenter, AuthHandler handler) {
  log().record(kService, "authorize", Json{{"presented", presenter != nullptr}});
  // Status is 1 only for a cancellation. Success and failure both give 0, so a handler must look
  // at the error text to tell them apart: success leaves it empty and fills in the user id and
  // token from the knobs.
  int status = 0;
  std::string userId, token, error;
  if (!configured_) {
    error = "VK ID is not configured";
  } else if (knobs.signIn == SignInOutcome::succeeds) {
    userId = knobs.userId;
    token = knobs.accessToken;
  } else if (knobs.signIn == SignInOutcome::cancelled) {
    status = 1;
  } else {
    error = knobs.errorText;
  }
  env_.mainLoop().async([handler = std::move(handler), status, userId, token, error] {
    if (handler) handler(status, userId, token, error);
  });
}

void VkIdClient::openUrl(const std::string& url) {
  log().record(kService, "openUrl", Json{{"url", url}});
}

// Fetches the shared log on first use and keeps the pointer.
ServiceCallLog& VkIdClient::log() {
  if (!log_) log_ = &env_.shared<ServiceCallLog>();
  return *log_;
}

}  // namespace platform
