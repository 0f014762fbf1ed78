/*
 * Passes Firebase calls to the shared ServiceCallLog as they are made, with no main loop involved.
 * The only state besides the cached log pointer is the flag set by configure(), and the other
 * calls are recorded whether or not it is set.
 */
#include "platform/services/firebase_client.h"

#include "platform/foundation/environment.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "Firebase";
}

std::unique_ptr<FirebaseClient> FirebaseClient::create(Environment& env) { return std::make_unique<FirebaseClient>(env); }

void FirebaseClient::configure() {
  log().record(kService, "configure");
  configured_ = true;
}
void FirebaseClient::setLoggerLevel(int level) {
  log().record(kService, "setLoggerLevel", Json{{"level", level}});
}
void FirebaseClient::logEvent(const std::string& name, const Json& parameters) {
  log().record(kService, "logEvent", Json{{"name", name}, {"parameters", parameters}});
}
void FirebaseClient::initiateOnDeviceConversionMeasurement(const std::string& phoneNumber) {
  log().record(kService, "initiateOnDeviceConversionMeasurement",
                                       Json{{"phoneNumber", phoneNumber}});
}

// Asks the environment for its shared log once, then reuses the pointer.
ServiceCallLog& FirebaseClient::log() {
  if (!log_) log_ = &env_.shared<ServiceCallLog>();
  return *log_;
}

}  // namespace platform
