#pragma once
// Login screen actions that do nothing: for screens that only need a delegate to hand to
// the screens they push, where no action is meant to run (snapshots, the screen gallery).

#include <string>

#include "sdk/account/login_screen_actions.h"
#include "sdk/base/phone_account_choice.h"

namespace sdk::testing {

class QuietLoginActions final : public LoginScreenActions {
 public:
  void openLink(const std::string&) override {}
  void guestLogin(Done) override {}
  void facebookLogin(Done) override {}
  void vkLogin(Done) override {}
  void partnerLogin() override {}
  void savedAccountLogin(const std::string&, Done) override {}
  void deleteSavedAccount(const std::string&) override {}
  void registerAccount(const std::string&, const std::string&, Done) override {}
  void passwordLogin(const std::string&, const std::string&, Done) override {}
  void sendVerificationCode(const std::string&, const std::string&, const std::string&, DoneFlag) override {}
  void phoneLogin(const std::string&, const std::string&, const std::string&, Done) override {}
  void choosePhoneAccount(const PhoneAccountChoice&, const std::string&) override {}
  void resetPassword(const std::string&, const std::string&, const std::string&, const std::string&,
                     DoneName) override {}
  void changePassword(const std::string&, const std::string&, DoneFlag) override {}
  void bindPhone(const std::string&, const std::string&, const std::string&, DoneFlag) override {}
};

}  // namespace sdk::testing
