#pragma once
// Where the request envelope reads the signed-in account from: its session token and
// user id go into every request while there is one. The account store provides it
// (installing its own source in the environment); the default source holds whatever
// account it was given, none at first.

#include <memory>

#include "sdk/base/account_record.h"

namespace platform {
class Environment;
}

namespace sdk {

class CurrentAccountSource {
 public:
  virtual ~CurrentAccountSource() = default;

  // The current account, or null when nobody is signed in. Main thread.
  virtual std::shared_ptr<const AccountRecord> currentAccount() = 0;

  // The default: a FixedCurrentAccountSource holding no account.
  static std::unique_ptr<CurrentAccountSource> create(platform::Environment& env);
  // The current environment's source (created on first use); the process ends with a
  // message when there is no environment.
  static CurrentAccountSource& shared();
};

// Answers the account it was last given.
class FixedCurrentAccountSource final : public CurrentAccountSource {
 public:
  std::shared_ptr<const AccountRecord> currentAccount() override { return account_; }
  void setAccount(std::shared_ptr<const AccountRecord> account) { account_ = std::move(account); }

 private:
  std::shared_ptr<const AccountRecord> account_;
};

}  // namespace sdk
