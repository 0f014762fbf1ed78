/*
 * Finds the current environment's reporter and gives the recording reporter the two methods whose
 * optional arguments need converting to Json.
 */
#include "sdk/services/event_reporter_interface.h"

#include "sdk/base/current_environment.h"

namespace sdk {

EventReporterInterface& EventReporterInterface::shared() {
  return sharedOfCurrentEnvironment<EventReporterInterface>("EventReporterInterface");
}

void RecordingEventReporter::applicationLaunched(const std::optional<platform::Json>& launchOptions,
                                                 const std::optional<SceneConnectionOptions>& connectionOptions) {
  // Null stands for absent contexts, so a test can tell them from an empty list.
  platform::Json contexts = nullptr;
  if (connectionOptions) contexts = connectionOptions->urlContexts;
  recorder.record("applicationLaunched", platform::Json::array({launchOptions.value_or(nullptr), contexts}));
}

bool RecordingEventReporter::openUrl(const std::string& url, const std::optional<platform::Json>& options,
                                     const std::optional<std::vector<std::string>>& urlContexts) {
  // Absent options and contexts are both recorded as null, keeping the array at three entries.
  platform::Json contexts = nullptr;
  if (urlContexts) contexts = *urlContexts;
  recorder.record("openUrl", platform::Json::array({url, options.value_or(nullptr), contexts}));
  return openUrlAnswer;
}

}  // namespace sdk
