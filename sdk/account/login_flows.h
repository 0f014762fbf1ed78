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

  // The partner check, then a token login of the current account (falling back to a
  // fresh choice without it when the server refuses), then the login screens (kind 1
  // with saved accounts, else 0) when guest login is off, else a guest login.
  void autoLogin();
  // Closes the top SDK window and asks the partner platform for a sign-in; its (user id,
  // token) log in through the server.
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
  void partnerLogin() override { partnerSignIn(); }
  void savedAccountLogin(const std::string& name, Done done) override;
  void deleteSavedAccount(const std::string& name) override;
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
