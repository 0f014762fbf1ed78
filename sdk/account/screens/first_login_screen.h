#pragma once
// Screen kind 0: one button per login way of the server configuration, in list order,
// and the agreement line. A tap on a login way while the agreement is not ticked shows
// the two-button agreement alert (its first button ticks the box); once ticked, the way's
// name is looked up in the string table's login-way operations and that operation runs
// (guest, Facebook, VK, partner, account login, phone login). Main thread.

#include <memory>
#include <string>
#include <vector>

#include "sdk/account/screens/login_form_screen.h"

namespace sdk {

class AgreementLabel;

class FirstLoginScreen : public LoginFormScreen {
 public:
  FirstLoginScreen();
  std::string_view className() const override { return "FirstLoginScreen"; }

  const std::shared_ptr<AgreementLabel>& agreementLabel() const { return agreement_; }
  // What a tap on the login way `name` does.
  void loginWayTapped(const std::string& name);

 protected:
  void buildForm() override;

 private:
  void runOperation(const std::string& operation);
  std::shared_ptr<AgreementLabel> agreement_;
};

}  // namespace sdk
