#pragma once
// The name-and-password screens and the password change: PasswordLoginScreen (login,
// register, forgot password), RegisterScreen and ChangePasswordScreen (screen kind 5).
// Each checks its input before calling its action. Main thread.

#include "sdk/account/screens/login_form_screen.h"

namespace sdk {

class PasswordLoginScreen : public LoginFormScreen {
 public:
  PasswordLoginScreen();
  std::string_view className() const override { return "PasswordLoginScreen"; }
  // Checks, then the password-login action.
  void login();
  const std::shared_ptr<platform::TextField>& nameField() const { return name_; }

 protected:
  void buildForm() override;

 private:
  std::shared_ptr<platform::TextField> name_, password_;
};

class RegisterScreen : public LoginFormScreen {
 public:
  RegisterScreen();
  std::string_view className() const override { return "RegisterScreen"; }
  void registerAccount();
  const std::shared_ptr<AgreementLabel>& agreementLabel() const { return agreement_; }

 protected:
  void buildForm() override;

 private:
  std::shared_ptr<platform::TextField> name_, password_;
  std::shared_ptr<AgreementLabel> agreement_;
};

class ChangePasswordScreen : public LoginFormScreen {
 public:
  ChangePasswordScreen();
  std::string_view className() const override { return "ChangePasswordScreen"; }
  // Opened on its own (from the account page): the close button is its only way out.
  CloseButtonRule closeButtonRule() const override { return CloseButtonRule::alwaysShown; }
  void confirm();

 protected:
  void buildForm() override;

 private:
  std::shared_ptr<platform::TextField> old_, new_;
};

// The name-and-password check of the login and register screens: the message to show, or
// "" when both are long enough.
std::string namePasswordProblem(const std::string& name, const std::string& password);

}  // namespace sdk
