/*
 * Turns the SDK's status broadcasts and the core's direct calls into calls on the service bridges.
 * Each report first takes the current account and stops without one, then reads the switches from
 * the server config and, where needed, event names from the service settings. Services are checked
 * one by one, so one that is off does not hold back the next. Facebook, VK, ads and the outside
 * platform sit behind interfaces and are skipped when their slot holds another implementation; the
 * others are fetched by concrete type. Both config objects must be in place before a status is
 * broadcast.
 */
#include "sdk/services/event_reporter.h"

#include "platform/foundation/environment.h"
#include "sdk/base/account_record.h"
#include "sdk/base/sdk_info.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/value_utils.h"
#include "sdk/net/api_service.h"
#include "sdk/net/core_actions.h"
#include "sdk/net/current_account_source.h"
#include "sdk/services/service_bridges.h"

namespace sdk {
namespace {

using platform::Json;

// The raw value of UIKit's source application key, so that options built here can be read like
// those the system passes.
constexpr const char* kSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";

// An unset switch counts as off, so a service has to be turned on explicitly.
bool on(const std::optional<bool>& flag) { return flag.value_or(false); }
// A text setting that is set (not blank), or nullptr.
const std::string* setText(const std::optional<std::string>& text) { return isNotBlank(text) ? &*text : nullptr; }

// The real bridge behind an environment slot, or null when a stand-in fills it.
template <class Bridge, class Interface>
Bridge* bridgeIn(platform::Environment& env) {
  // Casting the address rather than the reference makes a mismatch yield null instead of throwing
  // std::bad_cast, so callers can simply skip the service.
  return dynamic_cast<Bridge*>(&env.shared<Interface>());
}

}  // namespace

std::unique_ptr<EventReporterInterface> EventReporterInterface::create(platform::Environment& env) {
  return std::make_unique<EventReporter>(env);
}

// Subscribes to both broadcasts at construction. The handlers capture this and do their work
// through the environment, so the reporter has to be created before the status it should react to
// is posted.
EventReporter::EventReporter(platform::Environment& env)
    : env_(env),
      initObserver_(env.notificationCenter(), SdkInfo::initStatusDidChangeNotification(), nullptr,
                    [this](const platform::Notification& n) {
                      // The type is tested before the value is read, so a broadcast carrying null
                      // or text is ignored. A status of 1 does nothing here; 2 starts the
                      // services.
                      if (n.object.is_number() && n.object.get<double>() == 2) startServices();
                    }),
      loginObserver_(env.notificationCenter(), SdkInfo::loginStatusDidChangeNotification(), nullptr,
                     [this](const platform::Notification& n) {
                       if (n.object.is_number() && n.object.get<double>() == 3) reportLogin();
                     }) {}

void EventReporter::applicationLaunched(const std::optional<Json>& launchOptions,
                                        const std::optional<SceneConnectionOptions>& connectionOptions) {
  // Without launch options this is a null Json, and it stays null unless the launch came through a
  // scene.
  Json options = launchOptions.value_or(Json());
  if (!launchOptions && connectionOptions) {
    // A scene launch carries no source application of its own here.
    options = Json::object();
    // The key is present with a null value, which tells a scene launch apart from a launch with no
    // options at all. Only the presence of connectionOptions matters here; nothing in it is read.
    options[kSourceApplicationKey] = nullptr;
  }
  if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_)) facebook->applicationLaunched(options);
  // Firebase is told of the launch without asking its switch.
  env_.shared<FirebaseBridge>().applicationLaunched(options);
}

bool EventReporter::openUrl(const std::string& url, const std::optional<Json>& options,
                            const std::optional<std::vector<std::string>>& urlContexts) {
  Json opened = options.value_or(Json());
  std::string address = url;
  if (urlContexts && !urlContexts->empty()) {
    if (!options) {
      opened = Json::object();
      opened[kSourceApplicationKey] = nullptr;
    }
    if (address.empty()) address = urlContexts->front();
  }
  if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_)) facebook->openUrl(address, opened);
  // VK is offered the URL even after Facebook has had it, as neither answer is looked at.
  if (auto* vk = bridgeIn<VkBridge, VkBridgeInterface>(env_)) vk->openUrl(address, opened);
  return true;
}

// Runs with no account needed. A service that has a switch needs both the switch and its settings,
// while VK and ads have no switch here and depend on their settings alone.
void EventReporter::startServices() {
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  const ServerConfig& config = *state.serverConfig();
  const ServiceSettings& s = *state.serviceSettings();
  // setText returns a pointer into the settings object, so these pointers are good only while that
  // object lives and its fields stay unchanged.
  const std::string* devKey = setText(s.appsFlyerDevKey);
  const std::string* appId = setText(s.appsFlyerAppId);
  // The start event is handed over as it stands, so a missing name does not stop AppsFlyer from
  // starting.
  if (on(config.appsFlyerOn) && devKey && appId) env_.shared<AppsFlyerBridge>().start(*devKey, *appId, s.appsFlyerStartEvent);
  if (const std::string* name = setText(s.firebaseStartEvent); on(config.firebaseOn) && name)
    env_.shared<FirebaseBridge>().logStartEvent(*name);
  // The client id alone decides; a missing secret is passed on as empty text.
  if (const std::string* clientId = setText(s.vkClientId)) {
    if (auto* vk = bridgeIn<VkBridge, VkBridgeInterface>(env_)) vk->configure(*clientId, s.vkClientSecret.value_or(""));
  }
  if (const std::string* token = setText(s.auxToken); on(config.auxOn) && token) {
    // The callback captures nothing and creates an ApiService for each value, so it does not
    // depend on the reporter still being alive.
    env_.shared<AuxAnalyticsBridge>().start(*token, s.auxSecondValue.value_or(""), [](const Json& value) {
      ApiService::create()->reportValue(value);
    });
  }
  const std::string* sdkKey = setText(s.appLovinKey);
  const std::string* adUnit = setText(s.appLovinAdUnitId);
  // Ads need both the key and the ad unit. A blank ad unit such as " " counts as unset and keeps
  // them from starting.
  if (sdkKey && adUnit) {
    if (auto* ads = bridgeIn<AdsBridge, AdsBridgeInterface>(env_)) ads->start(*sdkKey, *adUnit, {});
  }
  if (state.outsidePlatformActive()) {
    if (auto* partner = bridgeIn<OutsidePlatformBridge, OutsidePlatformBridgeInterface>(env_)) {
      // The callback holds the environment rather than this, so it needs only the environment to
      // outlive it. It is set before start so that a logout arising during the start already has a
      // handler.
      platform::Environment* env = &env_;
      partner->setLogoutCallback([env] { env->shared<CoreActions>().logout(); });
      partner->start(*s.outsidePlatformAppId);
    }
  }
  env_.shared<ExtraBridge>().start();
}

// An account whose isNewAccount is unset is reported as a login. Facebook gets no user id, unlike
// the other services.
void EventReporter::reportLogin() {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account) return;
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  const ServerConfig& config = *state.serverConfig();
  const ServiceSettings& s = *state.serviceSettings();
  const std::string userId = account->userId.value_or("");
  const bool registration = on(account->isNewAccount);
  if (on(config.facebookOn)) {
    if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_))
      registration ? facebook->logRegistration() : facebook->logLogin();
  }
  if (on(config.appsFlyerOn)) {
    AppsFlyerBridge& af = env_.shared<AppsFlyerBridge>();
    registration ? af.logRegistration(userId) : af.logLogin(userId);
  }
  if (on(config.firebaseOn)) {
    FirebaseBridge& fb = env_.shared<FirebaseBridge>();
    registration ? fb.logRegistration(userId) : fb.logLogin(userId);
  }
  // The name is picked by kind first, so a registration with only the login name set sends nothing
  // to the auxiliary service.
  if (const std::string* name = setText(registration ? s.auxRegisterName : s.auxLoginName); on(config.auxOn) && name) {
    AuxAnalyticsBridge& aux = env_.shared<AuxAnalyticsBridge>();
    registration ? aux.logRegistration(*name, userId) : aux.logLogin(*name, userId);
  }
  // Comes on top of the login or registration event. A new phone account with Firebase on
  // therefore gives Firebase two calls, the registration and then the conversion.
  if (account->loginTypeValue() == LoginType::phone && on(config.firebaseOn))
    env_.shared<FirebaseBridge>().conversionWithPhone(account->phone.value_or(""));
}

// Each service needs its switch and its own event name; a blank name silences that service only.
void EventReporter::reportPaymentStart() {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account) return;
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  const ServerConfig& config = *state.serverConfig();
  const ServiceSettings& s = *state.serviceSettings();
  const std::string userId = account->userId.value_or("");
  if (const std::string* name = setText(s.facebookPayStartName); on(config.facebookOn) && name) {
    if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_)) facebook->logPaymentStart(*name, userId);
  }
  if (const std::string* name = setText(s.appsFlyerPayStartName); on(config.appsFlyerOn) && name)
    env_.shared<AppsFlyerBridge>().logPaymentStart(*name, userId);
  if (const std::string* name = setText(s.firebasePayStartName); on(config.firebaseOn) && name)
    env_.shared<FirebaseBridge>().logPaymentStart(*name, userId);
  if (const std::string* name = setText(s.auxPayStartName); on(config.auxOn) && name)
    env_.shared<AuxAnalyticsBridge>().logPaymentStart(*name, userId);
}

// Order number, currency and amount are passed on unchanged, with no check for an empty text or a
// zero amount.
void EventReporter::reportPurchase(const std::string& orderNumber, const std::string& currency, double amount) {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account) return;
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  const ServerConfig& config = *state.serverConfig();
  const ServiceSettings& s = *state.serviceSettings();
  // For Facebook the configured name is only a condition: it must be set, but logPurchase is
  // called without it.
  if (setText(s.facebookPurchaseName) && on(config.facebookOn)) {
    if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_))
      facebook->logPurchase(orderNumber, currency, amount);
  }
  if (const std::string* name = setText(s.appsFlyerPurchaseName); on(config.appsFlyerOn) && name)
    env_.shared<AppsFlyerBridge>().logPurchase(*name, orderNumber, currency, amount);
  if (const std::string* name = setText(s.firebasePurchaseName); on(config.firebaseOn) && name)
    env_.shared<FirebaseBridge>().logPurchase(*name, orderNumber, currency, amount);
  // Only the auxiliary service is given the user id with a purchase.
  if (const std::string* name = setText(s.auxPurchaseName); on(config.auxOn) && name)
    env_.shared<AuxAnalyticsBridge>().logPurchase(*name, orderNumber, currency, account->userId.value_or(""), amount);
}

// The name comes from the game, so the settings play no part. A blank name is dropped silently, as
// is an event sent while no account is logged in.
void EventReporter::logFacebookEvent(const std::string& name, const Json& parameters) {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account || !on(env_.shared<SdkRuntimeState>().serverConfig()->facebookOn) || isBlank(name)) return;
  if (auto* facebook = bridgeIn<FacebookBridge, FacebookBridgeInterface>(env_))
    facebook->logEvent(name, account->userId.value_or(""), parameters);
}

// Follows the same three conditions as the Facebook event, but needs no cast because the bridge is
// fetched by its concrete type.
void EventReporter::logAppsFlyerEvent(const std::string& name, const Json& parameters) {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account || !on(env_.shared<SdkRuntimeState>().serverConfig()->appsFlyerOn) || isBlank(name)) return;
  env_.shared<AppsFlyerBridge>().logEvent(name, account->userId.value_or(""), parameters);
}

void EventReporter::logFirebaseEvent(const std::string& name, const Json& parameters) {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account || !on(env_.shared<SdkRuntimeState>().serverConfig()->firebaseOn) || isBlank(name)) return;
  // The account's user id travels beside the game's parameters, leaving it to the bridge how the
  // two are combined.
  env_.shared<FirebaseBridge>().logEvent(name, account->userId.value_or(""), parameters);
}

void EventReporter::logAuxEvent(const std::string& name, const Json& parameters) {
  std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount();
  if (!account || !on(env_.shared<SdkRuntimeState>().serverConfig()->auxOn) || isBlank(name)) return;
  env_.shared<AuxAnalyticsBridge>().logEvent(name, account->userId.value_or(""), parameters);
}

}  // namespace sdk
