/*
 * Passes the networking layer's alerts on to AlertView with an empty completion, so nobody is told
 * when the button is pressed.
 */
#include "sdk/ui/alert_view_presenter.h"

#include <memory>

#include "platform/foundation/environment.h"
#include "sdk/ui/alert_view.h"

namespace sdk {

void AlertViewPresenter::present(const AlertContent& alert) { AlertView::showMessage(alert.title, alert.message, {}); }

bool AlertViewPresenter::install(platform::Environment& env) {
  return env.install<AlertPresenter>(std::make_unique<AlertViewPresenter>());
}

}  // namespace sdk
