/*
 * Runs the login ways, from the automatic choice at a game's login, from the login screens, and as
 * bindings the game asks for. A flow may first go through an outside sign-in; it then makes an
 * ApiService request with callbacks bound through `anchor_`, and a login's success ends in
 * `core_.completeLogin`. Flows share the current and saved accounts in AccountStore and the login
 * status in the runtime state: 2 is an attempt that can still be ended, 3 is what a binding
 * requires. Failures of the screen actions show an alert before the caller's callback runs, while
 * bindings hand their message to the game.
 */
#include "sdk/account/login_flows.h"

#include <utility>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/uikit/window.h"
#include "sdk/account/account_strings.h"
#include "sdk/account/account_texts.h"
#include "sdk/net/account_store.h"
#include "sdk/base/digest.h"
#include "sdk/base/model.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/account/login_host.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/net/api_service.h"
#include "sdk/net/http_transport.h"
#include "sdk/net/net_strings.h"
#include "sdk/services/outside_sign_in.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/window_manager.h"

namespace sdk {
namespace {

// Gives a null value for a non-object, an empty key or a missing one, so lookups can be nested
// without checks between them. The result is a reference, either into `object` or to the static
// null, so it must not outlive `object`.
const platform::Json& member(const platform::Json& object, const std::string& key) {
  static const platform::Json kNull;
  if (!object.is_object() || key.empty()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Skips an empty std::function, which would throw if called. Callers may therefore leave out their
// callback.
template <class F, class... Args>
void call(const F& f, Args&&... args) {
  if (f) f(std::forward<Args>(args)...);
}

}  // namespace

LoginFlows::LoginFlows(LoginHost& core) : core_(core) {}
LoginFlows::~LoginFlows() = default;

// ---- the automatic choice -----------------------------------------------------------

void LoginFlows::autoLogin() {
  // The first case that fits wins: the partner's sign-in, the current account's session, the login
  // screens when automatic guest login is off, and a guest login last.
  SdkRuntimeState& state = core_.state();
  const std::vector<std::shared_ptr<LoginWay>>& ways = state.serverConfig()->loginWays();
  const std::string& partner = core_.strings().partnerChannelName();
  // The partner is chosen unasked only when it is the single way on offer: with a partner way and
  // a guest way the size is 2, and the choice moves on to the current account. The test for an
  // empty partner name keeps a way with an empty type from matching it.
  if (state.outsidePlatformActive() && ways.size() == 1 && ways.front() && !partner.empty() &&
      ways.front()->type == partner) {
    SDK_LOG(kLogLevelCore, this, loginWithPartnerLogFormat);
    partnerSignIn();
    return;
  }
  // Comes before the guest setting, so a player with a current account is not turned into a guest
  // when automatic guest login is on.
  if (AccountStore::currentAccount()) {
    tokenLoginOfCurrent();
    return;
  }
  // A setting the server did not send counts as off and leads to the screens.
  if (!state.serverConfig()->autoGuestLogin.value_or(false)) {
    openLoginScreens();
    return;
  }
  autoGuestLogin();
}

// Works on whatever account is current in the store, since the request is given none. A failure
// splits in two: a server refusal gives up the session, anything else keeps it and ends the
// attempt.
void LoginFlows::tokenLoginOfCurrent() {
  SDK_LOG(kLogLevelCore, this, loginWithTokenLogFormat);
  auto service = ApiService::create();
  service->renewSession(anchor_.bind([this](const platform::Json& answer) {
                          LoadingIndicator::hideGlobal();
                          core_.completeLogin(answer);
                        }),
                        anchor_.bind([this](const std::optional<platform::Error>& error) {
                          LoadingIndicator::hideGlobal();
                          if (!core_.isServerRefusal(error)) {
                            // The server never said no: the account stays, and the game's
                            // next login tries it again.
                            SDK_LOG(kLogLevelWarning, this, tokenLoginFailedLogFormat, core_.failureMessage(error));
                            showAlertA(error);
                            endLoginAttempt();
                            return;
                          }
                          savedSessionRefused(error);
                        }));
}

// Shared by the token login and the saved guest's login. It clears the current account first, so
// that the next autoLogin does not take the token path with the refused session again. The login
// status is not touched here, so the attempt stays open while the player chooses on the screens.
void LoginFlows::savedSessionRefused(const std::optional<platform::Error>& error) {
  SDK_LOG(kLogLevelWarning, this, tokenLoginRefusedLogFormat, core_.failureMessage(error));
  AccountStore::clearCurrent();
  // Reads the store back after the clearing. An account that is still there is only logged, and
  // the screens open all the same.
  if (AccountStore::currentAccount()) SDK_LOG(kLogLevelError, this, currentAccountStuckLogFormat);
  // The player picks the account (or another way) on the screens; a new guest would take
  // the saved account's place unasked.
  openLoginScreens();
}

// The saved list, not the current account, decides the screen: with one saved account or more the
// player gets the list, with none the first-login screen.
void LoginFlows::openLoginScreens() {
  ScreenKind kind = AccountStore::savedAccounts().empty() ? ScreenKind::firstLogin : ScreenKind::savedAccounts;
  SDK_LOG(kLogLevelCore, this, loginScreensLogFormat, static_cast<int>(kind));
  ScreenRouter::openScreen(kind, {}, core_.screenDelegate());
}

void LoginFlows::autoGuestLogin() {
  SDK_LOG(kLogLevelCore, this, loginAsGuestLogFormat);
  // A saved guest logs in again with its own session (ApiService::guestLogin).
  const bool savedGuest = AccountStore::accountOfType(LoginType::guest) != nullptr;
  // `savedGuest` was read before the request and is captured by value, so the failure callback
  // judges by the store as it was when the login began, whatever has changed since.
  auto service = ApiService::create();
  service->guestLogin(anchor_.bind([this](const platform::Json& answer) {
                        LoadingIndicator::hideGlobal();
                        core_.completeLogin(answer);
                      }),
                      anchor_.bind([this, savedGuest](const std::optional<platform::Error>& error) {
                        LoadingIndicator::hideGlobal();
                        // Only a guest that was already saved has a session to give up. A refused
                        // new guest, like any failure that is not a refusal, gets the alert and
                        // the end of the attempt instead of the screens.
                        if (savedGuest && core_.isServerRefusal(error)) return savedSessionRefused(error);
                        showAlertA(error);
                        endLoginAttempt();
                      }));
}

// Moves status 2 back to 0 and leaves every other status alone. A failure that arrives when the
// status is already 3, say, does not undo that login.
void LoginFlows::endLoginAttempt() {
  SdkRuntimeState& state = core_.state();
  if (state.loginStatus() != 2) return;
  SDK_LOG(kLogLevelCore, this, loginAttemptEndedLogFormat);
  state.setLoginStatus(0);
}

// Passes false because no login screen led here: a cancelled or failed sign-in then ends the
// attempt instead of opening the first-login screen.
void LoginFlows::partnerSignIn() { signInWithPartner(false); }

// Works in two steps, the partner's own sign-in and then the server login with the user id and
// token it gave. Whichever step fails, the message is shown first and returnFromPartner then
// decides where the player goes.
void LoginFlows::signInWithPartner(bool fromScreens) {
  core_.environment().shared<WindowManager>().dismissTop();
  core_.environment().shared<OutsidePlatformBridgeInterface>().signIn(
      anchor_.bind([this, fromScreens](const PartnerSignInResult& result) {
        // Either field ends the flow, and cancelling is looked at first. The alert branch may
        // dereference `result.error` because it is reached only when the result is not cancelled,
        // so the error must be set.
        if (result.cancelled || result.error) {
          SDK_LOG(kLogLevelCore, this, partnerSignInEndedLogFormat, result.cancelled);
          if (result.cancelled)
            Toast::showCenter(core_.texts().view<AccountTexts>().signInCancelledToast());
          else
            AlertView::showMessage(core_.texts().tipAlertTitle(), result.error->description, nullptr);
          returnFromPartner(fromScreens);
          return;
        }
        // Shown only once the partner has answered, so the indicator covers the server request and
        // not the partner's sign-in. Both callbacks below have to hide it, or it would stay up.
        LoadingIndicator::showGlobal();
        auto service = ApiService::create();
        service->partnerLogin(result.userId, result.token,
                              anchor_.bind([this](const platform::Json& answer) {
                                LoadingIndicator::hideGlobal();
                                core_.completeLogin(answer);
                              }),
                              anchor_.bind([this, fromScreens](const std::optional<platform::Error>& error) {
                                LoadingIndicator::hideGlobal();
                                showAlertA(error);
                                returnFromPartner(fromScreens);
                              }));
      }));
}

void LoginFlows::returnFromPartner(bool fromScreens) {
  // Does nothing unless the attempt is still open, so a late failure does not bring up a login
  // screen after the status has moved on. With `fromScreens` the status stays 2 and the player can
  // choose again; without it the status goes back to 0.
  if (core_.state().loginStatus() != 2) return;
  if (fromScreens) {
    // The partner way is on the first-login screen, which the sign-in closed.
    ScreenRouter::openScreen(ScreenKind::firstLogin, {}, core_.screenDelegate());
    return;
  }
  endLoginAttempt();
}

// ---- alerts -------------------------------------------------------------------------

void LoginFlows::showAlertA(const std::optional<platform::Error>& error) const {
  // Carries the server error title and serves the failed logins. showAlertB differs only in its
  // title, the tip one, and serves the verification code, password and phone binding requests.
  AlertView::showMessage(core_.texts().serverErrorTitle(), core_.failureMessage(error), nullptr);
}

void LoginFlows::showAlertB(const std::optional<platform::Error>& error) const {
  AlertView::showMessage(core_.texts().tipAlertTitle(), core_.failureMessage(error), nullptr);
}

// `done` runs after completeLogin has returned. It takes no argument and is called on failure too,
// so it tells a screen that the request is over, not how it went.
void LoginFlows::loginSucceeded(const platform::Json& answer, const Done& done) {
  core_.completeLogin(answer);
  call(done);
}

// Leaves the login status as it is, unlike the failures of the automatic flows, which call
// endLoginAttempt. The attempt stays open for another try from the screen.
void LoginFlows::loginFailed(const std::optional<platform::Error>& error, const Done& done) {
  showAlertA(error);
  call(done);
}

// ---- screen actions -----------------------------------------------------------------

void LoginFlows::openLink(const std::string& text) { core_.openLink(text); }

// Unlike autoGuestLogin, this treats a refused saved guest like any other failure: an alert and
// `done`, with the current account left in place. `done` is copied into both callbacks because
// either one may be the one that runs.
void LoginFlows::guestLogin(Done done) {
  auto service = ApiService::create();
  service->guestLogin(anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
                      anchor_.bind([this, done](const std::optional<platform::Error>& error) { loginFailed(error, done); }));
}

namespace {

// The SDK's top window presents the outside sign-in; the key window when the SDK shows
// none.
std::shared_ptr<platform::ViewController> topPresenter(LoginHost& core) {
  // The back of the stack is the top window. A null entry there, or a window without a root view
  // controller, falls through to the host's presenting controller just as an empty stack does.
  const auto& stack = core.environment().shared<WindowManager>().presentationStack();
  if (!stack.empty() && stack.back()) {
    if (auto root = stack.back()->rootViewController()) return root;
  }
  return core.presentingController();
}

}  // namespace

// Signs in with Facebook first and then logs in to the server with what that returned. Every path
// out of the callbacks has to call `done`: cancelled, sign-in error, server success and server
// failure.
void LoginFlows::facebookLogin(Done done) {
  core_.environment().shared<FacebookBridgeInterface>().signIn(
      topPresenter(core_), anchor_.bind([this, done](const FacebookSignInResult& result) {
        if (result.cancelled) {
          Toast::showCenter(core_.texts().view<AccountTexts>().signInCancelledToast());
          call(done);
          return;
        }
        if (result.error) {
          AlertView::showMessage(core_.texts().tipAlertTitle(), result.error->description, nullptr);
          call(done);
          return;
        }
        auto service = ApiService::create();
        service->facebookLogin(
            result.userId, result.accessToken, result.authToken, result.nonce,
            anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
            anchor_.bind([this, done](const std::optional<platform::Error>& error) { loginFailed(error, done); }));
      }));
}

// Takes the same two steps as facebookLogin, with two values for the server instead of four.
void LoginFlows::vkLogin(Done done) {
  core_.environment().shared<VkBridgeInterface>().signIn(
      topPresenter(core_), anchor_.bind([this, done](const VkSignInResult& result) {
        if (result.cancelled) {
          Toast::showCenter(core_.texts().view<AccountTexts>().signInCancelledToast());
          call(done);
          return;
        }
        // The VK result reports an error as text rather than as an optional error, so a blank text
        // means there was none and the login goes on.
        if (isNotBlank(result.errorText)) {
          AlertView::showMessage(core_.texts().tipAlertTitle(), result.errorText, nullptr);
          call(done);
          return;
        }
        auto service = ApiService::create();
        service->vkLogin(
            result.userId, result.accessToken,
            anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
            anchor_.bind([this, done](const std::optional<platform::Error>& error) { loginFailed(error, done); }));
      }));
}

namespace {
// The saved account of a row of the saved-account screen, which shows an account without
// a name as a row named "": for "", the first saved account without a name.
AccountStore::Record savedAccountOfRow(const std::string& name) {
  // A named row needs an exact lookup in the store. In the nameless case an unset name and an
  // empty one count alike, null records are passed over, and nullptr tells the caller that nothing
  // matched.
  if (!name.empty()) return AccountStore::accountNamed(name);
  for (const AccountStore::Record& record : AccountStore::savedAccounts())
    if (record && (!record->userName || record->userName->empty())) return record;
  return nullptr;
}
}  // namespace

void LoginFlows::savedAccountLogin(const std::string& name, Done done) {
  AccountStore::Record account = savedAccountOfRow(name);
  if (!account) {
    SDK_LOG(kLogLevelWarning, this, savedAccountMissingLogFormat);
    AlertView::showMessage(core_.texts().tipAlertTitle(), core_.texts().view<AccountTexts>().savedAccountMissingText(), nullptr);
    call(done);
    return;
  }
  // Must come before the request: renewSession is passed no account, so the player's choice
  // reaches it through the store.
  AccountStore::setCurrent(account);
  auto service = ApiService::create();
  service->renewSession(anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
                        anchor_.bind([this, done](const std::optional<platform::Error>& error) {
                          // Refused by token and by password: the account cannot log in
                          // here. Any other failure keeps the player's choice.
                          if (core_.isServerRefusal(error)) AccountStore::clearCurrent();
                          // Reached for refusals and other failures alike, after any clearing of
                          // the current account, so `done` runs with the store already updated.
                          loginFailed(error, done);
                        }));
}

// A row without a matching account passes nullptr to the removal. A removal that reports false is
// only logged, and the check of the list below still runs.
void LoginFlows::deleteSavedAccount(const std::string& name) {
  if (!AccountStore::removeFromList(savedAccountOfRow(name)))
    SDK_LOG(kLogLevelWarning, this, savedAccountMissingLogFormat);
  // With two saved accounts, deleting one leaves the list at 1 and the screen stays as it is.
  // Deleting the last one makes it empty, and the first-login screen takes over.
  if (!AccountStore::savedAccounts().empty()) return;
  // Closing has to come first, since it would otherwise take the newly opened screen with it.
  ScreenRouter::closeAllScreens();
  ScreenRouter::openScreen(ScreenKind::firstLogin, {}, core_.screenDelegate());
}

void LoginFlows::registerAccount(const std::string& name, const std::string& password, Done done) {
  // Registering, logging in, resetting and changing a password all send the md5Hex form, so the
  // four must change together or a password set by one would not match in another. The digest is
  // kept in a variable because the recovery login below needs it again.
  const std::string digest = md5Hex(password);
  // Kept as a named function because two places report through it: the registration's own failure,
  // and the recovery login when that fails as well.
  std::function<void(const std::optional<platform::Error>&)> refused =
      anchor_.bind([this, done](const std::optional<platform::Error>& error) {
        AlertView::showMessage(core_.texts().view<AccountTexts>().registerErrorTitle(), core_.failureMessage(error), nullptr);
        call(done);
      });
  // Taken just before the request is made and from the environment's clock, the same one the
  // failure callback reads, so that the difference is the time the answer took.
  const double sentAt = core_.environment().clock().now();
  auto service = ApiService::create();
  service->registerAccount(
      name, digest, anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
      anchor_.bind([this, name, digest, done, refused, sentAt](const std::optional<platform::Error>& error) {
        // An answer a retry delay or more after the request may answer the transport's
        // repeat of an attempt whose answer was lost after the server had created the
        // account: its "taken" is tried as a password login, which only the same
        // password passes. Otherwise the registration's refusal stands.
        const bool repeated = core_.environment().clock().now() - sentAt >= HttpTransport::kRetryDelaySeconds;
        // Recovery needs both a late answer and a server refusal. A refusal that comes sooner than
        // the retry delay is reported at once, and so is a late failure that is not a refusal,
        // such as a lost connection.
        if (!repeated || !core_.isServerRefusal(error)) return refused(error);
        SDK_LOG(kLogLevelWarning, this, registrationRecoveryLogFormat);
        auto login = ApiService::create();
        login->loginWithPassword(name, digest,
                                 anchor_.bind([this, done](const platform::Json& answer) {
                                   // The account was made by this registration.
                                   if (AccountStore::Record account = AccountStore::currentAccount()) {
                                     // This account came in through a password login, so its type
                                     // is set to registered here. The change is written to both
                                     // the current account and the saved list before
                                     // loginSucceeded runs, so that completeLogin and `done` come
                                     // after it.
                                     account->setLoginType(LoginType::registered);
                                     AccountStore::setCurrent(account);
                                     AccountStore::saveToList(account);
                                   }
                                   loginSucceeded(answer, done);
                                 }),
                                 [refused, error](const std::optional<platform::Error>&) { refused(error); });
      }));
}

void LoginFlows::passwordLogin(const std::string& name, const std::string& password, Done done) {
  auto service = ApiService::create();
  service->loginWithPassword(
      name, md5Hex(password),
      anchor_.bind([this, done](const platform::Json& answer) { loginSucceeded(answer, done); }),
      anchor_.bind([this, done](const std::optional<platform::Error>& error) { loginFailed(error, done); }));
}

// Makes the success callback for requests whose answer holds nothing the screen needs: the content
// is ignored and `done` gets true.
std::function<void(const platform::Json&)> LoginFlows::flagSucceeded(DoneFlag done) {
  return anchor_.bind([done](const platform::Json&) { call(done, true); });
}

// The counterpart of flagSucceeded. The alert is shown here, before `done` gets false, so callers
// need not show one of their own.
std::function<void(const std::optional<platform::Error>&)> LoginFlows::flagFailed(DoneFlag done) {
  return anchor_.bind([this, done](const std::optional<platform::Error>& error) {
    showAlertB(error);
    call(done, false);
  });
}

void LoginFlows::sendVerificationCode(const std::string& codeType, const std::string& phone,
                                      const std::string& areaCode, DoneFlag done) {
  auto service = ApiService::create();
  service->sendVerificationCode(codeType, phone, areaCode, flagSucceeded(done), flagFailed(done));
}

void LoginFlows::phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                            Done done) {
  auto service = ApiService::create();
  // The nullopt stands for the account name, which is not known yet. When the answer lists several
  // accounts, choosePhoneAccount sends the same request again with the name the player picked.
  service->phoneLogin(
      phone, code, areaCode, std::nullopt,
      anchor_.bind([this, phone, code, areaCode, done](const platform::Json& answer) {
        std::shared_ptr<AccountRecord> account =
            fromDictionary<AccountRecord>(member(answer, core_.strings().view<NetStrings>().dataKey()));
        // The conditional yields a temporary copy of the optional, not a reference into the
        // record. Binding it to a const reference keeps that copy alive to the end of the
        // callback.
        const std::optional<platform::Json>& choices = account ? account->accountChoices : std::nullopt;
        // An absent list, a value that is not an array and an empty array all mean a plain login.
        // A list with a single entry still opens the chooser.
        if (choices && choices->is_array() && !choices->empty()) {
          // Several accounts share the phone: the player picks one; no login yet.
          PhoneAccountChoice choice;
          // The phone, code and area code travel with the list because the chooser's request has
          // to repeat them; nothing in this class keeps them.
          choice.accounts = *choices;
          choice.phone = phone;
          choice.code = code;
          choice.areaCode = areaCode;
          ScreenRouter::openScreen(ScreenKind::phoneAccountChooser, choice, core_.screenDelegate());
          call(done);
          return;
        }
        loginSucceeded(answer, done);
      }),
      anchor_.bind([this, done](const std::optional<platform::Error>& error) { loginFailed(error, done); }));
}

// Second half of a phone login that found several accounts. No `done` is passed in, so the global
// indicator marks the wait, and both callbacks hide it before doing anything else. A field missing
// from the choice is sent as an empty string.
void LoginFlows::choosePhoneAccount(const PhoneAccountChoice& choice, const std::string& name) {
  LoadingIndicator::showGlobal();
  auto service = ApiService::create();
  service->phoneLogin(choice.phone.value_or(std::string()), choice.code.value_or(std::string()),
                      choice.areaCode.value_or(std::string()), name,
                      anchor_.bind([this](const platform::Json& answer) {
                        LoadingIndicator::hideGlobal();
                        core_.completeLogin(answer);
                      }),
                      anchor_.bind([this](const std::optional<platform::Error>& error) {
                        LoadingIndicator::hideGlobal();
                        showAlertA(error);
                      }));
}

void LoginFlows::resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                               const std::string& newPassword, DoneName done) {
  auto service = ApiService::create();
  service->resetPasswordByPhone(
      phone, code, areaCode, md5Hex(newPassword),
      anchor_.bind([this, done](const platform::Json& answer) {
        // The nested lookup gives null if the data or the name is missing. The reference points
        // into `answer`, so the name is copied out before the callback returns.
        const platform::Json& name =
            member(member(answer, core_.strings().view<NetStrings>().dataKey()), core_.strings().userNameKey());
        // A success without a name in the answer also gives nullopt, so `done` cannot take nullopt
        // alone as a sign of failure. Only the failure path shows an alert.
        call(done, name.is_string() ? std::optional<std::string>(name.get<std::string>()) : std::nullopt);
      }),
      anchor_.bind([this, done](const std::optional<platform::Error>& error) {
        showAlertB(error);
        call(done, std::nullopt);
      }));
}

void LoginFlows::changePassword(const std::string& oldPassword, const std::string& newPassword, DoneFlag done) {
  auto service = ApiService::create();
  service->changePassword(md5Hex(oldPassword), md5Hex(newPassword), flagSucceeded(done), flagFailed(done));
}

void LoginFlows::bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                           DoneFlag done) {
  auto service = ApiService::create();
  service->bindPhone(phone, code, areaCode, flagSucceeded(done), flagFailed(done));
}

// ---- the game's bindings ------------------------------------------------------------

void LoginFlows::bindFacebookForGame(BindCompletion completion) { bindForGame(true, std::move(completion)); }
void LoginFlows::bindVkForGame(BindCompletion completion) { bindForGame(false, std::move(completion)); }

// The completion gets a login result and no message on success, or a message and no result
// otherwise. Nothing is shown to the player from here, in contrast to the screen actions, as the
// message goes to the game.
void LoginFlows::bindForGame(bool facebook, BindCompletion completion) {
  const UiTexts& texts = core_.texts();
  // Binding needs a finished login, so any status but 3 is turned away before the store or an
  // outside sign-in is touched.
  if (core_.state().loginStatus() != 3) {
    call(completion, std::nullopt, texts.serverErrorTitle());
    return;
  }
  AccountStore::Record account = AccountStore::currentAccount();
  // A flag that was never set counts as not bound. With no current account `bound` is false too,
  // and the flow goes on to the sign-in.
  bool bound = account && (facebook ? account->facebookBound : account->vkBound).value_or(false);
  if (bound) {
    call(completion, std::nullopt, texts.alreadyBoundText());
    return;
  }
  // Both callbacks are made before the branch because Facebook and VK share them. The login result
  // is read when the answer arrives, not now, so it reflects the store after the request.
  auto succeeded = anchor_.bind([completion](const platform::Json&) { call(completion, AccountStore::loginResult(), std::nullopt); });
  auto failed = anchor_.bind([this, completion](const std::optional<platform::Error>& error) {
    call(completion, std::nullopt, core_.failureMessage(error));
  });
  platform::Environment& env = core_.environment();
  if (facebook) {
    // Presented from the host's controller directly, where the login screens' sign-ins use
    // topPresenter to find the SDK's own top window first.
    env.shared<FacebookBridgeInterface>().signIn(
        core_.presentingController(),
        anchor_.bind([this, completion, succeeded, failed](const FacebookSignInResult& result) {
          if (result.cancelled) return call(completion, std::nullopt, core_.texts().signInCancelledText());
          if (result.error) return call(completion, std::nullopt, result.error->description);
          auto service = ApiService::create();
          service->bindFacebook(result.userId, result.accessToken, result.authToken, result.nonce, succeeded, failed);
        }));
    return;
  }
  env.shared<VkBridgeInterface>().signIn(
      core_.presentingController(), anchor_.bind([this, completion, succeeded, failed](const VkSignInResult& result) {
        // The order matters as in vkLogin: a cancelled sign-in is reported as such even if it
        // carries an error text, and only a result with neither reaches the server.
        if (result.cancelled) return call(completion, std::nullopt, core_.texts().signInCancelledText());
        if (isNotBlank(result.errorText)) return call(completion, std::nullopt, result.errorText);
        auto service = ApiService::create();
        service->bindVk(result.userId, result.accessToken, succeeded, failed);
      }));
}

}  // namespace sdk
