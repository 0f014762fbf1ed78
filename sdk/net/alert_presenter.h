#pragma once
// How the networking layer shows an alert (a server tip, a failed re-login) without
// depending on the UI toolkit: a one-button alert with a title and a message and no
// completion. The UI installs its AlertView-backed presenter in the environment at
// start-up (env.install<AlertPresenter>(...)); until then, and in tests, the default
// presenter only records what it was asked to show.

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Environment;
}

namespace sdk {

struct AlertContent {
  std::string title;
  std::string message;
  bool operator==(const AlertContent&) const = default;
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;

  // Shows the alert. Main thread.
  virtual void present(const AlertContent& alert) = 0;

  // The default: a RecordingAlertPresenter.
  static std::unique_ptr<AlertPresenter> create(platform::Environment& env);
  // The current environment's presenter (created on first use); the process ends with a
  // message when there is no environment.
  static AlertPresenter& shared();
};

// Records every alert in order; shows nothing.
class RecordingAlertPresenter final : public AlertPresenter {
 public:
  void present(const AlertContent& alert) override { shown_.push_back(alert); }
  const std::vector<AlertContent>& shown() const { return shown_; }
  void clear() { shown_.clear(); }

 private:
  std::vector<AlertContent> shown_;
};

}  // namespace sdk
