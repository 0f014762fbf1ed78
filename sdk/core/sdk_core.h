#pragma once
// The SDK's orchestrator: waits for the start-up, runs login and logout, gates payments
// and role reports, follows URLs the system opens or the SDK is asked to open, binds
// outside accounts, and reports results to the host's delegate. It keeps almost no state
// of its own: the statuses, switches and configuration live in SdkRuntimeState, the
// accounts in AccountStore.
//
// One per environment (env.shared<SdkCore>(), or shared()). Main thread only. Results of
// asynchronous work come back through callbacks bound to the core's weak anchor, so none
// reaches a core that is gone.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak_anchor.h"
#include "sdk/account/login_host.h"
#include "sdk/core/sdk_delegate.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/ui/script_bridge_interface.h"

namespace platform {
class Environment;
class ViewController;
}  // namespace platform

namespace sdk {

class LoginFlows;
class PaymentResultReceiver;
class ScreenDelegate;
class SdkRuntimeState;
class StringTable;
class UiTexts;
struct PayInfo;
struct RoleInfo;

class SdkCore : public LoginHost {
 public:
  using BindCompletion = SdkFacade::BindCompletion;
  using TextListCompletion = SdkFacade::TextListCompletion;

  static std::unique_ptr<SdkCore> create(platform::Environment& env);
  // The current environment's core (created on first use); the process ends with a
  // message without an environment.
  static SdkCore& shared();

  // Makes the environment's CoreActions (what the server operations ask of the core), its
  // ChannelActions and its BridgeActions (what the script bridge's actions ask of it)
  // forward to this environment's core. False when the CoreActions were created already.
  static bool installCoreActions(platform::Environment& env);

  explicit SdkCore(platform::Environment& env);
  ~SdkCore();
  SdkCore(const SdkCore&) = delete;
  SdkCore& operator=(const SdkCore&) = delete;

  // ---- the host's delegate (held weakly; cleared by the server's disable action)
  void setDelegate(std::weak_ptr<SdkDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SdkDelegate> delegate() const { return delegate_.lock(); }
  void clearDelegate() { delegate_.reset(); }

  // ---- start-up
  // Sends the start-up request unless one is running or done; its answer's actions run
  // before initStatus becomes 2.
  void startInit();
  // A failed start-up: status 0 again; a server refusal (or an answer that could not be
  // read) shows the retry alert, whose closing starts again; any other failure starts
  // again on the next main-queue turn.
  void initFailed(const std::optional<platform::Error>& error);

  // ---- login and logout
  // The login entry: only logs while a login runs; answers didLogin at once when logged
  // in; otherwise waits for the start-up (status 1) or runs autoLogin (status 2).
  void startLogin();
  // Chooses how to log in: the partner platform, a token login of the current account,
  // the login screens, or a guest login.
  void autoLogin();
  // Every successful login answer ends here: closes the SDK screens, runs the answer's
  // server actions, then status 3, the login tip, the store observer, the toast, the
  // floating ball and didLogin.
  void completeLogin(const platform::Json& answer) override;
  // Logs out: drops the current account (the saved list stays), status 0, closes the SDK
  // windows; didLogout follows one second after they are gone.
  void logout();
  // Resets the store purchases, then logs out.
  void switchAccount();

  // ---- payments and role reports
  // Starts a payment when logged in (or when a web page asks); otherwise
  // didFinishPayment(false) at once.
  void startPay(const PayInfo& info, bool fromWebPage);
  // Sends a role report when logged in and complete; didReportRole(false) at once when
  // logged out; the incomplete-data alert (and no answer) when a value is blank.
  void reportRole(const RoleInfo& info);

  // ---- URLs
  void handleLaunch(const std::optional<platform::Json>& launchOptions,
                    const std::optional<SceneConnectionOptions>& connectionOptions);
  bool handleOpenUrl(const std::string& url, const std::optional<platform::Json>& options,
                     const std::optional<std::vector<std::string>>& urlContexts);
  // Follows a link: blank does nothing; the percent-decoded text of the SDK's own scheme
  // becomes a script-bridge action; any other URL is handed to the system on the next
  // main-queue turn. A text that does not decode to a URL is logged and dropped. An
  // SDK-scheme link keeps `origin`, the origin of what led to it.
  void openLink(const std::string& text, const ActionOrigin& origin);
  // A link of a screen or a server answer: a value of the publisher's server.
  void openLink(const std::string& text) override { openLink(text, ActionOrigin::serverValue()); }

  // ---- screens (params are platform::Json values: a URL text, a list, a dictionary)
  void openAccountPage(const std::string& text);
  void openWebPanel(const std::string& url);
  // A URL text or a popup dictionary.
  void openWebPopup(const platform::Json& urlOrPopup);
  void openBlockingPopup(const std::string& url);
  // Screen kind 2 with [forced as a number, text or ""].
  void openPhoneBinding(bool forced, const std::optional<std::string>& text);
  // Screen kinds 5 (password change) and 7 (guest credentials) with the caller's value.
  void openLoginAreaScreen(int kind, std::any value);
  void closeTopScreen();
  void showPayChannels(std::any order, std::weak_ptr<ScreenDelegate> flow);

  // ---- the game's outside-account operations
  void bindFacebookForGame(BindCompletion completion);
  void bindVkForGame(BindCompletion completion);
  void showRewardedAd(const std::optional<std::string>& placement, std::function<void(bool)> completion);
  void submitTextList(const std::string& first, const std::string& second, const std::string& item,
                      TextListCompletion completion);

  // ---- payment results (the payment flow reports through paymentReceiver())
  void paymentSucceeded(const PayInfo& info, bool fromWebPage);
  void paymentFailed(const std::optional<std::string>& message, bool fromWebPage);
  void paymentCancelled(bool fromWebPage);
  void openPaymentUrl(const std::string& url) { openLink(url, ActionOrigin::serverValue()); }
  bool tryOutsidePay(const std::string& channelType, const PayInfo& info);

  // ---- delegate calls, each only when the delegate is there and answers it
  void notifyDidLogin();
  void notifyDidLogout();
  void notifyDidFinishPayment(bool success);
  void notifyDidReportRole(bool success);

  // ---- shared helpers of the flows
  // format(failureMessageFormat, description, code); an absent error (an answer that
  // was not an object) reads as the invalid-answer text with code 0.
  std::string failureMessage(const std::optional<platform::Error>& error) const override;
  // The code is the server's refusal code.
  bool isServerRefusal(const std::optional<platform::Error>& error) const override;
  // The floating-ball switch of the server configuration.
  bool floatingBallEnabled() const;
  // The root controller of the current key window (null without one).
  std::shared_ptr<platform::ViewController> presentingController() const override;

  // The receiver of the login screens' actions and of the other SDK screens.
  std::shared_ptr<ScreenDelegate> screenDelegate() const override;
  LoginFlows& loginFlows() { return *loginFlows_; }
  std::shared_ptr<PaymentResultReceiver> paymentReceiver() const { return paymentReceiver_; }

  platform::Environment& environment() const override { return env_; }
  SdkRuntimeState& state() const override;
  const StringTable& strings() const override;
  const UiTexts& texts() const override;

 private:
  void finishLogin(const platform::Json& answer);
  void tapFloatingBall(const platform::Json& payload);
  void bindForGame(bool facebook, BindCompletion completion);
  // Routes a parsed URL of the SDK's own scheme to the script bridge; false for any
  // other scheme (also when the app code is blank).
  bool routeOwnScheme(const std::string& urlText, const ActionOrigin& origin);

  platform::Environment& env_;
  std::weak_ptr<SdkDelegate> delegate_;
  std::shared_ptr<LoginFlows> loginFlows_;
  std::shared_ptr<PaymentResultReceiver> paymentReceiver_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
