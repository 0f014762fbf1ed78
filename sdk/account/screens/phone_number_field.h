#pragma once
// A CountryCodeButton followed by a phone text field, in the style of the screen that
// makes it (the style must outlive it). Main thread.

#include <memory>
#include <string>

#include "platform/uikit/view.h"

namespace platform {
class TextField;
class ViewController;
}  // namespace platform

namespace sdk {

class CountryCodeButton;
class UiStyle;

class PhoneNumberField : public platform::View {
 public:
  // Builds the field with its subviews (a view gets subviews once a shared_ptr owns it).
  static std::shared_ptr<PhoneNumberField> make(UiStyle& style);
  explicit PhoneNumberField(UiStyle& style);
  std::string_view className() const override { return "PhoneNumberField"; }

  const std::shared_ptr<CountryCodeButton>& codeButton() const { return codeButton_; }
  const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
  void setHostController(std::weak_ptr<platform::ViewController> host);

  // "<prefix><dial code without spaces>" of the chosen entry ("" without one).
  std::string areaCode() const;
  // The area code followed by the typed number (trimmed); "" when the typed text is blank.
  std::string phoneNumber() const;
  // The typed number, trimmed.
  std::string typedNumber() const;
  bool isBlank() const;

  void layoutSubviews() override;

 private:
  UiStyle& style_;
  std::shared_ptr<CountryCodeButton> codeButton_;
  std::shared_ptr<platform::TextField> textField_;
};

}  // namespace sdk
