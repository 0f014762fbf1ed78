#pragma once
// The AppsFlyer client stand-in: dev key and Apple app id, start (completing with a
// result on the main queue), in-app events, the AppsFlyer UID and the SDK version.
// Recorded under "AppsFlyer". One per environment (env.shared<AppsFlyerClient>()).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace platform {

class Environment;
class ServiceCallLog;

struct AppsFlyerKnobs {
  // Set: start completes with this error and no result.
  std::optional<Error> startError;
};

class AppsFlyerClient {
 public:
  using StartCompletion = std::function<void(const Json& result, const std::optional<Error>& error)>;
  static std::unique_ptr<AppsFlyerClient> create(Environment& env);
  explicit AppsFlyerClient(Environment& env) : env_(env) {}

  void setAppsFlyerDevKey(const std::string& key);
  void setAppleAppId(const std::string& appId);
  void start(StartCompletion completion);
  void logEvent(const std::string& name, const Json& values);
  std::string appsFlyerUid() const { return "af-uid-standin"; }
  std::string sdkVersion() const { return "6.12.0-standin"; }

  AppsFlyerKnobs knobs;

 private:
  ServiceCallLog& log();
  Environment& env_;
  ServiceCallLog* log_ = nullptr;
};

}  // namespace platform
