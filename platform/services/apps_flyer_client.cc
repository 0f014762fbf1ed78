/*
 * Records each setup, start and event call in the shared ServiceCallLog and answers start through
 * the main loop. Nothing checks the order of the calls: start completes the same way whether or
 * not a key or app id was set.
 */
#include "platform/services/apps_flyer_client.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "AppsFlyer";
}

std::unique_ptr<AppsFlyerClient> AppsFlyerClient::create(Environment& env) {
  return std::make_unique<AppsFlyerClient>(env);
}

void AppsFlyerClient::setAppsFlyerDevKey(const std::string& key) {
  log().record(kService, "setAppsFlyerDevKey", Json{{"dev_key", key}});
}
void AppsFlyerClient::setAppleAppId(const std::string& appId) {
  log().record(kService, "setAppleAppId", Json{{"appId", appId}});
}
void AppsFlyerClient::start(StartCompletion completion) {
  log().record(kService, "start");
  // Copied now, so changing the knob after this call does not alter the answer already on its way.
  std::optional<Error> error = knobs.startError;
  env_.mainLoop().async([completion = std::move(completion), error] {
    if (!completion) return;
    if (error)
      completion(Json(), error);
    else
      completion(Json{{"status", "ok"}}, std::nullopt);
  });
}
void AppsFlyerClient::logEvent(const std::string& name, const Json& values) {
  log().record(kService, "logEvent", Json{{"name", name}, {"values", values}});
}

// Looked up on first use and kept, so the environment's log must stay alive as long as this client
// uses it.
ServiceCallLog& AppsFlyerClient::log() {
  if (!log_) log_ = &env_.shared<ServiceCallLog>();
  return *log_;
}

}  // namespace platform
