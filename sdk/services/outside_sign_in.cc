/*
 * Connects the four bridge interfaces to their two kinds of implementation. The create functions
 * build the service bridges, and the shared functions find the current environment's instance. The
 * recording bridges do no service work: a call is written to the recorder, and a handler that
 * comes with it is kept in a member. A test later calls an answer method, which builds the result
 * and passes it to the kept handler through runOnce. Answering empties the slot, so a second
 * answer without a new call returns false.
 */
#include "sdk/services/outside_sign_in.h"

#include "sdk/base/current_environment.h"
#include "sdk/services/service_bridges.h"

namespace sdk {
namespace {

// Runs a kept one-shot handler: it is moved out first, so it may start the next call.
template <class Handler, class... Args>
bool runOnce(Handler& slot, Args&&... args) {
  // An empty slot means that nothing is pending, or that the caller passed an empty handler; the
  // false result lets a test tell this from a delivered answer.
  if (!slot) return false;
  Handler handler = std::move(slot);
  // A moved-from std::function is valid but unspecified, so the slot is emptied explicitly. This
  // must come before the call: a handler that signs in again stores its successor here, and
  // clearing afterwards would wipe it.
  slot = nullptr;
  handler(std::forward<Args>(args)...);
  return true;
}

}  // namespace

// Builds the service bridge, so a test that wants the recording one has to install it itself.
std::unique_ptr<FacebookBridgeInterface> FacebookBridgeInterface::create(platform::Environment& env) {
  return std::make_unique<FacebookBridge>(env);
}
// For callers that hold no Environment: this works on whichever environment is current at the time
// of the call.
FacebookBridgeInterface& FacebookBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<FacebookBridgeInterface>("FacebookBridgeInterface");
}
std::unique_ptr<VkBridgeInterface> VkBridgeInterface::create(platform::Environment& env) {
  return std::make_unique<VkBridge>(env);
}
VkBridgeInterface& VkBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<VkBridgeInterface>("VkBridgeInterface");
}
std::unique_ptr<OutsidePlatformBridgeInterface> OutsidePlatformBridgeInterface::create(platform::Environment& env) {
  return std::make_unique<OutsidePlatformBridge>(env);
}
OutsidePlatformBridgeInterface& OutsidePlatformBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<OutsidePlatformBridgeInterface>("OutsidePlatformBridgeInterface");
}
std::unique_ptr<AdsBridgeInterface> AdsBridgeInterface::create(platform::Environment& env) {
  return std::make_unique<AdsBridge>(env);
}
AdsBridgeInterface& AdsBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<AdsBridgeInterface>("AdsBridgeInterface");
}

// Nothing is answered here: the handler waits until answerSignIn. The presenter is kept in
// lastPresenter and is not among the recorded arguments, so a test checks it there.
void RecordingFacebookBridge::signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) {
  lastPresenter = std::move(presenter);
  signIn_ = std::move(handler);
  recorder.record("signIn");
}
void RecordingFacebookBridge::shareLink(const std::string& url, std::shared_ptr<platform::ViewController> presenter) {
  lastPresenter = std::move(presenter);
  recorder.record("shareLink", platform::Json::array({url}));
}
void RecordingFacebookBridge::shareImageFromUrl(const std::string& url,
                                                std::shared_ptr<platform::ViewController> presenter) {
  lastPresenter = std::move(presenter);
  recorder.record("shareImageFromUrl", platform::Json::array({url}));
}
void RecordingFacebookBridge::openPage(const std::string& address) {
  recorder.record("openPage", platform::Json::array({address}));
}
// Has a slot apart from the sign-in's, so both can be pending at once and be answered in either
// order.
void RecordingFacebookBridge::openFriendFinder(std::function<void(const std::optional<platform::Error>&)> completion) {
  friendFinder_ = std::move(completion);
  recorder.record("openFriendFinder");
}
bool RecordingFacebookBridge::answerSignIn(const FacebookSignInResult& result) { return runOnce(signIn_, result); }
bool RecordingFacebookBridge::answerFriendFinder(const std::optional<platform::Error>& error) {
  return runOnce(friendFinder_, error);
}

void RecordingVkBridge::signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) {
  lastPresenter = std::move(presenter);
  signIn_ = std::move(handler);
  recorder.record("signIn");
}
void RecordingVkBridge::openGroupPage(const std::string& address) {
  recorder.record("openGroupPage", platform::Json::array({address}));
}
bool RecordingVkBridge::answerSignIn(const VkSignInResult& result) { return runOnce(signIn_, result); }

void RecordingOutsidePlatformBridge::signIn(SignInHandler handler) {
  signIn_ = std::move(handler);
  recorder.record("signIn");
}
// The six texts are recorded as a positional array in parameter order, so a test reads the amount
// at index 3 and the currency at index 4.
void RecordingOutsidePlatformBridge::pay(const std::string& productId, const std::string& orderNumber,
                                         const std::string& description, const std::string& amount,
                                         const std::string& currency, const std::string& extra) {
  recorder.record("pay", platform::Json::array({productId, orderNumber, description, amount, currency, extra}));
}
void RecordingOutsidePlatformBridge::reportRole(const std::string& zoneId, const std::string& zoneName,
                                                const std::string& roleId, const std::string& roleName,
                                                const std::string& roleLevel) {
  recorder.record("reportRole", platform::Json::array({zoneId, zoneName, roleId, roleName, roleLevel}));
}
// Sets only the account; cancelled stays false and error stays empty, which is how a handler
// recognises success.
bool RecordingOutsidePlatformBridge::answerSignIn(const std::string& userId, const std::string& token) {
  PartnerSignInResult result;
  result.userId = userId;
  result.token = token;
  return runOnce(signIn_, result);
}
bool RecordingOutsidePlatformBridge::cancelSignIn() {
  PartnerSignInResult result;
  result.cancelled = true;
  return runOnce(signIn_, result);
}
// Leaves cancelled false and the account empty, so the error is the only sign of the failure.
bool RecordingOutsidePlatformBridge::failSignIn(const platform::Error& error) {
  PartnerSignInResult result;
  result.error = error;
  return runOnce(signIn_, result);
}

// The custom data is recorded as the text it came as, without parsing, so a test compares the
// exact string.
void RecordingAdsBridge::show(const std::string& customData, std::function<void(bool)> completion) {
  completion_ = std::move(completion);
  recorder.record("show", platform::Json::array({customData}));
}
bool RecordingAdsBridge::answerShow(bool rewarded) { return runOnce(completion_, rewarded); }

}  // namespace sdk
