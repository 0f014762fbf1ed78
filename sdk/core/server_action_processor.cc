/*
 * Turns each server action into its effect by looking up the shared parts of the environment in
 * force at that moment. runActions walks the list and hands each entry to dispatch, which either
 * acts within the call or, for the notice and the update prompt, queues an alert through later().
 * So the completion runs before those alerts show, and their closures must own what they need.
 * Nothing is kept between calls; the lasting effects sit in SdkRuntimeState and SdkCore.
 */
#include "sdk/core/server_action_processor.h"

#include <string>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "sdk/core/core_strings.h"
#include "sdk/core/sdk_core.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_action.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/message/message_channel_interface.h"
#include "sdk/ui/alert_view.h"

namespace sdk {
namespace {

// The codes have gaps: 5 and 7 have no handler here and end in the default branch of dispatch.
enum ActionCode : int {
  kLogOnly = 0,
  kNoticeAndQuit = 1,
  kUpdate = 2,
  kDisable = 3,
  kPopup = 4,
  kPhoneBinding = 6,
  kChannel = 8,
};

// An absent text becomes an empty FormatArg, which is not the same argument as an empty string.
platform::FormatArg textArg(const std::optional<std::string>& text) {
  return text ? platform::FormatArg(*text) : platform::FormatArg();
}

// Runs `task` after the alert delay on the main queue of the environment in force now.
void later(std::function<void()> task) {
  // Without an environment the task is dropped, not run at once.
  if (platform::Environment* env = platform::Environment::current())
    env->mainLoop().after(ServerActionProcessor::kAlertDelay, std::move(task));
}

}  // namespace

// An index at or past the end dispatches nothing but still calls the completion.
void ServerActionProcessor::runActions(Actions actions, std::size_t index, std::function<void()> completion) {
  // The list runs to its end in this call: no handler waits for the next.
  for (std::size_t i = index; i < actions.size(); ++i) {
    if (actions[i]) dispatch(*actions[i]);
  }
  if (completion) completion();
}

void ServerActionProcessor::dispatch(const ServerAction& action) {
  platform::Environment* env = platform::Environment::current();
  if (!env) return;
  int type = action.type();
  switch (type) {
    case kLogOnly:
      SDK_LOG(kLogLevelCore, nullptr, actionLogOnlyLogFormat, textArg(action.message));
      return;
    case kNoticeAndQuit:
      showNotice(action);
      return;
    case kUpdate:
      showUpdatePrompt(action);
      return;
    // The flag is set before the address is looked at, so a missing or blank address still
    // disables the SDK and only the popup is left out.
    case kDisable: {
      SDK_LOG(kLogLevelCore, nullptr, actionDisableLogFormat, textArg(action.url));
      env->shared<SdkRuntimeState>().setSdkDisabled(true);
      SdkCore& core = env->shared<SdkCore>();
      core.clearDelegate();
      if (isNotBlank(action.url)) core.openBlockingPopup(*action.url);
      return;
    }
    case kPopup:
      SDK_LOG(kLogLevelCore, nullptr, actionPopupLogFormat, textArg(action.url));
      if (isNotBlank(action.url)) env->shared<SdkCore>().openWebPopup(platform::Json(*action.url));
      return;
    case kPhoneBinding: {
      bool forced = action.forced.value_or(false);
      SDK_LOG(kLogLevelCore, nullptr, actionPhoneBindingLogFormat, forced);
      env->shared<SdkCore>().openPhoneBinding(forced, std::nullopt);
      return;
    }
    case kChannel:
      SDK_LOG(kLogLevelCore, nullptr, actionChannelLogFormat);
      env->shared<MessageChannelInterface>().connect();
      return;
    default:
      SDK_LOG(kLogLevelDebug, nullptr, actionSkippedLogFormat, textArg(action.typeName), type);
      return;
  }
}

void ServerActionProcessor::showNotice(const ServerAction& action) {
  // The message is copied because the action may be gone when the delay ends; a missing one
  // becomes an empty text.
  later([message = action.message.value_or(std::string())] {
    platform::Environment* env = platform::Environment::current();
    if (!env) return;
    const UiTexts& texts = env->shared<SdkRuntimeState>().uiTexts();
    AlertView::showMessage(texts.tipAlertTitle(), message, [](int) {
      // The application writes out the logger's files as it announces the end.
      Logger::flushAll();
      platform::Application::exitProcess(0);
    });
  });
}

void ServerActionProcessor::showUpdatePrompt(const ServerAction& action) {
  later([action] {
    platform::Environment* env = platform::Environment::current();
    if (!env) return;
    const UiTexts& texts = env->shared<SdkRuntimeState>().uiTexts();
    std::vector<std::string> buttons{texts.updateButtonTitle()};
    // The later button is added second, so index 0 is the update button whether or not the prompt
    // is forced.
    if (!action.forced.value_or(false)) buttons.push_back(texts.laterButtonTitle());
    AlertView::showAlert(texts.updatePromptTitle(), action.message.value_or(std::string()), std::move(buttons),
                         [action](int index) {
                           if (index != 0) return;
                           // This only schedules the next prompt, so the link below opens first.
                           // The cycle repeats with every press of the update button.
                           showUpdatePrompt(action);
                           if (platform::Environment* current = platform::Environment::current())
                             current->shared<SdkCore>().openLink(action.url.value_or(std::string()),
                                                                 ActionOrigin::serverValue());
                         });
  });
}

}  // namespace sdk
