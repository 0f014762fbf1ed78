/*
 * Joins a country code button and a phone text field into one input and combines them into one
 * number. The make function creates the object and then attaches both children, which the
 * constructor alone does not do. The area code is read from the button's selection at each call,
 * so a change of country shows in the next phoneNumber result.
 */
#include "sdk/account/screens/phone_number_field.h"

#include "platform/uikit/text_field.h"
#include "sdk/account/screens/country_code_button.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
constexpr double kCodeButtonWidth = 72;
constexpr double kGap = 6;
}  // namespace

PhoneNumberField::PhoneNumberField(UiStyle& style) : style_(style) {
  codeButton_ = std::make_shared<CountryCodeButton>(style_);
  textField_ = style_.makeIconField(style_.strings().phoneIconName(), style_.texts().phonePlaceholder());
  textField_->setKeyboardType(platform::KeyboardType::phonePad);
  textField_->setAccessibilityIdentifier("phoneField");
}

std::shared_ptr<PhoneNumberField> PhoneNumberField::make(UiStyle& style) {
  auto field = std::make_shared<PhoneNumberField>(style);
  field->addSubview(field->codeButton_);
  field->addSubview(field->textField_);
  return field;
}

void PhoneNumberField::setHostController(std::weak_ptr<platform::ViewController> host) {
  codeButton_->setHostController(std::move(host));
}

std::string PhoneNumberField::areaCode() const {
  const auto& selected = codeButton_->selected();
  // With no entry chosen the result is the prefix alone.
  return style_.strings().areaCodePrefix() + withoutSpaces(selected ? selected->dialCode : std::string());
}

std::string PhoneNumberField::typedNumber() const { return trimmedText(textField_->text()); }

bool PhoneNumberField::isBlank() const { return isBlankText(textField_->text()); }

std::string PhoneNumberField::phoneNumber() const {
  // Without this test an empty field would yield the bare area code, which a caller could take for
  // a number.
  if (isBlank()) return "";
  return areaCode() + typedNumber();
}

void PhoneNumberField::layoutSubviews() {
  platform::View::layoutSubviews();
  auto b = bounds();
  codeButton_->setFrame({0, 0, kCodeButtonWidth, b.size.height});
  // A width of 320 leaves 320 - 72 - 6 = 242 for the text; below 78 the clamp gives 0 instead of a
  // negative width.
  textField_->setFrame({kCodeButtonWidth + kGap, 0, std::max(0.0, b.size.width - kCodeButtonWidth - kGap), b.size.height});
}

}  // namespace sdk
