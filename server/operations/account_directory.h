#pragma once
// The emulator's accounts, their session tokens and the verification codes it sent, in
// the emulator's SQLite file (every statement with bound parameters). Passwords are kept
// only as the MD5 digests the SDK sends: the account's own password, and the digest of
// the password last issued with a phone or outside login (the SDK stores that one and
// sends it again when it logs in by name). Used under the emulator's lock.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace server {

class EmulatorState;
class OperationRegistry;

enum class OutsideProvider { facebook, vk, partner };

struct ServerAccount {
  std::string userId;
  std::string name;
  std::string passwordDigest;  // the account's own password
  std::string issuedDigest;    // the password issued at the last phone or outside login ("" none)
  std::string token;
  double tokenIssued = 0;  // seconds since 1970
  std::string phone;
  std::string areaCode;
  std::string kind;  // how it was created: guest, registered, phone, facebook, vk, partner
  std::string facebookId;
  std::string vkId;
  std::string partnerId;
  double created = 0;
  double lastLogin = 0;

  const std::string& outsideId(OutsideProvider provider) const;
  void setOutsideId(OutsideProvider provider, std::string id);
  // Either digest opens the account.
  bool passwordMatches(const std::string& digest) const;
  // For the admin interface: everything but the digests.
  platform::Json toAdminJson() const;
};

struct VerificationCode {
  std::string phone;
  std::string areaCode;
  std::string codeType;
  std::string code;
  double issued = 0;

  platform::Json toAdminJson() const;
};

class AccountDirectory {
 public:
  // The tables, created when the emulator starts and emptied by a reset.
  static void registerTables(OperationRegistry& registry);

  explicit AccountDirectory(EmulatorState& state);

  std::optional<ServerAccount> byId(const std::string& userId);
  // Names are compared without regard to ASCII case.
  std::optional<ServerAccount> byName(const std::string& name);
  std::optional<ServerAccount> byOutsideId(OutsideProvider provider, const std::string& id);
  // The accounts bound to a phone, oldest first.
  std::vector<ServerAccount> byPhone(const std::string& phone, const std::string& areaCode);
  std::vector<ServerAccount> all();

  // Stores a new account with a fresh user id and session token (also `created` and
  // `lastLogin`); nullopt, with the reason in `error`, when the name is taken or the
  // write failed.
  std::optional<ServerAccount> create(ServerAccount draft, std::string* error = nullptr);
  // Writes every field of an existing account; false when the write failed (a name or
  // outside id taken by another account included).
  bool save(const ServerAccount& account, std::string* error = nullptr);
  // A new session token (the old one goes stale) and the login time; saved.
  bool startSession(ServerAccount& account);
  // `prefix` followed by the first number that makes a free name.
  std::string freeName(const std::string& prefix);

  // The code sent to a phone, replacing an earlier one.
  bool storeCode(const VerificationCode& code);
  std::optional<VerificationCode> code(const std::string& phone, const std::string& areaCode);
  std::vector<VerificationCode> codes();
  void removeCode(const std::string& phone, const std::string& areaCode);

 private:
  EmulatorState& state_;
};

// The provider of an outside sign-in value (the string table's provider texts).
std::optional<OutsideProvider> outsideProviderNamed(const EmulatorState& state, const std::string& value);
const char* outsideProviderName(OutsideProvider provider);

}  // namespace server
