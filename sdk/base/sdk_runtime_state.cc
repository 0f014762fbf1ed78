/*
 * Holds the SDK's state for one environment and derives the values that depend on several sources.
 * Configuration objects are made when first read, the text tables are loaded once under a guard,
 * and the app key feeds the sign key. Both status setters store first and then broadcast.
 */
#include "sdk/base/sdk_runtime_state.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/digest.h"
#include "sdk/base/process_defaults.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/sdk_info.h"
#include "sdk/base/value_utils.h"

namespace sdk {

std::unique_ptr<SdkRuntimeState> SdkRuntimeState::create(platform::Environment& env) {
  return std::make_unique<SdkRuntimeState>(env);
}

SdkRuntimeState* SdkRuntimeState::current() {
  platform::Environment* env = platform::Environment::current();
  // Without an environment this gives null, where shared() ends the process.
  return env ? &env->shared<SdkRuntimeState>() : nullptr;
}

SdkRuntimeState& SdkRuntimeState::shared() {
  return sharedOfCurrentEnvironment<SdkRuntimeState>("SdkRuntimeState");
}

SdkRuntimeState::SdkRuntimeState(platform::Environment& env)
    : env_(env), bundleName_(ProcessDefaults::bundleName()) {
  // The statuses start at 0 without a broadcast (member initialisers).
  serverConfig_ = std::make_shared<ServerConfig>();
  // Set on this first config only; one made later by serverConfig() leaves the switch unset.
  serverConfig_->loggingEnabled = true;
  ResourceBundleLoader::attach(env);
}

bool SdkRuntimeState::outsidePlatformActive() {
  return isNotBlank(serviceSettings()->outsidePlatformAppId);
}

const std::shared_ptr<ServerConfig>& SdkRuntimeState::serverConfig() {
  if (!serverConfig_) serverConfig_ = std::make_shared<ServerConfig>();
  return serverConfig_;
}

const std::shared_ptr<ServiceSettings>& SdkRuntimeState::serviceSettings() {
  if (!serviceSettings_) serviceSettings_ = std::make_shared<ServiceSettings>();
  return serviceSettings_;
}

// The table is built before the guard: building takes the environment's lock, and a
// thread holding that lock may be waiting on the guard. Only the first result is kept.
const UiTexts& SdkRuntimeState::uiTexts() {
  // The acquire load pairs with the release store below, so a thread that sees true also sees the
  // finished table and skips the guard.
  if (!uiTextsReady_.load(std::memory_order_acquire)) {
    auto built = ResourceBundleLoader::uiTextsAs<UiTexts>(&env_);
    // Several threads may each build a table. One is kept, and the others wait here until it is
    // stored, then drop their own.
    std::call_once(uiTextsOnce_, [&] {
      uiTexts_ = std::move(built);
      uiTextsReady_.store(true, std::memory_order_release);
    });
  }
  return *uiTexts_;
}

const StringTable& SdkRuntimeState::strings() {
  if (!stringsReady_.load(std::memory_order_acquire)) {
    auto built = ResourceBundleLoader::stringTableAs<StringTable>(&env_);
    std::call_once(stringsOnce_, [&] {
      strings_ = std::move(built);
      stringsReady_.store(true, std::memory_order_release);
    });
  }
  return *strings_;
}

std::optional<std::string> SdkRuntimeState::appKey() {
  // The game key is copied into the cache, so it is still returned after the game clears it.
  if (isNotBlank(gameAppKey_)) appKey_ = gameAppKey_;
  if (!appKey_) {
    // A blank default key is no key: nothing is cached, so no signature key either.
    const std::string& fallback = strings().defaultAppKey();
    if (isNotBlank(fallback)) appKey_ = fallback;
  }
  return appKey_;
}

std::optional<std::string> SdkRuntimeState::signKey() {
  // A cached sign key does not follow later changes of the app key. The game's key must therefore
  // be set before the first call here if it is to count.
  if (!signKey_) {
    if (auto key = appKey()) signKey_ = md5Hex(*key);
  }
  return signKey_;
}

void SdkRuntimeState::setInitStatus(unsigned value) {
  // Stored before the broadcast because observers run inside the post and may read the status
  // back.
  initStatus_ = value;
  broadcast(SdkInfo::kInitStatusDidChangeNotification, value);
}

void SdkRuntimeState::setLoginStatus(unsigned value) {
  loginStatus_ = value;
  broadcast(SdkInfo::kLoginStatusDidChangeNotification, value);
}

void SdkRuntimeState::broadcast(const char* name, unsigned value) {
  platform::Notification notification;
  notification.name = name;
  notification.sender = this;
  notification.object = platform::Json(value);
  env_.notificationCenter().post(notification);
}

}  // namespace sdk
