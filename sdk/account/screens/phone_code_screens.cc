/*
 * Screens that prove a phone number with a code sent to it. PhoneCodeScreen builds the shared
 * form, sends the code and checks the input; the screens derived from it supply the code type,
 * their extra rows and checks, and the action that runs at the end. A confirm tap goes through the
 * shared checks, then checkExtra, then runAction. The loading indicator is shown by the base class
 * and hidden in the callback of each action, so a new runAction has to hide it as well.
 */
#include "sdk/account/screens/phone_code_screens.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/uikit/font.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/text_measurement.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/code_button.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/account/screens/phone_number_field.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
const ScreenUiTexts& texts() { return UiStyle::shared().texts(); }
const ScreenStringTable& strings() { return UiStyle::shared().strings(); }
constexpr double kMinimumCodeButtonWidth = 72;
constexpr double kGap = 8;

// The code field with the code button at its right end, measured with the screen's texts
// (which must outlive it).
class CodeRow : public platform::View {
 public:
  CodeRow(const ScreenUiTexts& texts, std::shared_ptr<platform::TextField> field, std::shared_ptr<CodeButton> button)
      : texts_(texts), field_(std::move(field)), button_(std::move(button)) {}
  static std::shared_ptr<CodeRow> make(const ScreenUiTexts& texts, std::shared_ptr<platform::TextField> field,
                                       std::shared_ptr<CodeButton> button) {
    // Passes copies, since both pointers are still needed for the addSubview calls. The
    // constructor only stores them, so a row created without make would lay out views that are not
    // its subviews.
    auto row = std::make_shared<CodeRow>(texts, field, button);
    row->addSubview(std::move(field));
    row->addSubview(std::move(button));
    return row;
  }
  void layoutSubviews() override {
    platform::View::layoutSubviews();
    auto b = bounds();
    // The button takes its width first and the field gets the rest: in a row of 300 with a button
    // of 100 the field is 192 wide and the button starts at 200. In a very narrow row the field
    // shrinks to 0.
    double buttonWidth = codeButtonWidth(b.size.width);
    double fieldWidth = std::max(0.0, b.size.width - buttonWidth - kGap);
    field_->setFrame({0, 0, fieldWidth, b.size.height});
    button_->setFrame({fieldWidth + kGap, 0, buttonWidth, b.size.height});
  }

  // Wide enough for the longer of the button's two titles (a translation may not fit the
  // default width), and the same width during the countdown; at most half the row.
  double codeButtonWidth(double rowWidth) const {
    // The button's own font size, so the measured widths match what it draws.
    auto font = platform::Font::system(CodeButton::kFontSize);
    double widest = std::max(
        platform::measureText(texts_.sendCodeTitle(), font).width,
        platform::measureText(texts_.resendCodeTitle() + "(" + std::to_string(CodeButton::kCountdownSeconds) + ")",
                              font).width);
    double fit = std::ceil(widest) + 2 * CodeButton::kSideInset;
    // The upper limit is itself kept at 72 or more, because std::clamp is undefined when its
    // limits cross: a row of 100 would otherwise give 50 as the upper limit against 72 as the
    // lower. In a row of 300 a fit of 180 is cut to 150.
    return std::clamp(fit, kMinimumCodeButtonWidth, std::max(kMinimumCodeButtonWidth, rowWidth / 2));
  }

 private:
  // A reference, not a copy: it is read again at each layout.
  const ScreenUiTexts& texts_;
  std::shared_ptr<platform::TextField> field_;
  std::shared_ptr<CodeButton> button_;
};

}  // namespace

PhoneCodeScreen::PhoneCodeScreen(std::string title, std::string codeType)
    : LoginFormScreen(std::move(title)), codeType_(std::move(codeType)) {}

std::string PhoneCodeScreen::confirmTitle() const { return texts().confirmButtonTitle(); }

// Relies on weak_from_this and on virtual calls into the derived screen, so it cannot run from the
// constructor. The extra rows are added between the code row and the confirm button, when phone_
// and code_ already exist.
void PhoneCodeScreen::buildForm() {
  UiStyle& style = UiStyle::shared();
  phone_ = PhoneNumberField::make(style);
  phone_->setHostController(weak_from_this());
  addRow(phone_);
  code_ = style.makeIconField(strings().codeIconName(), texts().codePlaceholder());
  code_->setAccessibilityIdentifier("codeField");
  code_->setKeyboardType(platform::KeyboardType::numberPad);
  codeButton_ = std::make_shared<CodeButton>(style, style.environment().mainLoop());
  codeButton_->setAccessibilityIdentifier("codeButton");
  // The button may outlive the screen (a view kept elsewhere): reach the screen weakly.
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  codeButton_->setTapHandler([self](CodeButton& button) {
    if (auto screen = std::static_pointer_cast<PhoneCodeScreen>(self.lock())) {
      screen->sendCode(button);
    } else {
      // With the screen gone no code will be sent, so there is nothing to count down for.
      button.stopCountdown();
    }
  });
  addRow(CodeRow::make(style.texts(), code_, codeButton_));
  buildExtraRows();
  addFilledButton("confirmButton", confirmTitle(), [this] { confirm(); });
}

// Each way out that sends no code stops the button's countdown: a blank phone, no actions, or a
// failed request. After a success the countdown is left running.
void PhoneCodeScreen::sendCode(CodeButton& button) {
  if (phone_->isBlank()) {
    button.stopCountdown();
    refuse(texts().phoneEmptyMessage());
    return;
  }
  auto core = actions();
  if (!core) {
    button.stopCountdown();
    return;
  }
  showLoading();
  // The reply may come after the screen and its button have gone. The indicator is hidden and the
  // success message shown in any case; only stopping the countdown needs the button.
  std::weak_ptr<CodeButton> weakButton = codeButton_;
  core->sendVerificationCode(codeType_, phone_->phoneNumber(), phone_->areaCode(), [weakButton](bool ok) {
    hideLoading();
    if (ok) {
      Toast::showCenter(texts().codeSentText());
    } else if (auto b = weakButton.lock()) {
      b->stopCountdown();
    }
  });
}

// The checks run in the order phone, code, extra fields, and the first one that fails ends the
// attempt, so the player sees one message at a time.
void PhoneCodeScreen::confirm() {
  if (phone_->isBlank()) {
    refuse(texts().phoneEmptyMessage());
    return;
  }
  if (isBlankText(code_->text())) {
    refuse(texts().codeEmptyMessage());
    return;
  }
  // The override shows its own message, so there is nothing to report here.
  if (!checkExtra()) return;
  auto core = actions();
  // Leaves before the indicator is shown, since without an action no callback would hide it.
  if (!core) return;
  showLoading();
  // A code pasted as " 1234 " is passed on as "1234". The blank check above uses the same
  // trimming, so the code handed over is not empty.
  runAction(*core, phone_->phoneNumber(), trimmedText(code_->text()), phone_->areaCode());
}

// ---- PhoneLoginScreen

PhoneLoginScreen::PhoneLoginScreen() : PhoneCodeScreen(texts().phoneLoginTitle(), strings().loginCodeType()) {}

std::string PhoneLoginScreen::confirmTitle() const { return texts().loginButtonTitle(); }

void PhoneLoginScreen::buildExtraRows() { agreement_ = addAgreementRow(); }

void PhoneLoginScreen::runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                                 const std::string& areaCode) {
  // Nothing of the screen is captured; what follows a login is left to the action.
  actions.phoneLogin(phone, code, areaCode, [] { hideLoading(); });
}

// ---- ForgotPasswordScreen

ForgotPasswordScreen::ForgotPasswordScreen()
    : PhoneCodeScreen(texts().forgotPasswordTitle(), strings().resetPasswordCodeType()) {}

void ForgotPasswordScreen::buildExtraRows() {
  // Made directly and not by the base form's helper, so the identifier and the row have to be
  // added by hand below.
  newPassword_ = UiStyle::shared().makeSecureField(strings().passwordIconName(), texts().newPasswordPlaceholder());
  newPassword_->setAccessibilityIdentifier("newPasswordField");
  addRow(newPassword_);
}

// Runs only after the phone and the code have passed, so a short password is reported last.
bool ForgotPasswordScreen::checkExtra() {
  if (isLongEnough(newPassword_->text())) return true;
  return refuse(texts().passwordTooShortMessage());
}

void ForgotPasswordScreen::runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                                     const std::string& areaCode) {
  // Back to the sign-in form once the password is reset.
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  // The new password goes out exactly as typed, while the code was trimmed by confirm.
  actions.resetPassword(phone, code, areaCode, newPassword_->text(), [self](const std::optional<std::string>& name) {
    hideLoading();
    auto screen = self.lock();
    // Without a name the screen stays open for another try. The screen may also have closed, or
    // have no navigation controller, by the time the answer arrives.
    if (name && screen && screen->navigationController()) screen->navigationController()->popViewController(true);
  });
}

// ---- BindPhoneScreen

BindPhoneScreen::BindPhoneScreen() : PhoneCodeScreen(texts().bindPhoneTitle(), strings().bindPhoneCodeType()) {}

// The first element of the params array decides. [true], [1] and ["yes"] force the binding;
// [false], [0], [""] and ["0"] do not. Any other non-empty string does, even "false", while an
// empty array, a null or missing params mean not forced.
bool BindPhoneScreen::isForced() const {
  const auto* list = paramsAs<platform::Json>();
  if (!list || !list->is_array() || list->empty()) return false;
  const platform::Json& flag = list->front();
  if (flag.is_boolean()) return flag.get<bool>();
  if (flag.is_number()) return flag.get<double>() != 0;
  if (flag.is_string()) return !flag.get<std::string>().empty() && flag.get<std::string>() != "0";
  return false;
}

SdkScreenController::CloseButtonRule BindPhoneScreen::closeButtonRule() const {
  // Worked out from the params at each call, so they have to be set before the rule is asked for.
  return isForced() ? CloseButtonRule::neverShown : CloseButtonRule::alwaysShown;
}

void BindPhoneScreen::runAction(LoginScreenActions& actions, const std::string& phone, const std::string& code,
                                const std::string& areaCode) {
  // Once bound the screen has done its job: it goes back (or closes) and says so.
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  actions.bindPhone(phone, code, areaCode, [self](bool bound) {
    hideLoading();
    // A failed binding leaves the screen and its input in place.
    if (!bound) return;
    // Only the way back needs the screen; the message below appears even when it has already gone.
    if (auto screen = std::static_pointer_cast<SdkScreenController>(self.lock())) screen->backTapped();
    Toast::showCenter(texts().phoneBoundText());
  });
}

}  // namespace sdk
