#pragma once
// The screens that send a verification code to a phone: PhoneLoginScreen,
// ForgotPasswordScreen and BindPhoneScreen (screen kind 2). Each has a PhoneNumberField,
// a code field and a CodeButton; the code button checks the phone only, the confirm
// button checks the phone, the code (and the new password) before its action.
// Main thread.

#include <string>

#include "sdk/account/screens/login_form_screen.h"

namespace sdk {

class CodeButton;
class PhoneNumberField;

class PhoneCodeScreen : public LoginFormScreen {
 public:
  PhoneCodeScreen(std::string title, std::string codeType);
  std::string_view className() const override { return "PhoneCodeScreen"; }

  const std::shared_ptr<PhoneNumberField>& phoneField() const { return phone_; }
  const std::shared_ptr<CodeButton>& codeButton() const { return codeButton_; }
  // The code button's handler: the phone check, then the send-code action.
  void sendCode(CodeButton& button);
  // Checks, then the screen's action.
  void confirm();

 protected:
  void buildForm() override;
  // Rows after the code row (the new password).
  virtual void buildExtraRows() {}
  // The extra checks; false after showing a message.
  virtual bool checkExtra() { return true; }
  virtual void runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                         const std::string& areaCode) = 0;
  virtual std::string confirmTitle() const;

 private:
  std::string codeType_;
  std::shared_ptr<PhoneNumberField> phone_;
  std::shared_ptr<platform::TextField> code_;
  std::shared_ptr<CodeButton> codeButton_;
};

class PhoneLoginScreen : public PhoneCodeScreen {
 public:
  PhoneLoginScreen();
  std::string_view className() const override { return "PhoneLoginScreen"; }
  const std::shared_ptr<AgreementLabel>& agreementLabel() const { return agreement_; }

 protected:
  // The agreement line, under the code row.
  void buildExtraRows() override;
  void runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                 const std::string& areaCode) override;
  std::string confirmTitle() const override;

 private:
  std::shared_ptr<AgreementLabel> agreement_;
};

class ForgotPasswordScreen : public PhoneCodeScreen {
 public:
  ForgotPasswordScreen();
  std::string_view className() const override { return "ForgotPasswordScreen"; }

 protected:
  void buildExtraRows() override;
  bool checkExtra() override;
  void runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                 const std::string& areaCode) override;

 private:
  std::shared_ptr<platform::TextField> newPassword_;
};

class BindPhoneScreen : public PhoneCodeScreen {
 public:
  BindPhoneScreen();
  std::string_view className() const override { return "BindPhoneScreen"; }
  // A binding the server forces (the params' first element set) keeps the player on the
  // screen; any other can be left with the close button.
  bool isForced() const;
  CloseButtonRule closeButtonRule() const override;

 protected:
  void runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                 const std::string& areaCode) override;
};

}  // namespace sdk
