#pragma once
// What the core asks of event reporting (the fan-out to the outside analytics
// services): the launch and opened URLs, the payment start and purchase, and the
// game's own events. The environment's reporter (env.shared<EventReporterInterface>())
// is the EventReporter (event_reporter.h); tests may install the recording stand-in
// instead. The reporter follows the login and start-up broadcasts by itself. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/call_recorder.h"
#include "sdk/base/facade_types.h"

namespace platform {
class Environment;
}

namespace sdk {

class EventReporterInterface {
 public:
  virtual ~EventReporterInterface() = default;

  virtual void applicationLaunched(const std::optional<platform::Json>& launchOptions,
                                   const std::optional<SceneConnectionOptions>& connectionOptions) = 0;
  // Offers a URL to the outside services' sign-in callbacks; true when one took it.
  virtual bool openUrl(const std::string& url, const std::optional<platform::Json>& options,
                       const std::optional<std::vector<std::string>>& urlContexts) = 0;
  virtual void reportPaymentStart() = 0;
  virtual void reportPurchase(const std::string& orderNumber, const std::string& currency, double amount) = 0;
  virtual void logFacebookEvent(const std::string& name, const platform::Json& parameters) = 0;
  virtual void logAppsFlyerEvent(const std::string& name, const platform::Json& parameters) = 0;
  virtual void logFirebaseEvent(const std::string& name, const platform::Json& parameters) = 0;
  virtual void logAuxEvent(const std::string& name, const platform::Json& parameters) = 0;

  // The default: the EventReporter (event_reporter.h).
  static std::unique_ptr<EventReporterInterface> create(platform::Environment& env);
  static EventReporterInterface& shared();
};

// Records every call under its operation's name with its arguments; openUrl answers
// `openUrlAnswer`.
class RecordingEventReporter final : public EventReporterInterface {
 public:
  void applicationLaunched(const std::optional<platform::Json>& launchOptions,
                           const std::optional<SceneConnectionOptions>& connectionOptions) override;
  bool openUrl(const std::string& url, const std::optional<platform::Json>& options,
               const std::optional<std::vector<std::string>>& urlContexts) override;
  void reportPaymentStart() override { recorder.record("reportPaymentStart"); }
  void reportPurchase(const std::string& orderNumber, const std::string& currency, double amount) override {
    recorder.record("reportPurchase", platform::Json::array({orderNumber, currency, amount}));
  }
  void logFacebookEvent(const std::string& name, const platform::Json& parameters) override {
    recorder.record("logFacebookEvent", platform::Json::array({name, parameters}));
  }
  void logAppsFlyerEvent(const std::string& name, const platform::Json& parameters) override {
    recorder.record("logAppsFlyerEvent", platform::Json::array({name, parameters}));
  }
  void logFirebaseEvent(const std::string& name, const platform::Json& parameters) override {
    recorder.record("logFirebaseEvent", platform::Json::array({name, parameters}));
  }
  void logAuxEvent(const std::string& name, const platform::Json& parameters) override {
    recorder.record("logAuxEvent", platform::Json::array({name, parameters}));
  }

  bool openUrlAnswer = false;
  CallRecorder recorder;
};

}  // namespace sdk
