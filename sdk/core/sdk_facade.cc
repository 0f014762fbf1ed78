/*
 * Gives the game a set of free functions that pass its requests on to SdkCore, the sign-in
 * bridges, the event reporter and the API service. Values from the game arrive as loose JSON and
 * are turned into optional texts here, before the core sees them. login, logout, pay and
 * reportRole stop at once while the server has the SDK disabled; the other functions do not look
 * at that flag here. Nothing is stored in this layer: state is read from the shared objects on
 * every call.
 */
#include "sdk/core/sdk_facade.h"

#include "platform/foundation/environment.h"
#include "sdk/net/account_store.h"
#include "sdk/base/model.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/role_info.h"
#include "sdk/core/sdk_core.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/net/api_service.h"
#include "sdk/services/event_reporter_interface.h"
#include "sdk/services/outside_sign_in.h"
#include "sdk/ui/alert_view.h"

namespace sdk::SdkFacade {
namespace {

SdkCore& core() { return SdkCore::shared(); }

// The gated operations do nothing at all while the server has disabled the SDK.
bool disabled() { return SdkRuntimeState::shared().sdkDisabled(); }

// A pay value as its text: texts as they are, numbers as their decimal text; null and
// other values stay absent.
std::optional<std::string> payText(const platform::Json& value) {
  // Texts are not examined, so an empty text or "(null)" goes through as sent; the number 42
  // becomes "42".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return model_detail::toText(value);
  return std::nullopt;
}

// A role value counts only as a text: anything else is absent, so the blank test fails.
std::optional<std::string> roleText(const platform::Json& value) {
  // Stricter than payText(): a zone name sent as 7 becomes absent here, where a pay value would
  // become "7".
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// The member pointer picks the link to read. A config without links and a link that is not set
// both give an empty text, so callers cannot tell the two apart.
std::string linkOf(std::optional<std::string> LinkSet::*field) {
  const std::shared_ptr<LinkSet>& links = SdkRuntimeState::shared().serverConfig()->links;
  return links && (*links.*field) ? *(*links.*field) : std::string();
}

}  // namespace

void setDelegate(std::weak_ptr<SdkDelegate> delegate) { core().setDelegate(std::move(delegate)); }

void login() {
  // Returns without telling the delegate anything, so a host gets no answer to this call.
  if (disabled()) return;
  core().startLogin();
}

void logout() {
  if (disabled()) return;
  core().logout();
}

void pay(const platform::Json& orderId, const platform::Json& productId, const platform::Json& amount,
         const platform::Json& productDescription, const platform::Json& zoneId, const platform::Json& extra,
         const platform::Json& roleId, const platform::Json& roleName, const platform::Json& roleLevel) {
  if (disabled()) return;
  PayInfo info;
  // The game's own order number goes into gameOrderId; the separate orderId field is left unset
  // here.
  info.gameOrderId = payText(orderId);
  info.productId = payText(productId);
  info.amount = payText(amount);
  info.productDescription = payText(productDescription);
  info.zoneId = payText(zoneId);
  info.extra = payText(extra);
  info.roleId = payText(roleId);
  info.roleName = payText(roleName);
  info.roleLevel = payText(roleLevel);
  // False marks the payment as the game's own, which is why its result is reported to the
  // delegate; web page payments pass true.
  core().startPay(info, false);
}

void reportRole(const platform::Json& zoneId, const platform::Json& zoneName, const platform::Json& roleId,
                const platform::Json& roleName, const platform::Json& roleLevel, const platform::Json& extra) {
  if (disabled()) return;
  RoleInfo info;
  // Unusable values are only left absent here. Turning the report down, with an alert or with a
  // false answer, is up to the core.
  info.zoneId = roleText(zoneId);
  info.zoneName = roleText(zoneName);
  info.roleId = roleText(roleId);
  info.roleName = roleText(roleName);
  info.roleLevel = roleText(roleLevel);
  // Anything but an object is dropped without failing the report, and the field keeps its default.
  if (extra.is_object()) info.extra = extra;
  core().reportRole(info);
}

void handleLaunch(const std::optional<platform::Json>& launchOptions,
                  const std::optional<SceneConnectionOptions>& connectionOptions) {
  // Not held back by the disabled flag, so the launch URL is handled in any case.
  core().handleLaunch(launchOptions, connectionOptions);
}

bool handleOpenUrl(const std::string& url, const std::optional<platform::Json>& options,
                   const std::optional<std::vector<std::string>>& urlContexts) {
  return core().handleOpenUrl(url, options, urlContexts);
}

void openAccountPage(const std::string& text) { core().openAccountPage(text); }
void switchAccount() { core().switchAccount(); }

// False as well when nobody is logged in or the flag was never set, so false does not prove that
// an account exists.
bool isFacebookBound() {
  AccountStore::Record account = AccountStore::currentAccount();
  return account && account->facebookBound.value_or(false);
}

bool isVkBound() {
  AccountStore::Record account = AccountStore::currentAccount();
  return account && account->vkBound.value_or(false);
}

void shareLink(const std::string& url) {
  FacebookBridgeInterface::shared().shareLink(url, core().presentingController());
}

void shareImageFromUrl(const std::string& imageUrl) {
  FacebookBridgeInterface::shared().shareImageFromUrl(imageUrl, core().presentingController());
}

// Without a configured link the bridge is still called, with an empty address.
void openVkGroup() { VkBridgeInterface::shared().openGroupPage(linkOf(&LinkSet::vkGroupUrl)); }
void openFacebookPage() { FacebookBridgeInterface::shared().openPage(linkOf(&LinkSet::facebookPageUrl)); }

void openFriendFinder() {
  FacebookBridgeInterface::shared().openFriendFinder([](const std::optional<platform::Error>& error) {
    // Success stays silent; the game gets no callback in either case.
    if (!error) return;
    // The answer arrives through a callback, so the environment is checked at that time; without a
    // current one the alert is skipped.
    if (platform::Environment::current())
      AlertView::showMessage(SdkRuntimeState::shared().uiTexts().tipAlertTitle(), error->description, nullptr);
  });
}

// The completion gets a result or a message text. It may run before this function returns, for
// example when nobody is logged in.
void bindFacebookAccount(BindCompletion completion) { core().bindFacebookForGame(std::move(completion)); }
void bindVkAccount(BindCompletion completion) { core().bindVkForGame(std::move(completion)); }

// The four event functions need no login and hand the name and parameters on unchanged, each to
// its own reporter operation.
void logFacebookEvent(const std::string& name, const platform::Json& parameters) {
  EventReporterInterface::shared().logFacebookEvent(name, parameters);
}
void logAppsFlyerEvent(const std::string& name, const platform::Json& parameters) {
  EventReporterInterface::shared().logAppsFlyerEvent(name, parameters);
}
void logFirebaseEvent(const std::string& name, const platform::Json& parameters) {
  EventReporterInterface::shared().logFirebaseEvent(name, parameters);
}
void logAuxEvent(const std::string& name, const platform::Json& parameters) {
  EventReporterInterface::shared().logAuxEvent(name, parameters);
}

void showRewardedAd(const std::optional<std::string>& placement, std::function<void(bool)> completion) {
  core().showRewardedAd(placement, std::move(completion));
}

void submitPair(const std::string& first, const std::string& second) {
  // Takes no completion, so the caller does not learn how the request ended; submitTextList() does
  // report back and goes through the core.
  ApiService::create()->submitPair(first, second);
}

void submitTextList(const std::string& first, const std::string& second, const std::string& item,
                    TextListCompletion completion) {
  core().submitTextList(first, second, item, std::move(completion));
}

}  // namespace sdk::SdkFacade
