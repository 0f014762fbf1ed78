#pragma once
// How a player gets logged in: the automatic choice when the game asks for a login
// (autoLogin), the actions of the login screens, the partner platform's sign-in and the
// game's bindings of outside accounts. Every successful login answer goes to
// the core (LoginHost::completeLogin). All server work goes through ApiService; accounts live in the
// AccountStore.
//
// Owned by the core (one per SdkCore) and handed to the login screens as their delegate.
// Main thread only; every asynchronous result is bound to the object's weak anchor.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/foundation/weak_anchor.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/base/facade_types.h"

namespace sdk {

class LoginHost;

class LoginFlows final : public LoginScreenActions {
 public:
  using BindCompletion = SdkFacade::BindCompletion;

  explicit LoginFlows(LoginHost& core);
  ~LoginFlows() override;

  // The partner check, then a renewal of the current account's session (by token, then
  // by its stored password digest), then the login screens (kind 1 with saved accounts,
  // else 0) when guest login is off, else a guest login. A renewal the server refuses
  // opens the login screens whatever the guest switch says; a renewal or automatic guest
  // login that fails otherwise shows alert A and ends the attempt (status 0), keeping the
  // current account, so the game's next login runs.
  void autoLogin();
  // Closes the top SDK window and asks the partner platform for a sign-in; its (user id,
  // token) log in through the server. A cancelled or failed sign-in, or a refused login,
  // ends the attempt (status 0).
  void partnerSignIn();
  // The game's bindings: logged out → (null, serverErrorTitle); already bound → (null,
  // alreadyBoundText); else the outside sign-in and the server's bind operation.
  void bindFacebookForGame(BindCompletion completion);
  void bindVkForGame(BindCompletion completion);

  // ---- LoginScreenActions
  void openLink(const std::string& text) override;
  void guestLogin(Done done) override;
  void facebookLogin(Done done) override;
  void vkLogin(Done done) override;
  void partnerLogin() override { signInWithPartner(true); }
  // The saved account's session renewal; a refusal (by token and by password) leaves no
  // current account, any other failure keeps the chosen one.
  void savedAccountLogin(const std::string& name, Done done) override;
  void deleteSavedAccount(const std::string& name) override;
  // A refusal that comes a retry delay or more after the request may answer the
  // transport's repeat of an attempt the server carried out: the same name and password
  // then log in, and the registration's refusal is shown only when that fails too.
  void registerAccount(const std::string& name, const std::string& password, Done done) override;
  void passwordLogin(const std::string& name, const std::string& password, Done done) override;
  void sendVerificationCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                            DoneFlag done) override;
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                  Done done) override;
  void choosePhoneAccount(const PhoneAccountChoice& choice, const std::string& name) override;
  void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                     const std::string& newPassword, DoneName done) override;
  void changePassword(const std::string& oldPassword, const std::string& newPassword, DoneFlag done) override;
  void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                 DoneFlag done) override;

  // Alert A (title serverErrorTitle) and alert B (title tipAlertTitle) of an error.
  void showAlertA(const std::optional<platform::Error>& error) const;
  void showAlertB(const std::optional<platform::Error>& error) const;

 private:
  void tokenLoginOfCurrent();
  // The partner sign-in; one started from the login screens brings the first-login
  // screen back when it does not end in a login, one started by autoLogin ends the
  // attempt.
  void signInWithPartner(bool fromScreens);
  void returnFromPartner(bool fromScreens);
  // A saved account's session refused by token and by password: it is no longer current,
  // and the login screens open.
  void savedSessionRefused(const std::optional<platform::Error>& error);
  // An automatic login that could not finish: the status goes from 2 back to 0.
  void endLoginAttempt();
  void openLoginScreens();
  void autoGuestLogin();
  // The success and failure callbacks shared by the screen actions that end in a login:
  // completeLogin then done; alert A then done.
  void loginSucceeded(const platform::Json& answer, const Done& done);
  void loginFailed(const std::optional<platform::Error>& error, const Done& done);
  // The callbacks shared by the screen actions that answer a flag: done(true); alert B
  // then done(false).
  std::function<void(const platform::Json&)> flagSucceeded(DoneFlag done);
  std::function<void(const std::optional<platform::Error>&)> flagFailed(DoneFlag done);
  void bindForGame(bool facebook, BindCompletion completion);

  LoginHost& core_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
