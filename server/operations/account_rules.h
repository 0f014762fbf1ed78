#pragma once
// What the scenario's "accounts" section sets for the account operations, and the
// session check every operation of a signed-in player makes. See server/README.md.

#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "server/operations/account_directory.h"

namespace server {

class EmulatorState;
struct OperationContext;

struct AccountRules {
  // Seconds a session token stays valid; 0: until the next login of the account.
  double tokenLifetimeSeconds = 0;
  // A stale or unknown token is answered with the relogin status instead of a refusal.
  bool reloginOnStaleToken = false;
  // Seconds a verification code stays valid.
  double codeLifetimeSeconds = 600;
  // Name prefixes of the accounts the emulator creates.
  std::string guestNamePrefix = "Guest";
  std::string phoneNamePrefix = "Phone";
  std::string outsideNamePrefix = "Player";
  // provider name ("facebook", "vk", "partner") -> {user id -> token}: the tokens the
  // stand-in services issued. A provider with none listed here or registered through the
  // admin interface accepts any non-blank token.
  platform::Json outsideTokens = platform::Json::object();

  // The rules of the scenario in force; values of the wrong kind are logged and left at
  // their defaults.
  static AccountRules of(const EmulatorState& state);
};

// The signed-in account of a request, or the answer that refuses it.
struct Session {
  std::optional<ServerAccount> account;
  platform::Json refusal;  // set when there is no account
};

// Checks the envelope's session (dataKey: tokenKey, idKey): missing members, an unknown
// account, a token that is not the account's current one or that is older than the
// token lifetime are refused with a message saying which.
Session checkSession(OperationContext& context);

// The outside-service token check of a sign-in or binding: "" when accepted, else why not.
std::string checkOutsideToken(EmulatorState& state, OutsideProvider provider, const std::string& userId,
                              const std::string& token);
// Registers a token a stand-in service issued (the admin interface).
bool registerOutsideToken(EmulatorState& state, OutsideProvider provider, const std::string& userId,
                          const std::string& token);

}  // namespace server
