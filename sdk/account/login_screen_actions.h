#pragma once
// What the login screens ask of the core: one action per button. Each action runs its
// server operation and ends in a completed login or in an alert (A: title
// serverErrorTitle; B: title tipAlertTitle; message format(failureMessageFormat,
// description, code)), then calls the screen's `done` unless noted. The screens receive
// an object of this type as their delegate (ScreenDelegate) and cast it back.
// Main thread.

#include <functional>
#include <optional>
#include <string>

#include "sdk/ui/link_actions.h"

namespace sdk {

struct PhoneAccountChoice;

class LoginScreenActions : public LinkActions {
 public:
  using Done = std::function<void()>;
  using DoneFlag = std::function<void(bool ok)>;
  using DoneName = std::function<void(const std::optional<std::string>& userName)>;

  virtual void guestLogin(Done done) = 0;
  virtual void facebookLogin(Done done) = 0;
  virtual void vkLogin(Done done) = 0;
  virtual void partnerLogin() = 0;
  // Makes the saved account of that name current and logs it in by token; a failure
  // clears the current account again.
  virtual void savedAccountLogin(const std::string& name, Done done) = 0;
  // Removes a saved account; when none is left, the SDK screens close and the first
  // login screen opens.
  virtual void deleteSavedAccount(const std::string& name) = 0;
  // Passwords are typed text; only their MD5 leaves the device.
  virtual void registerAccount(const std::string& name, const std::string& password, Done done) = 0;
  virtual void passwordLogin(const std::string& name, const std::string& password, Done done) = 0;
  virtual void sendVerificationCode(const std::string& codeType, const std::string& phone,
                                    const std::string& areaCode, DoneFlag done) = 0;
  // An answer listing several accounts opens the account chooser instead of logging in.
  virtual void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                          Done done) = 0;
  virtual void choosePhoneAccount(const PhoneAccountChoice& choice, const std::string& name) = 0;
  // done(the account's name) on success, done(nullopt) on failure.
  virtual void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                             const std::string& newPassword, DoneName done) = 0;
  virtual void changePassword(const std::string& oldPassword, const std::string& newPassword, DoneFlag done) = 0;
  virtual void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                         DoneFlag done) = 0;
};

}  // namespace sdk
