/*
 * Forwards the SDK's calls to outside service adapters that are known here only by a configured
 * class name and by selector text. Each bridge method packs its arguments into a list and passes
 * it with a selector to ServiceBridge::call, which finds the adapter on first use and keeps the
 * outcome for the life of the bridge. Without an adapter a call yields an empty optional, and
 * plain event calls are then dropped, not queued. Sign-ins and the rewarded ad use that empty
 * result to answer their handler themselves, through a wrapper that lets it run once at most.
 */
#include "sdk/services/service_bridges.h"

#include <utility>

#include "platform/foundation/environment.h"
#include "platform/uikit/view_controller.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/services/services_strings.h"
#include "sdk/services/services_texts.h"

namespace sdk {
namespace {

using platform::Json;

const ServicesStrings& servicesStrings(platform::Environment& env) {
  return env.shared<SdkRuntimeState>().strings().view<ServicesStrings>();
}

// The error a sign-in answers with when its service cannot be reached.
platform::Error signInFailed(platform::Environment& env) {
  const ServicesStrings& strings = servicesStrings(env);
  // The domain and code come from the services strings, while the description comes from the UI
  // texts, so the two parts are changed in different places.
  return platform::Error::make(strings.serviceAbsentErrorDomain(), strings.serviceAbsentErrorCode(),
                               env.shared<SdkRuntimeState>().uiTexts().view<ServicesTexts>().signInFailedText());
}

// Turns a missing presenter into a plain null argument, so the adapter gets null and not a held
// but empty pointer. The argument keeps its position in the list either way.
InvokeValue presenterValue(std::shared_ptr<platform::ViewController> presenter) {
  if (!presenter) return nullptr;
  return InvokeValue::holding(std::move(presenter));
}

// Three cases collapse into "no text": the call gave no result, the result holds something other
// than JSON, or the JSON is not a string. A JSON number 5 therefore gives nullopt, not "5", while
// an empty JSON string stays a present, empty text.
std::optional<std::string> textResult(const std::optional<InvokeValue>& result) {
  if (!result) return std::nullopt;
  const Json* json = result->json();
  if (!json || !json->is_string()) return std::nullopt;
  return json->get<std::string>();
}

}  // namespace

// ---- the lookup ---------------------------------------------------------------------

ServiceBridge::ServiceBridge(platform::Environment& env, NameEntry name, bool sharedObject)
    : env_(env), name_(name), sharedObject_(sharedObject) {}

// Does the lookup once per bridge object and returns the cached target from then on. Absence is
// cached as well, so an adapter class registered after the first call through this bridge is not
// picked up by it; registration has to come first.
const InvokeTarget& ServiceBridge::adapter() {
  if (looked_) return adapter_;
  // Set before the lookup because the lookup itself runs adapter code through invoke. A call that
  // re-enters this bridge meanwhile gets adapter_ as it stands and does not start a second lookup.
  looked_ = true;
  // name_ points to a member function of ServicesStrings, so each bridge's constructor picks its
  // entry and this one lookup serves them all.
  const std::string& name = (servicesStrings(env_).*name_)();
  // An empty name counts as an absent adapter, and the registry is not asked.
  const DynamicClass* cls = name.empty() ? nullptr : env_.shared<ClassRegistry>().find(name);
  if (cls && sharedObject_) {
    // For bridges built with sharedObject true, the class is only the way to the object: "shared"
    // is invoked on the class, and later selectors go to what it returns. If "shared" gives no
    // result, the target is null and the bridge acts as if the class were absent.
    std::optional<InvokeValue> shared = invoke(cls, "shared");
    adapter_ = shared ? InvokeTarget(*shared) : InvokeTarget(nullptr);
  } else {
    // Here the class itself receives the selectors. This branch also takes a class that was not
    // found, which leaves a null target.
    adapter_ = InvokeTarget(cls);
  }
  if (adapter_.isNull()) {
    SDK_LOG(kLogLevelInfo, this, adapterAbsentLogFormat, name);
  } else {
    // Uses invoke on the target just stored. An adapter that gives no text for "version" is still
    // accepted and is logged with an empty version.
    SDK_LOG(kLogLevelInfo, this, adapterFoundLogFormat, name, textResult(invoke(adapter_, "version")).value_or(""));
  }
  return adapter_;
}

// The result is empty both when there is no adapter and when invoke itself returns nothing.
// Callers that must answer a handler rely on this, so an accepted call has to come back as an
// engaged optional even if it carries no useful value.
std::optional<InvokeValue> ServiceBridge::call(std::string_view selector, std::vector<InvokeValue> arguments) {
  const InvokeTarget& target = adapter();
  if (target.isNull()) return std::nullopt;
  return invoke(target, selector, std::move(arguments));
}

// ---- Firebase -----------------------------------------------------------------------

std::unique_ptr<FirebaseBridge> FirebaseBridge::create(platform::Environment& env) {
  return std::make_unique<FirebaseBridge>(env);
}
FirebaseBridge::FirebaseBridge(platform::Environment& env)
    : ServiceBridge(env, &ServicesStrings::firebaseAdapterClassName, false) {}
void FirebaseBridge::applicationLaunched(const Json& launchOptions) { call("applicationLaunched:", {launchOptions}); }
void FirebaseBridge::conversionWithPhone(const std::string& phone) { call("conversionWithPhone:", {phone}); }
std::optional<std::string> FirebaseBridge::appInstanceId() { return textResult(call("appInstanceId")); }
void FirebaseBridge::logStartEvent(const std::string& name) { call("logStartEvent:", {name}); }
void FirebaseBridge::logLogin(const std::string& userId) { call("logLogin:", {userId}); }
void FirebaseBridge::logRegistration(const std::string& userId) { call("logRegistration:", {userId}); }
void FirebaseBridge::logPaymentStart(const std::string& name, const std::string& userId) {
  call("logPaymentStart:userId:", {name, userId});
}
void FirebaseBridge::logPurchase(const std::string& name, const std::string& orderId, const std::string& currency,
                                 double price) {
  // The values must stand in the order of the selector's parts, one per colon. For example,
  // ("gold", "A17", "USD", 4.99) fills logPurchase, orderId, currency and price in turn.
  call("logPurchase:orderId:currency:price:", {name, orderId, currency, price});
}
void FirebaseBridge::logEvent(const std::string& name, const std::string& userId, const Json& params) {
  call("logEvent:userId:params:", {name, userId, params});
}

// ---- AppsFlyer ----------------------------------------------------------------------

std::unique_ptr<AppsFlyerBridge> AppsFlyerBridge::create(platform::Environment& env) {
  return std::make_unique<AppsFlyerBridge>(env);
}
AppsFlyerBridge::AppsFlyerBridge(platform::Environment& env)
    : ServiceBridge(env, &ServicesStrings::appsFlyerAdapterClassName, false) {}
void AppsFlyerBridge::start(const std::string& devKey, const std::string& appId,
                            const std::optional<std::string>& startEvent) {
  // The third slot is always sent: a missing start event goes as a default InvokeValue, so the
  // list still matches the three-part selector. An event name that is present but empty is sent as
  // text.
  call("start:appId:startEvent:", {devKey, appId, startEvent ? InvokeValue(*startEvent) : InvokeValue()});
}
std::optional<std::string> AppsFlyerBridge::appsFlyerId() { return textResult(call("appsFlyerId")); }
void AppsFlyerBridge::logLogin(const std::string& userId) { call("logLogin:", {userId}); }
void AppsFlyerBridge::logRegistration(const std::string& userId) { call("logRegistration:", {userId}); }
void AppsFlyerBridge::logPaymentStart(const std::string& name, const std::string& userId) {
  call("logPaymentStart:userId:", {name, userId});
}
void AppsFlyerBridge::logPurchase(const std::string& name, const std::string& orderId, const std::string& currency,
                                  double price) {
  call("logPurchase:orderId:currency:price:", {name, orderId, currency, price});
}
void AppsFlyerBridge::logEvent(const std::string& name, const std::string& userId, const Json& params) {
  call("logEvent:userId:params:", {name, userId, params});
}

// ---- Facebook -----------------------------------------------------------------------

FacebookBridge::FacebookBridge(platform::Environment& env)
    : ServiceBridge(env, &ServicesStrings::facebookAdapterClassName, false) {}
void FacebookBridge::applicationLaunched(const Json& launchOptions) { call("applicationLaunched:", {launchOptions}); }
bool FacebookBridge::openUrl(const std::string& url, const Json& options) {
  std::optional<InvokeValue> answer = call("openUrl:options:", {url, options});
  const Json* json = answer ? answer->json() : nullptr;
  // Only a JSON boolean true counts as handled. No adapter, no result, a non-JSON value or a
  // number such as 1 all give false.
  return json && json->is_boolean() && json->get<bool>();
}
// The adapter receives a copy of forward, and the local one stays for the fallback. Both share the
// handler through once, so whichever runs first consumes it.
void FacebookBridge::signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) {
  // The handler is shared so that it can still be answered here when the adapter did not
  // take the call; the adapter's copy and this one run at most once between them.
  auto once = std::make_shared<SignInHandler>(std::move(handler));
  SignInHandler forward = [once](const FacebookSignInResult& result) {
    if (!*once) return;
    // The handler is taken out and the shared slot cleared before it runs, so a second answer,
    // even one made from inside the handler, finds the slot empty and returns. The explicit null
    // is needed because a moved-from std::function has an unspecified state.
    SignInHandler h = std::move(*once);
    *once = nullptr;
    h(result);
  };
  // A taken call leaves the answer to the adapter, now or later. Otherwise the handler gets the
  // failure before signIn returns, so callers must be ready for an answer within the call itself.
  if (call("signIn:handler:", {presenterValue(std::move(presenter)), InvokeValue(forward)})) return;
  FacebookSignInResult failed;
  failed.error = signInFailed(env_);
  forward(failed);
}
void FacebookBridge::openPage(const std::string& pageId) { call("openPage:", {pageId}); }
void FacebookBridge::openFriendFinder(std::function<void(const std::optional<platform::Error>& error)> completion) {
  call("openFriendFinder:", {InvokeValue(std::move(completion))});
}
void FacebookBridge::shareLink(const std::string& url, std::shared_ptr<platform::ViewController> presenter) {
  call("shareLink:presenter:", {url, presenterValue(std::move(presenter))});
}
void FacebookBridge::shareImageFromUrl(const std::string& url, std::shared_ptr<platform::ViewController> presenter) {
  call("shareImageFromUrl:presenter:", {url, presenterValue(std::move(presenter))});
}
void FacebookBridge::logLogin() { call("logLogin"); }
void FacebookBridge::logRegistration() { call("logRegistration"); }
void FacebookBridge::logPaymentStart(const std::string& name, const std::string& userId) {
  // Goes out under a logEvent selector, unlike the logPaymentStart:userId: used for Firebase and
  // AppsFlyer, so a change to that selector does not carry over to this one.
  call("logEvent:contentId:", {name, userId});
}
void FacebookBridge::logPurchase(const std::string& orderId, const std::string& currency, double price) {
  call("logPurchase:currency:amount:", {orderId, currency, price});
}
void FacebookBridge::logEvent(const std::string& name, const std::string& userId, const Json& params) {
  call("logEvent:userId:params:", {name, userId, params});
}

// ---- VK -----------------------------------------------------------------------------

VkBridge::VkBridge(platform::Environment& env) : ServiceBridge(env, &ServicesStrings::vkAdapterClassName, false) {}
// Follows the same answer-once scheme as the Facebook sign-in, but the result type takes its
// failure as text, so only the error's description is passed on, without domain and code.
void VkBridge::signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) {
  auto once = std::make_shared<SignInHandler>(std::move(handler));
  SignInHandler forward = [once](const VkSignInResult& result) {
    if (!*once) return;
    SignInHandler h = std::move(*once);
    *once = nullptr;
    h(result);
  };
  if (call("signIn:handler:", {presenterValue(std::move(presenter)), InvokeValue(forward)})) return;
  VkSignInResult failed;
  failed.errorText = signInFailed(env_).description;
  forward(failed);
}
void VkBridge::openGroupPage(const std::string& groupId) { call("openGroup:", {groupId}); }
// The options are not forwarded, and no answer is returned, in contrast to the Facebook openUrl.
void VkBridge::openUrl(const std::string& url, const Json&) { call("openUrl:", {url}); }
void VkBridge::configure(const std::string& clientId, const std::string& clientSecret) {
  call("configure:clientSecret:", {clientId, clientSecret});
}

// ---- the auxiliary analytics service ------------------------------------------------

std::unique_ptr<AuxAnalyticsBridge> AuxAnalyticsBridge::create(platform::Environment& env) {
  return std::make_unique<AuxAnalyticsBridge>(env);
}
AuxAnalyticsBridge::AuxAnalyticsBridge(platform::Environment& env)
    : ServiceBridge(env, &ServicesStrings::auxAdapterClassName, true) {}
void AuxAnalyticsBridge::start(const std::string& token, const std::string& secondValue,
                               std::function<void(const Json&)> callback) {
  call("start:secondValue:callback:", {token, secondValue, InvokeValue(std::move(callback))});
}
void AuxAnalyticsBridge::logLogin(const std::string& name, const std::string& userId) {
  call("logLogin:userId:", {name, userId});
}
void AuxAnalyticsBridge::logRegistration(const std::string& name, const std::string& userId) {
  call("logRegistration:userId:", {name, userId});
}
void AuxAnalyticsBridge::logPaymentStart(const std::string& name, const std::string& userId) {
  call("logPaymentStart:userId:", {name, userId});
}
void AuxAnalyticsBridge::logPurchase(const std::string& name, const std::string& orderId, const std::string& currency,
                                     const std::string& userId, double price) {
  // The user id comes before the price here, making five parts; the Firebase and AppsFlyer
  // selectors have four and no user id.
  call("logPurchase:orderId:currency:userId:price:", {name, orderId, currency, userId, price});
}
void AuxAnalyticsBridge::logEvent(const std::string& name, const std::string& userId, const Json& params) {
  call("logEvent:userId:params:", {name, userId, params});
}

// ---- ads ----------------------------------------------------------------------------

AdsBridge::AdsBridge(platform::Environment& env) : ServiceBridge(env, &ServicesStrings::adsAdapterClassName, true) {}
void AdsBridge::start(const std::string& sdkKey, const std::string& adUnitId,
                      const std::vector<std::string>& testDeviceIds) {
  // The device ids are wrapped into one JSON value, so a list of any length fills a single
  // argument slot.
  call("start:adUnitId:testDeviceIds:", {sdkKey, adUnitId, Json(testDeviceIds)});
}
// The completion runs once at most, with the adapter's answer if the call was taken. Otherwise it
// gets false before show returns, so an ad that could not be requested counts as not rewarded.
void AdsBridge::show(const std::string& customData, std::function<void(bool)> completion) {
  auto once = std::make_shared<std::function<void(bool)>>(std::move(completion));
  std::function<void(bool)> forward = [once](bool rewarded) {
    if (!*once) return;
    std::function<void(bool)> c = std::move(*once);
    *once = nullptr;
    c(rewarded);
  };
  if (call("show:completion:", {customData, InvokeValue(forward)})) return;
  forward(false);
}

// ---- the outside platform -----------------------------------------------------------

OutsidePlatformBridge::OutsidePlatformBridge(platform::Environment& env)
    : ServiceBridge(env, &ServicesStrings::outsidePlatformAdapterClassName, true) {}
void OutsidePlatformBridge::start(const std::string& appId) { call("start:", {appId}); }
void OutsidePlatformBridge::signIn(SignInHandler handler) {
  auto once = std::make_shared<SignInHandler>(std::move(handler));
  SignInHandler forward = [once](const PartnerSignInResult& result) {
    if (!*once) return;
    SignInHandler h = std::move(*once);
    *once = nullptr;
    h(result);
  };
  // The handler is the only argument, as this sign-in has no presenter. If the call is not taken,
  // the handler gets the sign-in error before this method returns.
  if (call("signIn:", {InvokeValue(forward)})) return;
  PartnerSignInResult failed;
  failed.error = signInFailed(env_);
  forward(failed);
}
void OutsidePlatformBridge::logout() { call("logout"); }
void OutsidePlatformBridge::pay(const std::string& productId, const std::string& orderNumber,
                                const std::string& description, const std::string& amount,
                                const std::string& currency, const std::string& extra) {
  // All six values are sent as text, the amount included, so no number conversion or rounding
  // happens here.
  call("pay:orderNumber:description:amount:currency:extra:",
       {productId, orderNumber, description, amount, currency, extra});
}
void OutsidePlatformBridge::reportRole(const std::string& zoneId, const std::string& zoneName,
                                       const std::string& roleId, const std::string& roleName,
                                       const std::string& roleLevel) {
  call("reportRole:zoneName:roleId:roleName:roleLevel:", {zoneId, zoneName, roleId, roleName, roleLevel});
}
void OutsidePlatformBridge::setLogoutCallback(std::function<void()> callback) {
  // Passed on without the answer-once wrapper, so nothing on this side limits how often the
  // callback runs.
  call("setLogoutCallback:", {InvokeValue(std::move(callback))});
}

// ---- the extra bridge ---------------------------------------------------------------

std::unique_ptr<ExtraBridge> ExtraBridge::create(platform::Environment& env) { return std::make_unique<ExtraBridge>(env); }
ExtraBridge::ExtraBridge(platform::Environment& env) : ServiceBridge(env, &ServicesStrings::extraAdapterClassName, false) {}
void ExtraBridge::start() { call("start"); }

}  // namespace sdk
