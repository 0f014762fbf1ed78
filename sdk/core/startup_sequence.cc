#include "sdk/core/startup_sequence.h"

#include <pthread.h>

#include "sdk/services/event_reporter_interface.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "sdk/core/core_strings.h"
#include "sdk/net/account_store.h"
#include "sdk/core/sdk_core.h"
#include "sdk/base/digest.h"
#include "sdk/base/sdk_info.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/log/logger.h"
#include "sdk/net/device_info.h"
#include "sdk/net/http_transport.h"
#include "sdk/net/network_status.h"
#include "sdk/ui/alert_view_presenter.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

std::unique_ptr<StartupSequence> StartupSequence::create(platform::Environment& env) {
  return std::make_unique<StartupSequence>(env);
}

StartupSequence::StartupSequence(platform::Environment& env) : env_(env) {}
StartupSequence::~StartupSequence() {
  if (digests_.joinable()) digests_.join();
}

void StartupSequence::start() {
  if (started_) return;
  started_ = true;
  observe();
  prepare();
}

void StartupSequence::observe() {
  if (observer_.token()) return;
  // Synchronous: it runs where the status is set, before any later observer or caller.
  observer_ = platform::ScopedObserver(env_.notificationCenter(), SdkInfo::kInitStatusDidChangeNotification, nullptr,
                                       [this](const platform::Notification& n) { onInitStatus(n); });
}

void StartupSequence::onInitStatus(const platform::Notification& notification) {
  if (!notification.object.is_number() || notification.object.get<double>() != 2) return;
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  if (state.loginStatus() == 1 && state.sdkDisabled()) {
    // The start-up answer disabled the SDK: the game gets no further answers, so the
    // login it asked for earlier is dropped, not run.
    SDK_LOG(kLogLevelCore, this, initDropsLoginLogFormat);
    state.setLoginStatus(0);
  } else if (state.loginStatus() == 1) {
    SDK_LOG(kLogLevelCore, this, initReplaysLoginLogFormat);
    env_.shared<SdkCore>().startLogin();
  }
  // A mapped start-up answer without the switch has it off.
  if (!state.serverConfig()->loggingEnabled.value_or(false)) {
    SDK_LOG(kLogLevelCore, this, loggingSwitchedOffLogFormat);
    Logger::flushAll();
    Logger::removeAllDestinations();
  }
}

void StartupSequence::startBackgroundWork() {
  if (backgroundStarted_) return;
  backgroundStarted_ = true;
  // The start-up request's signature is the first digest: the crypto library starts on
  // a thread of its own meanwhile, and that first digest waits for it at most.
  digests_ = std::thread([] {
    pthread_setname_np(pthread_self(), "sdk.digests");
    prepareDigests();
  });
  // The keychain and the defaults open on threads of their own while the string table is
  // read; their first reader (the start-up request) waits for them.
  env_.shared<platform::KeychainStore>();
  env_.shared<platform::UserDefaults>();
  // The path monitor measures on its own thread too; its report comes through the main
  // queue, after the preparation.
  NetworkStatus::startMonitoring(anchor_.bind([this](bool available) { networkReported(available); }));
}

void StartupSequence::prepare() {
  startBackgroundWork();
  // The string table names everything the start-up request and the logger use; the
  // screens' tables are read once that request is on its way (see stepDone).
  env_.shared<SdkRuntimeState>().strings();
  Logger::configureLogging();
  // The request envelope reads the signed-in account from the store from the first
  // request on.
  AccountStore::attach(env_);
  // The transport (the HTTP library's start, its session's threads) is made now, while
  // the path monitor measures, rather than on the way of the start-up request.
  env_.shared<HttpTransport>();

  DeviceInfo::requestTrackingAuthorization(anchor_.bind([this](const std::string& statusText) {
    SDK_LOG(kLogLevelCore, this, trackingStepLogFormat, statusText);
    trackingDone();
  }));
}

void StartupSequence::networkReported(bool available) {
  SDK_LOG(kLogLevelCore, this, networkTypeLogFormat, NetworkStatus::currentType());
  // Without a usable network the start-up waits for the next report.
  if (!available || networkReady_) return;
  networkReady_ = true;
  stepDone();
}

void StartupSequence::trackingDone() {
  if (trackingReady_) return;
  trackingReady_ = true;
  stepDone();
}

void StartupSequence::stepDone() {
  if (!networkReady_ || !trackingReady_) return;
  env_.mainLoop().async(anchor_.bind([this] {
    env_.shared<SdkCore>().startInit();
    readScreenTables();
  }));
}

void StartupSequence::readScreenTables() {
  // Read while the start-up request is in flight, before its answer may open a screen;
  // a screen that comes first reads them itself.
  env_.shared<SdkRuntimeState>().uiTexts();
  UiStyle& style = env_.shared<UiStyle>();
  style.strings();
  style.texts();
}

void startStartupBackgroundWork(platform::Environment& env) { env.shared<StartupSequence>().startBackgroundWork(); }

void registerStartupHooks(platform::Environment& env) {
  // What the lower layers show or ask of the core goes to the real parts from now on.
  AlertViewPresenter::install(env);
  SdkCore::installCoreActions(env);
  // Event reporting follows the start-up and login broadcasts from the first one on.
  env.shared<EventReporterInterface>();
  env.shared<StartupSequence>().start();
}

}  // namespace sdk
