#pragma once
// What the SDK knows at run time: the start-up and login statuses, the switches that
// change its behaviour, the keys, the configuration objects of the server's start-up
// answer and the two text tables of the resource bundle. One per environment
// (env.shared<SdkRuntimeState>(), or shared() for the current environment).
//
// Every assignment of initStatus or loginStatus, also of the value already held, posts
// its broadcast (SdkInfo's names) synchronously on the environment's notification
// centre, with the new value as the notification's `object` (a Json number). The
// initial zeros are written without a broadcast.
//
// Threads: the writers and the broadcasts belong to the main thread. strings() and
// uiTexts() may be read from any thread (they are built once under a guard).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/base/extra_settings.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "sdk/base/url_set.h"

namespace platform {
class Environment;
}

namespace sdk {

// Built by the networking layer from the device's information.
struct AppIdentity;
struct DeviceRecord;

class SdkRuntimeState {
 public:
  static std::unique_ptr<SdkRuntimeState> create(platform::Environment& env);
  // The current environment's state; the process ends with a message when there is no
  // environment (a use before start-up is a programming error).
  static SdkRuntimeState& shared();
  // The same, or null without an environment.
  static SdkRuntimeState* current();

  explicit SdkRuntimeState(platform::Environment& env);
  SdkRuntimeState(const SdkRuntimeState&) = delete;
  SdkRuntimeState& operator=(const SdkRuntimeState&) = delete;

  // While true the facade ignores login, logout, pay and role reports.
  bool sdkDisabled() const { return sdkDisabled_; }
  void setSdkDisabled(bool value) { sdkDisabled_ = value; }

  // The outside platform's app id of serviceSettings() is not blank; read afresh on
  // every call.
  bool outsidePlatformActive();

  // Hides the close button of every SDK screen; true until the game says otherwise.
  bool closeButtonsHidden() const { return closeButtonsHidden_; }
  void setCloseButtonsHidden(bool value) { closeButtonsHidden_ = value; }

  // Server paths of the start-up answer; null before it.
  const std::shared_ptr<UrlSet>& urlSet() const { return urlSet_; }
  void setUrlSet(std::shared_ptr<UrlSet> value) { urlSet_ = std::move(value); }

  // Created empty on first read (callers include the record's own header; the record
  // types belong to the networking layer).
  template <class T = AppIdentity>
  const std::shared_ptr<AppIdentity>& appIdentity() {
    if (!appIdentity_) appIdentity_ = std::make_shared<T>();
    return appIdentity_;
  }
  void setAppIdentity(std::shared_ptr<AppIdentity> value) { appIdentity_ = std::move(value); }
  template <class T = DeviceRecord>
  const std::shared_ptr<DeviceRecord>& deviceRecord() {
    if (!deviceRecord_) deviceRecord_ = std::make_shared<T>();
    return deviceRecord_;
  }
  void setDeviceRecord(std::shared_ptr<DeviceRecord> value) { deviceRecord_ = std::move(value); }

  // Created on first read when absent; the one made with the state has its logging
  // switch on.
  const std::shared_ptr<ServerConfig>& serverConfig();
  void setServerConfig(std::shared_ptr<ServerConfig> value) { serverConfig_ = std::move(value); }
  const std::shared_ptr<ServiceSettings>& serviceSettings();
  void setServiceSettings(std::shared_ptr<ServiceSettings> value) { serviceSettings_ = std::move(value); }
  // Null before the start-up answer.
  const std::shared_ptr<ExtraSettings>& extraSettings() const { return extraSettings_; }
  void setExtraSettings(std::shared_ptr<ExtraSettings> value) { extraSettings_ = std::move(value); }

  // Read from the resource bundle on first use, then kept.
  const UiTexts& uiTexts();
  const StringTable& strings();

  // The app key: the game's key (gameAppKey) whenever it is not blank, replacing the
  // cached value; else the cached value; else the string table's defaultAppKey, which
  // is then cached. nullopt only when none of them exists.
  std::optional<std::string> appKey();
  // Sets the cached app key directly (SdkInfo::setAppKey).
  void setAppKey(std::optional<std::string> value) { appKey_ = std::move(value); }
  // The request signature's key: the cached value, else md5Hex(appKey()) (then cached).
  // nullopt while there is no app key.
  std::optional<std::string> signKey();
  // The start-up answer's key; used from then on.
  void setSignKey(std::optional<std::string> value) { signKey_ = std::move(value); }

  // Absolute text of the URL that launched the app.
  const std::optional<std::string>& launchUrl() const { return launchUrl_; }
  void setLaunchUrl(std::optional<std::string> value) { launchUrl_ = std::move(value); }
  // Name of the resource bundle; taken from ProcessDefaults when the state is created.
  const std::optional<std::string>& bundleName() const { return bundleName_; }
  void setBundleName(std::optional<std::string> value) { bundleName_ = std::move(value); }

  // 0 not started, 1 start-up request running, 2 start-up finished.
  unsigned initStatus() const { return initStatus_; }
  void setInitStatus(unsigned value);
  // 0 logged out, 1 login asked for before start-up finished, 2 logging in, 3 logged in.
  unsigned loginStatus() const { return loginStatus_; }
  void setLoginStatus(unsigned value);

  // Set by the game through SdkInfo::configure.
  const std::optional<std::string>& gameAppKey() const { return gameAppKey_; }
  void setGameAppKey(std::optional<std::string> value) { gameAppKey_ = std::move(value); }
  // Replace the bundle identifier and the app version of AppIdentity when not blank.
  const std::optional<std::string>& bundleIdOverride() const { return bundleIdOverride_; }
  void setBundleIdOverride(std::optional<std::string> value) { bundleIdOverride_ = std::move(value); }
  const std::optional<std::string>& appVersionOverride() const { return appVersionOverride_; }
  void setAppVersionOverride(std::optional<std::string> value) { appVersionOverride_ = std::move(value); }

  platform::Environment& environment() const { return env_; }

 private:
  void broadcast(const char* name, unsigned value);

  platform::Environment& env_;
  // Declaration order of the state's fields.
  bool sdkDisabled_ = false;
  bool closeButtonsHidden_ = true;
  std::shared_ptr<UrlSet> urlSet_;
  std::shared_ptr<AppIdentity> appIdentity_;
  std::shared_ptr<DeviceRecord> deviceRecord_;
  std::shared_ptr<ServerConfig> serverConfig_;
  std::shared_ptr<ServiceSettings> serviceSettings_;
  std::shared_ptr<ExtraSettings> extraSettings_;
  std::shared_ptr<const UiTexts> uiTexts_;
  std::shared_ptr<const StringTable> strings_;
  std::optional<std::string> appKey_;
  std::optional<std::string> signKey_;
  std::optional<std::string> launchUrl_;
  std::optional<std::string> bundleName_;
  unsigned initStatus_ = 0;
  unsigned loginStatus_ = 0;
  std::optional<std::string> gameAppKey_;
  std::optional<std::string> bundleIdOverride_;
  std::optional<std::string> appVersionOverride_;

  std::once_flag uiTextsOnce_, stringsOnce_;
  std::atomic<bool> uiTextsReady_{false}, stringsReady_{false};
};

}  // namespace sdk
