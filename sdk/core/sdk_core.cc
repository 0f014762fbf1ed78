/*
 * Carries a player's session from the start-up request through login to payments, role reports and
 * logout, and turns links into bridge actions or system opens. Two numbers kept in SdkRuntimeState
 * gate it: initStatus runs 0, 1, 2 and loginStatus runs 0, 1, 2, 3. Automatic login starts from
 * startLogin only at initStatus 2, and payments and role reports go ahead only at loginStatus 3.
 * Start-up and login answers bring server actions, which run before the step is marked done. The
 * small adapters at the top let the payment flow, server operations, message channel and script
 * bridge call back into the core, and results go to the host through the notify methods.
 */
#include "sdk/core/sdk_core.h"

#include <utility>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/core/core_strings.h"
#include "sdk/core/core_texts.h"
#include "sdk/net/account_store.h"
#include "sdk/account/login_flows.h"
#include "sdk/account/screens/account_screens.h"
#include "sdk/payment/payment_screens.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/model.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/role_info.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_action.h"
#include "sdk/core/server_action_processor.h"
#include "sdk/base/server_config.h"
#include "sdk/base/text_values.h"
#include "sdk/base/url_utils.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/message/channel_actions.h"
#include "sdk/message/message_channel_interface.h"
#include "sdk/net/startup_backoff.h"
#include "sdk/net/api_service.h"
#include "sdk/net/core_actions.h"
#include "sdk/payment/payment_flow_interface.h"
#include "sdk/services/event_reporter_interface.h"
#include "sdk/services/outside_sign_in.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/script_bridge_interface.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/window_manager.h"

namespace sdk {
namespace {

// The payment flow's view of the core; lives as long as the core.
class CorePaymentReceiver final : public PaymentResultReceiver {
 public:
  // The reference does not keep the core alive. Whoever holds this receiver through its shared
  // pointer must not call it after the core is destroyed.
  explicit CorePaymentReceiver(SdkCore& core) : core_(core) {}
  void paymentSucceeded(const PayInfo& info, bool fromWebPage) override { core_.paymentSucceeded(info, fromWebPage); }
  void paymentFailed(const std::optional<std::string>& message, bool fromWebPage) override {
    core_.paymentFailed(message, fromWebPage);
  }
  void paymentCancelled(bool fromWebPage) override { core_.paymentCancelled(fromWebPage); }
  void openPaymentUrl(const std::string& url) override { core_.openPaymentUrl(url); }
  void showPayChannels(std::any order, std::weak_ptr<ScreenDelegate> flow) override {
    core_.showPayChannels(std::move(order), std::move(flow));
  }
  bool tryOutsidePay(const std::string& channelType, const PayInfo& info) override {
    return core_.tryOutsidePay(channelType, info);
  }

 private:
  SdkCore& core_;
};

// answer[key] when the answer is an object holding it, else null.
const platform::Json& member(const platform::Json& answer, const std::string& key) {
  // The null is static because the function returns a reference. On a hit the reference points
  // into the answer itself, so the answer must outlive its use; do not pass a temporary and keep
  // the result.
  static const platform::Json kNull;
  if (!answer.is_object() || key.empty()) return kNull;
  auto it = answer.find(key);
  return it == answer.end() ? kNull : *it;
}

std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// URL schemes compare without regard to case; the parser gives them in lower case.
std::string lowerAscii(std::string text) {
  // Only A to Z change, whatever the locale: 'G' is 71, 71 - 65 + 97 = 103, which is 'g'. Other
  // bytes, including those of multi-byte characters, stay as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix matches any text, so a caller must rule out an empty one first, as
  // routeOwnScheme does with the app code.
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// What the server operations ask of the core, forwarded to the environment's core.
class SdkCoreActions final : public CoreActions {
 public:
  // Keeps the environment and looks the core up at the time of each call. The adapters can
  // therefore be installed before a core exists, and also from inside the core's own constructor,
  // where asking for the shared core would be too early.
  explicit SdkCoreActions(platform::Environment& env) : env_(env) {}
  void logout() override { env_.shared<SdkCore>().logout(); }
  void openLoginAreaScreen(std::int64_t kind, const platform::Json& value) override {
    env_.shared<SdkCore>().openLoginAreaScreen(static_cast<int>(kind), value);
  }

 private:
  platform::Environment& env_;
};

// What the message channel asks of the core: links of a message keep the channel-message
// origin; the web screens open with the core's screen delegate.
class SdkChannelActions final : public ChannelActions {
 public:
  explicit SdkChannelActions(platform::Environment& env) : env_(env) {}
  void openLink(const std::string& text) override {
    env_.shared<SdkCore>().openLink(text, ActionOrigin::channelMessage());
  }
  void openWebPopup(const platform::Json& message) override { env_.shared<SdkCore>().openWebPopup(message); }
  void openWebPage(const std::string& url) override { env_.shared<SdkCore>().openWebPanel(url); }
  void closeTopScreen() override { env_.shared<SdkCore>().closeTopScreen(); }

 private:
  platform::Environment& env_;
};

// What the script bridge's actions ask of the core; SDK-scheme links keep the origin of
// the action that led to them.
class SdkBridgeActions final : public BridgeActions {
 public:
  explicit SdkBridgeActions(platform::Environment& env) : env_(env) {}
  void openLoginAreaScreen(int kind, std::any value) override {
    core().openLoginAreaScreen(kind, std::move(value));
  }
  void openPhoneBinding(bool forced, std::shared_ptr<platform::WebView>) override {
    // The web view that asked is not used, and the absent text reaches the binding screen as "".
    core().openPhoneBinding(forced, std::nullopt);
  }
  void logout() override { core().logout(); }
  void switchAccount() override { core().switchAccount(); }
  void openLink(const std::string& text, const ActionOrigin& origin) override { core().openLink(text, origin); }
  void openWebPanel(const std::string& url) override { core().openWebPanel(url); }
  void openWebPopup(const platform::Json& urlOrPopup) override { core().openWebPopup(urlOrPopup); }
  void openAccountPage(const std::string& text) override { core().openAccountPage(text); }
  void startPay(const PayInfo& info, bool fromWebPage) override { core().startPay(info, fromWebPage); }
  void shareLink(const std::string& url) override { SdkFacade::shareLink(url); }
  void shareImageFromUrl(const std::string& url) override { SdkFacade::shareImageFromUrl(url); }
  void openFacebookPage() override { SdkFacade::openFacebookPage(); }
  void bindFacebookForGame(SdkFacade::BindCompletion completion) override {
    core().bindFacebookForGame(std::move(completion));
  }
  void openFriendFinder() override { SdkFacade::openFriendFinder(); }

 private:
  SdkCore& core() { return env_.shared<SdkCore>(); }
  platform::Environment& env_;
};

// A URL as the log may show it: sign-in callbacks carry tokens in the query or fragment,
// so only the scheme, host and path are written; a text that is no URL is not written.
platform::FormatArg urlForLog(const std::optional<std::string>& text) {
  if (!text) return platform::FormatArg();
  std::optional<platform::Url> url = platform::Url::parse(*text);
  if (!url) return platform::FormatArg();
  std::string shown = url->scheme() + ":";
  if (!url->host().empty()) shown += "//" + url->host();
  shown += url->path();
  return platform::FormatArg(std::move(shown));
}

}  // namespace

bool SdkCore::installCoreActions(platform::Environment& env) {
  env.install<ChannelActions>(std::make_unique<SdkChannelActions>(env));
  env.install<BridgeActions>(std::make_unique<SdkBridgeActions>(env));
  // Only this last result is returned; whether the two installs above took effect is not reported
  // to the caller.
  return env.install<CoreActions>(std::make_unique<SdkCoreActions>(env));
}

std::unique_ptr<SdkCore> SdkCore::create(platform::Environment& env) { return std::make_unique<SdkCore>(env); }

SdkCore& SdkCore::shared() { return sharedOfCurrentEnvironment<SdkCore>("SdkCore"); }

// LoginFlows and the receiver are given the core while it is still being built. Their constructors
// may store the reference but must not use members declared after loginFlows_, above all anchor_,
// which do not exist yet.
SdkCore::SdkCore(platform::Environment& env)
    : env_(env),
      loginFlows_(std::make_shared<LoginFlows>(*this)),
      paymentReceiver_(std::make_shared<CorePaymentReceiver>(*this)) {
  // A core made before the start-up hooks ran still receives the server's requests.
  installCoreActions(env);
  registerAccountScreens(env);
  registerPaymentScreens(env);
}

// Members are destroyed in reverse order of declaration, so anchor_ goes first and bound callbacks
// are cut off before the login flows and the receiver disappear. Keep anchor_ the last member.
SdkCore::~SdkCore() = default;

SdkRuntimeState& SdkCore::state() const { return env_.shared<SdkRuntimeState>(); }
const StringTable& SdkCore::strings() const { return state().strings(); }
const UiTexts& SdkCore::texts() const { return state().uiTexts(); }
// The login flows double as the delegate of the screens opened here, so what a player does on
// those screens arrives there and not in the core.
std::shared_ptr<ScreenDelegate> SdkCore::screenDelegate() const { return loginFlows_; }

// ---- start-up -----------------------------------------------------------------------

void SdkCore::startInit() {
  SdkRuntimeState& s = state();
  if (s.initStatus() != 0) {
    SDK_LOG(kLogLevelCore, this, initAlreadyStartedLogFormat, s.initStatus());
    return;
  }
  SDK_LOG(kLogLevelCore, this, initStartLogFormat);
  // Set before the request is sent, so a second startInit made while this one runs stops at the
  // check above. Only initFailed puts it back to 0.
  s.setInitStatus(1);
  auto service = ApiService::create();
  service->initialize(
      anchor_.bind([this](const platform::Json& answer) {
        std::vector<std::shared_ptr<ServerAction>> actions =
            fromArray<ServerAction>(member(answer, strings().actionsKey()));
        // Runs the actions from index 0 and marks start-up done in the completion callback. While
        // the actions run the status is still 1, so a startLogin made from one of them does not
        // yet reach autoLogin.
        ServerActionProcessor::runActions(std::move(actions), 0, anchor_.bind([this] {
          SDK_LOG(kLogLevelCore, this, initFinishedLogFormat);
          state().setInitStatus(2);
        }));
      }),
      anchor_.bind([this](const std::optional<platform::Error>& error) { initFailed(error); }));
}

void SdkCore::initFailed(const std::optional<platform::Error>& error) {
  // Must come before any retry: startInit returns at once unless the status is 0.
  state().setInitStatus(0);
  std::string message = failureMessage(error);
  // A refusal would be refused again at once, and an unreadable answer read as badly:
  // the player decides when to try again.
  if (!error || isServerRefusal(error)) {
    SDK_LOG(kLogLevelError, this, initFailedLogFormat, message);
    AlertView::showMessage(texts().initFailedTitle(), message, anchor_.bind([this](int) { startInit(); }));
    return;
  }
  // Otherwise the next attempt waits its turn in the start-up back-off (the transport's
  // own retries of this one are over), and only some repeats are logged.
  StartupBackoff& backoff = env_.shared<StartupBackoff>();
  const double delay = backoff.nextDelay();
  if (backoff.logsThisRepeat()) SDK_LOG(kLogLevelError, this, initFailedLogFormat, message);
  // The status stays 0 during the delay, so the host may call startInit itself and get a request
  // at once. If that one is running or done when the delay ends, the delayed call finds status 1
  // or 2 and only logs.
  env_.mainLoop().after(delay, anchor_.bind([this] { startInit(); }));
}

// ---- login and logout ---------------------------------------------------------------

void SdkCore::startLogin() {
  SdkRuntimeState& s = state();
  if (s.loginStatus() == 2) {
    SDK_LOG(kLogLevelCore, this, loginRunningLogFormat);
    return;
  }
  if (s.loginStatus() == 3) {
    SDK_LOG(kLogLevelCore, this, loginAlreadyDoneLogFormat);
    // A repeated login request still gets its answer: the host receives didLogin again with the
    // stored login result, without a new request.
    notifyDidLogin();
    return;
  }
  SDK_LOG(kLogLevelCore, this, loginStartLogFormat);
  // Status 1 records that a login is wanted. Neither check above stops a call at status 1, so
  // calling startLogin again once start-up is done moves on to autoLogin.
  s.setLoginStatus(1);
  if (s.initStatus() == 2) {
    SDK_LOG(kLogLevelCore, this, loginRunLogFormat);
    // Set before autoLogin, because a login that finished inside that call would set 3, and
    // writing 2 afterwards would undo it.
    s.setLoginStatus(2);
    autoLogin();
  } else {
    SDK_LOG(kLogLevelCore, this, loginWaitsForInitLogFormat, s.initStatus());
  }
}

void SdkCore::autoLogin() { loginFlows_->autoLogin(); }

void SdkCore::completeLogin(const platform::Json& answer) {
  // Closes the login screens before the actions run; doing it afterwards would also close a screen
  // that one of the actions had just opened.
  ScreenRouter::closeAllScreens();
  std::vector<std::shared_ptr<ServerAction>> actions = fromArray<ServerAction>(member(answer, strings().actionsKey()));
  // The answer is captured by value, since the actions may finish after the caller's reference has
  // gone.
  ServerActionProcessor::runActions(std::move(actions), 0,
                                    anchor_.bind([this, answer] { finishLogin(answer); }));
}

void SdkCore::finishLogin(const platform::Json& answer) {
  SDK_LOG(kLogLevelCore, this, loginCompletedLogFormat);
  // Comes before the rest because startPay, reportRole and openAccountPage refuse any other
  // status, and the tip popup or the host may lead to one of them straight away.
  state().setLoginStatus(3);
  const platform::Json& tip = member(answer, strings().loginTipKey());
  if (isNotBlank(tip)) openWebPopup(tip);
  PaymentFlowInterface& payments = env_.shared<PaymentFlowInterface>();
  payments.attachToStore();
  // The same receiver object is set again after each login, so payment results go to this core.
  payments.setResultReceiver(paymentReceiver_);
  Toast::showBottom(texts().loginSucceededText());
  if (floatingBallEnabled()) {
    FloatingBallInterface& ball = env_.shared<FloatingBallInterface>();
    ball.showDefault();
    ball.setTapHandler(anchor_.bind([this](const platform::Json& payload) { tapFloatingBall(payload); }));
  }
  // Kept last: a host that starts a payment inside didLogin already finds status 3 and the result
  // receiver in place.
  notifyDidLogin();
}

void SdkCore::tapFloatingBall(const platform::Json& payload) {
  // A payload that is not blank must be a JSON string holding the URL to open. A blank one falls
  // back to the user centre's base URL, or to an empty URL when none is configured.
  if (isNotBlank(payload)) {
    openWebPanel(payload.get<std::string>());
    return;
  }
  const std::shared_ptr<UserCentreConfig>& centre = state().serverConfig()->userCentre;
  openWebPanel(centre ? textOrEmpty(centre->baseUrl) : std::string());
}

void SdkCore::logout() {
  SDK_LOG(kLogLevelCore, this, logoutLogFormat);
  WindowManager& windows = env_.shared<WindowManager>();
  if (auto first = windows.firstWindow()) LoadingIndicator::showOn(first);
  if (state().outsidePlatformActive()) env_.shared<OutsidePlatformBridgeInterface>().logout();
  env_.shared<MessageChannelInterface>().disconnect();
  AccountStore::clearCurrent();
  // From here on payments and role reports are refused and startLogin can run again, even though
  // the windows are still closing.
  state().setLoginStatus(0);
  if (floatingBallEnabled()) env_.shared<FloatingBallInterface>().hide();
  // The windows close asynchronously, so everything that must follow them sits in this callback.
  // It asks for the first window again, as the one found above may no longer be first.
  windows.dismissAllThen(anchor_.bind([this] {
    // The indicator goes in any case: left up, it would cover the game's window and take
    // its touches for good when the delegate does not answer didLogout.
    std::shared_ptr<SdkDelegate> d = delegate();
    if (!d || !d->respondsTo(SdkDelegateOperation::didLogout)) {
      if (auto first = env_.shared<WindowManager>().firstWindow()) LoadingIndicator::hideOn(first);
      return;
    }
    // The delegate is looked up a second time inside notifyDidLogout, so one that goes away during
    // this second is simply not called. The indicator is hidden after that call, which keeps the
    // game's window covered until the host has handled the logout.
    env_.mainLoop().after(1.0, anchor_.bind([this] {
      notifyDidLogout();
      if (auto first = env_.shared<WindowManager>().firstWindow()) LoadingIndicator::hideOn(first);
    }));
  }));
}

void SdkCore::switchAccount() {
  env_.shared<PaymentFlowInterface>().resetPurchases();
  logout();
}

// ---- payments and role reports ------------------------------------------------------

void SdkCore::startPay(const PayInfo& info, bool fromWebPage) {
  SDK_LOG(kLogLevelCore, this, payStartLogFormat, textOrEmpty(info.gameOrderId), textOrEmpty(info.productId),
          fromWebPage);
  // A web page needs a logged-in player too: the order and its credit belong to one.
  if (state().loginStatus() == 3) {
    env_.shared<EventReporterInterface>().reportPaymentStart();
    // Stays up until paymentSucceeded, paymentFailed, paymentCancelled or tryOutsidePay hides it,
    // so each way a payment can end has to pass through one of these four.
    LoadingIndicator::showGlobal();
    env_.shared<PaymentFlowInterface>().startPayment(info, fromWebPage);
    return;
  }
  // The host is told only about payments it started itself. A web page's payment refused here
  // leaves just the log line above.
  if (!fromWebPage) notifyDidFinishPayment(false);
}

void SdkCore::paymentSucceeded(const PayInfo& info, bool fromWebPage) {
  LoadingIndicator::hideGlobal();
  Toast::showBottom(texts().paySucceededText());
  // An absent amount is reported as 0.0; the purchase event is sent either way.
  double amount = info.amount ? textDoubleValue(*info.amount) : 0.0;
  env_.shared<EventReporterInterface>().reportPurchase(textOrEmpty(info.orderId), textOrEmpty(info.currency), amount);
  if (!fromWebPage) notifyDidFinishPayment(true);
}

void SdkCore::paymentFailed(const std::optional<std::string>& message, bool fromWebPage) {
  LoadingIndicator::hideGlobal();
  // A blank message shows no alert, but the indicator is still hidden and the host still gets its
  // answer.
  if (isNotBlank(message)) AlertView::showMessage(texts().tipAlertTitle(), *message, nullptr);
  if (!fromWebPage) notifyDidFinishPayment(false);
}

void SdkCore::paymentCancelled(bool fromWebPage) {
  LoadingIndicator::hideGlobal();
  Toast::showCenter(texts().payCancelledText());
  // The host gets the same false for a cancelled payment as for a failed one; only the toast tells
  // the player the difference.
  if (!fromWebPage) notifyDidFinishPayment(false);
}

bool SdkCore::tryOutsidePay(const std::string& channelType, const PayInfo& info) {
  const std::string& marker = strings().outsidePlatformPayMarker();
  // The marker may stand anywhere in the channel type: "ext" is found in "ext_card" at 0 and in
  // "card_ext" at 5. The empty check is needed because find("") returns 0 for any text, which
  // would send all channels to the outside platform.
  if (!state().outsidePlatformActive() || marker.empty() || channelType.find(marker) == std::string::npos)
    return false;
  LoadingIndicator::hideGlobal();
  env_.shared<OutsidePlatformBridgeInterface>().pay(textOrEmpty(info.productId), textOrEmpty(info.orderId),
                                                    textOrEmpty(info.productDescription), textOrEmpty(info.amount),
                                                    textOrEmpty(info.currency), textOrEmpty(info.extra));
  // True means the payment was handed over, not that it was paid; no result goes to the host from
  // here.
  return true;
}

void SdkCore::reportRole(const RoleInfo& info) {
  SDK_LOG(kLogLevelCore, this, roleReportLogFormat, textOrEmpty(info.zoneId), textOrEmpty(info.roleId));
  if (state().loginStatus() != 3) {
    notifyDidReportRole(false);
    return;
  }
  // Pointers avoid copying the five texts. The first blank one ends the report with the alert,
  // before any request is made.
  for (const std::optional<std::string>* value :
       {&info.zoneName, &info.zoneId, &info.roleId, &info.roleName, &info.roleLevel}) {
    if (isBlank(*value)) {
      AlertView::showMessage(texts().tipAlertTitle(), texts().roleIncompleteText(), nullptr);
      return;
    }
  }
  auto service = ApiService::create();
  service->reportRole(
      toDictionary(info), anchor_.bind([this, info](const platform::Json&) {
        SDK_LOG(kLogLevelCore, this, roleReportSucceededLogFormat);
        if (state().outsidePlatformActive())
          env_.shared<OutsidePlatformBridgeInterface>().reportRole(*info.zoneId, *info.zoneName, *info.roleId,
                                                                   *info.roleName, *info.roleLevel);
        notifyDidReportRole(true);
      }),
      anchor_.bind([this](const std::optional<platform::Error>& error) {
        SDK_LOG(kLogLevelError, this, roleReportFailedLogFormat, failureMessage(error));
        notifyDidReportRole(false);
      }));
}

// ---- URLs ---------------------------------------------------------------------------

void SdkCore::handleLaunch(const std::optional<platform::Json>& launchOptions,
                           const std::optional<SceneConnectionOptions>& connectionOptions) {
  SdkRuntimeState& s = state();
  if (launchOptions) {
    const platform::Json& url = member(*launchOptions, kLaunchOptionsUrlKey);
    if (url.is_string()) s.setLaunchUrl(url.get<std::string>());
  }
  // Runs after the launch options, so when both carry a URL the first scene context wins.
  if (connectionOptions && !connectionOptions->urlContexts.empty())
    s.setLaunchUrl(connectionOptions->urlContexts.front());
  SDK_LOG(kLogLevelCore, this, launchUrlLogFormat, urlForLog(s.launchUrl()));
  env_.shared<EventReporterInterface>().applicationLaunched(launchOptions, connectionOptions);
}

bool SdkCore::routeOwnScheme(const std::string& urlText, const ActionOrigin& origin) {
  std::optional<platform::Url> url = platform::Url::parse(urlText);
  const std::string& appCode = strings().appCode();
  // The scheme only has to begin with the app code: for the code "Game1", both "game1" and
  // "game1pay" match. Without the blank check an empty code would claim all URLs.
  if (!url || isBlank(appCode) || !startsWith(url->scheme(), lowerAscii(appCode))) return false;
  env_.shared<ScriptBridgeInterface>().handleAction(nullptr, url->host(), platform::Json(url->absoluteString()),
                                                    origin);
  return true;
}

bool SdkCore::handleOpenUrl(const std::string& url, const std::optional<platform::Json>& options,
                            const std::optional<std::vector<std::string>>& urlContexts) {
  // This choice serves the log only: the first scene context if there is one, else the URL when
  // options came with it, else nothing. Routing below uses url itself.
  std::optional<std::string> shown;
  if (options) shown = url;
  if (urlContexts && !urlContexts->empty()) shown = urlContexts->front();
  SDK_LOG(kLogLevelCore, this, openUrlLogFormat, urlForLog(shown));
  if (!platform::Url::parse(url)) {
    SDK_LOG(kLogLevelWarning, this, linkInvalidLogFormat);
    return false;
  }
  if (routeOwnScheme(url, ActionOrigin::systemLink())) return true;
  // URLs of other schemes go to the event reporter, and its answer becomes the result given to the
  // caller.
  return env_.shared<EventReporterInterface>().openUrl(url, options, urlContexts);
}

void SdkCore::openLink(const std::string& text, const ActionOrigin& origin) {
  if (isBlank(text)) return;
  std::optional<std::string> decoded = urlDecode(text);
  std::optional<platform::Url> url = decoded ? platform::Url::parse(*decoded) : std::nullopt;
  if (!url) {
    SDK_LOG(kLogLevelWarning, this, linkInvalidLogFormat);
    return;
  }
  if (routeOwnScheme(url->absoluteString(), origin)) return;
  // The address is copied into the callback because url ends with this function. Being bound to
  // the anchor, the open is dropped if the core goes away before that turn.
  env_.mainLoop().async(anchor_.bind([address = url->absoluteString()] {
    if (platform::Application* app = platform::Application::current()) app->openUrl(address);
  }));
}

// ---- screens ------------------------------------------------------------------------

void SdkCore::openAccountPage(const std::string& text) {
  if (state().loginStatus() != 3) return;
  const std::shared_ptr<UserCentreConfig>& centre = state().serverConfig()->userCentre;
  std::string base = centre ? textOrEmpty(centre->baseUrl) : std::string();
  if (isBlank(base)) {
    SDK_LOG(kLogLevelWarning, this, accountPageUnavailableLogFormat);
    return;
  }
  // The game's text becomes one query value: it cannot add members or change the page.
  openWebPanel(base + platform::format(strings().accountPageFormat(), platform::percentEncode(text)));
}

void SdkCore::openWebPanel(const std::string& url) {
  ScreenRouter::openScreen(ScreenKind::userCentre, platform::Json(url), screenDelegate());
}

void SdkCore::openWebPopup(const platform::Json& urlOrPopup) {
  ScreenRouter::openScreen(ScreenKind::webPopup, urlOrPopup, screenDelegate());
}

void SdkCore::openBlockingPopup(const std::string& url) {
  ScreenRouter::openScreenDetached(ScreenKind::webPopup, platform::Json(url), screenDelegate());
}

void SdkCore::openPhoneBinding(bool forced, const std::optional<std::string>& text) {
  // The order is fixed: a forced binding without text sends [1, ""], an optional one sends [0,
  // ""].
  ScreenRouter::openScreen(ScreenKind::bindPhone, platform::Json::array({forced ? 1 : 0, textOrEmpty(text)}),
                           screenDelegate());
}

void SdkCore::openLoginAreaScreen(int kind, std::any value) {
  ScreenRouter::openScreen(kind, std::move(value), screenDelegate());
}

void SdkCore::closeTopScreen() { ScreenRouter::closeTopScreen(); }

void SdkCore::showPayChannels(std::any order, std::weak_ptr<ScreenDelegate> flow) {
  // Unlike the other screens opened here, this one answers to the caller's flow, so the player's
  // choice of channel goes to the payment and not to the login flows.
  ScreenRouter::openScreen(ScreenKind::payChannel, std::move(order), std::move(flow));
}

// ---- the game's outside-account operations ------------------------------------------

void SdkCore::bindFacebookForGame(BindCompletion completion) { loginFlows_->bindFacebookForGame(std::move(completion)); }
void SdkCore::bindVkForGame(BindCompletion completion) { loginFlows_->bindVkForGame(std::move(completion)); }

void SdkCore::showRewardedAd(const std::optional<std::string>& placement, std::function<void(bool)> completion) {
  AccountStore::Record account = AccountStore::currentAccount();
  platform::Json data = platform::Json::object();
  // Without a current account the user id is sent as "", so both keys are present in the data
  // either way.
  data[strings().adUserIdKey()] = account ? textOrEmpty(account->userId) : std::string();
  data[strings().adPlacementKey()] = textOrEmpty(placement);
  std::string text;
  try {
    text = data.dump();
  } catch (const std::exception&) {
    text.clear();  // a text that is not UTF-8 cannot be encoded
  }
  // Called even when encoding failed and text is empty, so the completion is still passed on to
  // the bridge.
  env_.shared<AdsBridgeInterface>().show(text, std::move(completion));
}

void SdkCore::submitTextList(const std::string& first, const std::string& second, const std::string& item,
                             TextListCompletion completion) {
  auto service = ApiService::create();
  // Both callbacks below need the one completion, so it is moved into shared storage that each of
  // them holds.
  auto shared = std::make_shared<TextListCompletion>(std::move(completion));
  service->submitTextList(
      first, second, platform::Json::array({item}),
      anchor_.bind([this, shared](const platform::Json& answer) {
        const platform::Json& list = member(answer, strings().payloadKey());
        std::string result;
        // Only the first element of the list is read, matching the single item sent. A missing or
        // empty list, or an element that gives no text, still counts as success and yields ""
        // without an error.
        if (list.is_array() && !list.empty()) {
          if (std::optional<std::string> text = model_detail::toText(list.front())) result = *text;
        }
        // The caller may pass an empty function, and calling one would throw, hence the test here
        // and in the failure callback.
        if (*shared) (*shared)(result, std::nullopt);
      }),
      anchor_.bind([this, shared](const std::optional<platform::Error>& error) {
        std::string description = error ? error->description : texts().view<CoreTexts>().invalidAnswerText();
        if (*shared) (*shared)(std::string(), description);
      }));
}

// ---- delegate calls -----------------------------------------------------------------

void SdkCore::notifyDidLogin() {
  // Locking the weak delegate into a local pointer keeps it alive for the whole call, even if the
  // host lets go of it meanwhile; the other notify methods do the same.
  std::shared_ptr<SdkDelegate> d = delegate();
  if (!d || !d->respondsTo(SdkDelegateOperation::didLogin)) return;
  // Without a stored login result the host gets an empty object, not a null.
  d->didLogin(AccountStore::loginResult().value_or(platform::Json::object()));
}

void SdkCore::notifyDidLogout() {
  std::shared_ptr<SdkDelegate> d = delegate();
  if (d && d->respondsTo(SdkDelegateOperation::didLogout)) d->didLogout();
}

void SdkCore::notifyDidFinishPayment(bool success) {
  std::shared_ptr<SdkDelegate> d = delegate();
  if (d && d->respondsTo(SdkDelegateOperation::didFinishPayment)) d->didFinishPayment(success);
}

void SdkCore::notifyDidReportRole(bool success) {
  std::shared_ptr<SdkDelegate> d = delegate();
  if (d && d->respondsTo(SdkDelegateOperation::didReportRole)) d->didReportRole(success);
}

// ---- helpers ------------------------------------------------------------------------

std::string SdkCore::failureMessage(const std::optional<platform::Error>& error) const {
  if (!error) return platform::format(strings().failureMessageFormat(), texts().view<CoreTexts>().invalidAnswerText(), 0);
  return platform::format(strings().failureMessageFormat(), error->description, error->code);
}

bool SdkCore::isServerRefusal(const std::optional<platform::Error>& error) const {
  // An absent error is not a refusal, which is why initFailed tests for that case separately.
  return error && error->code == strings().serverErrorCode();
}

bool SdkCore::floatingBallEnabled() const {
  const std::shared_ptr<BallConfig>& ball = state().serverConfig()->ballConfig;
  // The ball counts as off when its configuration is missing or the switch is not set.
  return ball && ball->enabled.value_or(false);
}

std::shared_ptr<platform::ViewController> SdkCore::presentingController() const {
  std::shared_ptr<platform::Window> window = ScreenRouter::currentKeyWindow();
  return window ? window->rootViewController() : nullptr;
}

}  // namespace sdk
