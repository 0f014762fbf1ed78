#include "sdk/net/alert_presenter.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<AlertPresenter> AlertPresenter::create(platform::Environment&) {
  return std::make_unique<RecordingAlertPresenter>();
}

AlertPresenter& AlertPresenter::shared() {
  platform::Environment* env = platform::Environment::current();
  if (!env) {
    std::fprintf(stderr, "AlertPresenter::shared() called without an environment\n");
    std::abort();
  }
  return env->shared<AlertPresenter>();
}

}  // namespace sdk
