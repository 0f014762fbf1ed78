#pragma once
// The Firebase Analytics client stand-in: configuring the default app, the logger level,
// events, on-device conversion measurement with a phone number, the app instance id and
// the SDK version. Recorded under "Firebase". One per environment
// (env.shared<FirebaseClient>()). Main thread.

#include <memory>
#include <string>

#include "platform/foundation/json.h"

namespace platform {

class Environment;
class ServiceCallLog;

class FirebaseClient {
 public:
  static std::unique_ptr<FirebaseClient> create(Environment& env);
  explicit FirebaseClient(Environment& env) : env_(env) {}

  void configure();
  bool configured() const { return configured_; }
  void setLoggerLevel(int level);
  void logEvent(const std::string& name, const Json& parameters);
  void initiateOnDeviceConversionMeasurement(const std::string& phoneNumber);
  std::string appInstanceId() const { return "fb-app-instance-standin"; }
  std::string sdkVersion() const { return "10.20.0-standin"; }

 private:
  ServiceCallLog& log();
  Environment& env_;
  ServiceCallLog* log_ = nullptr;
  bool configured_ = false;
};

}  // namespace platform
