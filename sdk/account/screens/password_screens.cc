/*
 * Three form screens that take passwords and hand them to the login actions. Each builds its
 * fields in buildForm, and its main button reads them back, checks their lengths and either
 * refuses with a message or goes on. From there the order is the same: fetch the actions, show the
 * loading indicator, start the action, and hide the indicator in the action's callback. The login
 * screen also leads on to the register and forgot-password screens.
 */
#include "sdk/account/screens/password_screens.h"

#include "platform/uikit/text_field.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
const ScreenUiTexts& texts() { return UiStyle::shared().texts(); }
const ScreenStringTable& strings() { return UiStyle::shared().strings(); }
}  // namespace

// The name is tested first, so when both are too short only the name's message is returned.
std::string namePasswordProblem(const std::string& name, const std::string& password) {
  auto longEnough = [](const std::string& text) {
    // Counts characters, not bytes: three ideographs count as 3, not 9. Nothing is trimmed, so
    // spaces count too.
    return static_cast<double>(characterCount(text)) >= UiStyle::shared().strings().minimumInputLength();
  };
  if (!longEnough(name)) return texts().nameTooShortMessage();
  if (!longEnough(password)) return texts().passwordTooShortMessage();
  return "";
}

// ---- PasswordLoginScreen

PasswordLoginScreen::PasswordLoginScreen() : LoginFormScreen(texts().passwordLoginTitle()) {}

void PasswordLoginScreen::buildForm() {
  name_ = addField("nameField", strings().accountIconName(), texts().accountNamePlaceholder());
  password_ = addField("passwordField", strings().passwordIconName(), texts().passwordPlaceholder(), true);
  addFilledButton("loginButton", texts().loginButtonTitle(), [this] { login(); });
  // Each tap makes a new screen, so nothing typed into an earlier one carries over.
  addOutlinedButton("registerButton", texts().registerButtonTitle(),
                    [this] { push(std::make_shared<RegisterScreen>()); });
  addOutlinedButton("forgotPasswordButton", texts().forgotPasswordButtonTitle(),
                    [this] { push(std::make_shared<ForgotPasswordScreen>()); });
}

void PasswordLoginScreen::login() {
  std::string problem = namePasswordProblem(name_->text(), password_->text());
  if (!problem.empty()) {
    refuse(problem);
    return;
  }
  auto core = actions();
  // Must come before showLoading: the indicator is hidden only in the action's callback, so
  // leaving after showing it would keep it up.
  if (!core) return;
  showLoading();
  core->passwordLogin(name_->text(), password_->text(), [] { hideLoading(); });
}

// ---- RegisterScreen

RegisterScreen::RegisterScreen() : LoginFormScreen(texts().registerTitle()) {}

void RegisterScreen::buildForm() {
  name_ = addField("nameField", strings().accountIconName(), texts().accountNamePlaceholder());
  password_ = addField("passwordField", strings().passwordIconName(), texts().passwordPlaceholder(), true);
  agreement_ = addAgreementRow();
  addFilledButton("registerButton", texts().registerButtonTitle(), [this] { registerAccount(); });
}

void RegisterScreen::registerAccount() {
  std::string problem = namePasswordProblem(name_->text(), password_->text());
  if (!problem.empty()) {
    refuse(problem);
    return;
  }
  auto core = actions();
  if (!core) return;
  showLoading();
  // The callback captures nothing of the screen, so it can still hide the indicator if the screen
  // has gone by then.
  core->registerAccount(name_->text(), password_->text(), [] { hideLoading(); });
}

// ---- ChangePasswordScreen

ChangePasswordScreen::ChangePasswordScreen() : LoginFormScreen(texts().changePasswordTitle()) {}

void ChangePasswordScreen::buildForm() {
  old_ = addField("oldPasswordField", strings().passwordIconName(), texts().oldPasswordPlaceholder(), true);
  new_ = addField("newPasswordField", strings().passwordIconName(), texts().newPasswordPlaceholder(), true);
  addFilledButton("confirmButton", texts().confirmButtonTitle(), [this] { confirm(); });
}

void ChangePasswordScreen::confirm() {
  // One message serves both fields and does not say which of the two is short.
  if (!isLongEnough(old_->text()) || !isLongEnough(new_->text())) {
    refuse(texts().passwordTooShortMessage());
    return;
  }
  auto core = actions();
  if (!core) return;
  showLoading();
  // Once changed the screen has done its job: it goes back (or closes) and says so.
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  core->changePassword(old_->text(), new_->text(), [self](bool changed) {
    hideLoading();
    // After a failed change only the indicator goes; the screen stays open with its fields as they
    // are, for another try.
    if (!changed) return;
    // The lock guards only the way back. If the screen has gone in the meantime, the message below
    // is still shown.
    if (auto screen = std::static_pointer_cast<SdkScreenController>(self.lock())) screen->backTapped();
    Toast::showCenter(texts().passwordChangedText());
  });
}

}  // namespace sdk
