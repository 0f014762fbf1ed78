/*
 * Makes a presenter that only records alerts the environment's default, and looks up the current
 * environment's presenter for callers.
 */
#include "sdk/net/alert_presenter.h"
#include "sdk/base/current_environment.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<AlertPresenter> AlertPresenter::create(platform::Environment&) {
  return std::make_unique<RecordingAlertPresenter>();
}

AlertPresenter& AlertPresenter::shared() { return sharedOfCurrentEnvironment<AlertPresenter>("AlertPresenter"); }

}  // namespace sdk
