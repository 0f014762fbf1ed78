#pragma once
// Screen kind 7, shown after a guest quick login: the guest account's name and the
// password the server issued, in two read-only fields for the player to note down, a
// button that saves the card as a picture in the photo library, and a close button.
//
// Params: a Json object with the account name under the string table's nameKey and the
// issued password under its passwordKey (a text; a number is shown as its digits). The
// password is shown here and nowhere else: the screen never logs it.
//
// Saving: the save button hides and the card is laid out again; without the photo-library
// usage key in the main bundle's Info dictionary, or when the library refuses or fails
// the write, the button comes back with an alert (no title, the save-failed text). A
// saved picture (the card's full width, its height less the bottom strip of buttons, at
// the device scale) closes the screen's container and shows the saved toast.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/uikit/image.h"
#include "platform/uikit/text_field.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

namespace sdk {

class GuestCredentialsScreen : public SdkScreenController, public platform::TextFieldDelegate {
 public:
  std::string_view className() const override { return "GuestCredentialsScreen"; }

  // What the params carry ("" for what they lack).
  const std::string& accountName() const { return name_; }
  const std::string& password() const { return password_; }

  const std::shared_ptr<platform::TextField>& nameField() const { return nameField_; }
  const std::shared_ptr<platform::TextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<platform::Button>& saveButton() const { return save_; }
  const std::shared_ptr<platform::Button>& dismissButton() const { return dismiss_; }

  // The save button's action.
  void save();
  // The close buttons' action: closes this screen's container.
  void closeTapped() override;

  // The picture save() writes: the card without its bottom strip, at the device scale;
  // null when the card leaves no height for it.
  platform::ImagePtr picture();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  // The fields are for reading only.
  bool textFieldShouldBeginEditing(platform::TextField&) override { return false; }

 private:
  void readParams();
  void saveFailed(const std::optional<platform::Error>& error);
  void saved();

  std::string name_, password_;
  std::shared_ptr<platform::Label> title_, hint_;
  std::shared_ptr<platform::TextField> nameField_, passwordField_;
  std::shared_ptr<platform::Button> save_, dismiss_;
};

}  // namespace sdk
