#include "platform/services/firebase_client.h"

#include "platform/foundation/environment.h"
#include "platform/services/service_call_log.h"

namespace platform {
namespace {
constexpr const char* kService = "Firebase";
}

std::unique_ptr<FirebaseClient> FirebaseClient::create(Environment& env) { return std::make_unique<FirebaseClient>(env); }

void FirebaseClient::configure() {
  env_.shared<ServiceCallLog>().record(kService, "configure");
  configured_ = true;
}
void FirebaseClient::setLoggerLevel(int level) {
  env_.shared<ServiceCallLog>().record(kService, "setLoggerLevel", Json{{"level", level}});
}
void FirebaseClient::logEvent(const std::string& name, const Json& parameters) {
  env_.shared<ServiceCallLog>().record(kService, "logEvent", Json{{"name", name}, {"parameters", parameters}});
}
void FirebaseClient::initiateOnDeviceConversionMeasurement(const std::string& phoneNumber) {
  env_.shared<ServiceCallLog>().record(kService, "initiateOnDeviceConversionMeasurement",
                                       Json{{"phoneNumber", phoneNumber}});
}

}  // namespace platform
