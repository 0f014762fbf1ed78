#pragma once
// What the login flows ask of the orchestrator above them: ending a login, following a
// link, the failure texts, the screen to present over and the shared state. SdkCore
// implements it and hands itself to the LoginFlows it owns. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace platform {
class Environment;
class ViewController;
}  // namespace platform

namespace sdk {

class ScreenDelegate;
class SdkRuntimeState;
class StringTable;
class UiTexts;

class LoginHost {
 public:
  virtual ~LoginHost() = default;

  // Every successful login answer ends here.
  virtual void completeLogin(const platform::Json& answer) = 0;
  // Follows a link of a screen or an answer.
  virtual void openLink(const std::string& text) = 0;
  // format(failureMessageFormat, description, code) of the error.
  virtual std::string failureMessage(const std::optional<platform::Error>& error) const = 0;
  // The error is the server's refusal (its code is the refusal code).
  virtual bool isServerRefusal(const std::optional<platform::Error>& error) const = 0;
  // The root controller of the current key window (null without one).
  virtual std::shared_ptr<platform::ViewController> presentingController() const = 0;
  // The receiver of the login screens' actions.
  virtual std::shared_ptr<ScreenDelegate> screenDelegate() const = 0;

  virtual platform::Environment& environment() const = 0;
  virtual SdkRuntimeState& state() const = 0;
  virtual const StringTable& strings() const = 0;
  virtual const UiTexts& texts() const = 0;
};

}  // namespace sdk
