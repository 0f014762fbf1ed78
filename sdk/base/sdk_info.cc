/*
 * Forwards the game's calls to the runtime state of the current environment. The state is looked
 * up again on each call, so a change of environment takes effect at once.
 */
#include "sdk/base/sdk_info.h"

#include "sdk/base/sdk_runtime_state.h"

namespace sdk::SdkInfo {

// The names are the functions' own names, so the two can never drift apart.
std::string initStatusDidChangeNotification() { return __func__; }
// Renaming this function changes the text it returns but not the header's constant, under which
// the broadcast is posted; the two must stay equal.
std::string loginStatusDidChangeNotification() { return __func__; }

unsigned initStatus() {
  SdkRuntimeState* state = SdkRuntimeState::current();
  return state ? state->initStatus() : 0;
}

unsigned loginStatus() {
  SdkRuntimeState* state = SdkRuntimeState::current();
  return state ? state->loginStatus() : 0;
}

std::string sdkVersion() {
  SdkRuntimeState* state = SdkRuntimeState::current();
  return state ? state->strings().sdkVersionText() : std::string();
}

void setCloseButtonsHidden(bool hidden) {
  if (SdkRuntimeState* state = SdkRuntimeState::current()) state->setCloseButtonsHidden(hidden);
}

void setAppKey(std::optional<std::string> appKey) {
  if (SdkRuntimeState* state = SdkRuntimeState::current()) state->setAppKey(std::move(appKey));
}

void configure(std::optional<std::string> gameAppKey, std::optional<std::string> bundleIdOverride,
               std::optional<std::string> appVersionOverride) {
  SdkRuntimeState* state = SdkRuntimeState::current();
  if (!state) return;
  // All three values are replaced together, so an absent argument clears its earlier value.
  state->setGameAppKey(std::move(gameAppKey));
  state->setBundleIdOverride(std::move(bundleIdOverride));
  state->setAppVersionOverride(std::move(appVersionOverride));
}

}  // namespace sdk::SdkInfo
