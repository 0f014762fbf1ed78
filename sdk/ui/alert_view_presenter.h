#pragma once
// The networking layer's alerts (AlertPresenter) shown as AlertViews: a one-button alert
// with the confirm text. install() puts it in place of the recording default; the app's
// start-up calls it before anything can show an alert.

#include "sdk/net/alert_presenter.h"

namespace platform {
class Environment;
}

namespace sdk {

class AlertViewPresenter final : public AlertPresenter {
 public:
  // Main thread.
  void present(const AlertContent& alert) override;

  // Makes the environment's AlertPresenter an AlertViewPresenter. False, and nothing
  // changes, when the environment's presenter was already created.
  static bool install(platform::Environment& env);
};

}  // namespace sdk
