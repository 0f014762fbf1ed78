/*
 * Answers the SDK's account requests and the admin endpoints that inspect or prepare accounts. An
 * SDK operation reads its fields, returns a refusal at the first thing wrong, and then works on a
 * copy of the account that it stores through AccountDirectory. The logins end in relogin or in the
 * creation of an account, and both build their answer with accountData and loginAnswer. Phone
 * operations share one check of the verification code, which only compares; each operation removes
 * the code itself once it has been used.
 */
#include "server/operations/account_operations.h"

#include "sdk/base/account_record.h"
#include "sdk/base/digest.h"
#include "sdk/base/server_action.h"
#include "sdk/base/value_utils.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/wire_mapping.h"
#include "server/operations/account_directory.h"
#include "server/operations/account_rules.h"
#include "server/operations/report_operations.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

using platform::Json;

constexpr std::size_t kIssuedPasswordLength = 12;
constexpr std::size_t kCodeDigits = 6;

// The account object of a login answer, under the members the SDK's account record reads.
// `issuedPassword`: the password the server hands out with this login (guest, phone and
// outside logins), sent in clear once; the emulator keeps only its digest.
Json accountData(const EmulatorState& state, const ServerAccount& a, const std::string& issuedPassword = {},
                 bool isNew = false) {
  // The names given to put are field names of the SDK's account record. The string table turns
  // each into the key used on the wire, so the answer follows the SDK's own description instead of
  // fixed key texts.
  const sdk::ModelClass& cls = sdk::AccountRecord::describe();
  Json data = Json::object();
  auto put = [&](const char* field, Json value) { WireMapping::setPath(data, state.texts().wireKey(cls, field), std::move(value)); };
  put("userId", a.userId);
  put("userName", a.name);
  put("token", a.token);
  // Despite the field's name, the value is the issued password itself, not a digest. It is left
  // out for logins that hand out none.
  if (!issuedPassword.empty()) put("passwordDigest", issuedPassword);
  if (!a.phone.empty()) put("phone", a.phone);
  put("isNewAccount", isNew);
  // The three bound flags are sent in every account object, while the phone and the outside ids
  // appear only when they are set.
  put("phoneBound", !a.phone.empty());
  put("facebookBound", !a.facebookId.empty());
  if (!a.facebookId.empty()) put("facebookUserId", a.facebookId);
  put("vkBound", !a.vkId.empty());
  if (!a.vkId.empty()) put("vkUserId", a.vkId);
  return data;
}

// A successful login answer: the account, and the scenario's login actions when it has
// any ("loginActions", ServerAction dictionaries).
Json loginAnswer(EmulatorState& state, Json data) {
  // The actions are put on the answer itself, beside the account data rather than inside it.
  Json answer = state.success(std::move(data));
  const Json& actions = state.scenario().section("loginActions");
  // A scenario section that is not an array adds no member at all; an empty array adds an empty
  // list.
  if (actions.is_array()) {
    Json wire = Json::array();
    for (std::size_t i = 0; i < actions.size(); ++i) {
      std::string error;
      // The label carries the index so that a scenario error names its entry: the third action is
      // reported as "loginActions[2]". One action that cannot be converted turns the whole answer
      // into a refusal.
      auto action = WireMapping::toWire(sdk::ServerAction::describe(), actions[i], state.texts(),
                                        "loginActions[" + std::to_string(i) + "]", &error);
      if (!action) return state.refusal("Scenario error: " + error);
      wire.push_back(std::move(*action));
    }
    answer[state.table().actionsKey()] = std::move(wire);
  }
  return answer;
}

// Puts the same reason in the log and in the answer, so that a failure seen by the client can be
// found in the log.
Json storageFailure(EmulatorState& state, const std::string& reason) {
  state.log("account storage failed: " + reason);
  return state.refusal("Internal error: " + reason);
}

// Logs an existing account in again with a fresh token and, for ways that hand out a
// password, a freshly issued one.
Json relogin(EmulatorState& state, ServerAccount account, bool issuePassword) {
  std::string issued;
  if (issuePassword) {
    issued = randomSecret(kIssuedPasswordLength);
    // Set before startSession, which saves the whole account, so the digest and the new token are
    // stored in one write. The account's own passwordDigest is left alone, so the player's own
    // password keeps working while the previously issued one stops.
    account.issuedDigest = sdk::md5Hex(issued);
  }
  // startSession puts the new token into this copy, so the answer has to be built after it.
  if (!AccountDirectory(state).startSession(account)) return storageFailure(state, "the session could not be stored");
  state.log("account " + account.name + " (" + account.userId + ") logged in");
  return loginAnswer(state, accountData(state, account, issued));
}

// A new account with a server-issued password.
Json createWithIssuedPassword(EmulatorState& state, ServerAccount draft) {
  const std::string issued = randomSecret(kIssuedPasswordLength);
  // Stored as the account's own password, not as the issued one. If A is handed out here and later
  // logins issue B and then C, A and C open the account and B no longer does.
  draft.passwordDigest = sdk::md5Hex(issued);
  std::string error;
  std::optional<ServerAccount> account = AccountDirectory(state).create(std::move(draft), &error);
  if (!account) return storageFailure(state, error);
  state.log(account->kind + " account " + account->name + " (" + account->userId + ") created");
  // Built from the account that create returned, since the draft had neither user id nor token.
  return loginAnswer(state, accountData(state, *account, issued, true));
}

// "" when `code` is the live code of the phone, else why not.
std::string checkCode(EmulatorState& state, const std::string& phone, const std::string& areaCode,
                      const std::string& code) {
  // Only looks at the code and never removes it, so that phoneLogin can ask for a choice and
  // accept the same code again.
  std::optional<VerificationCode> sent = AccountDirectory(state).code(phone, areaCode);
  if (!sent) return "No verification code was sent to this phone";
  // The lifetime is an exclusive limit: with 300 seconds, a code 299 seconds old passes and one of
  // exactly 300 has expired. Age is tested before the digits, so an old code is reported as
  // expired even when it is right.
  if (EmulatorState::now() - sent->issued >= AccountRules::of(state).codeLifetimeSeconds)
    return "The verification code has expired; ask for a new one";
  if (sent->code != code) return "Wrong verification code";
  return {};
}

// The area code is optional and may be empty; it is still part of the key under which the code and
// the accounts are looked up.
struct PhoneFields {
  std::string phone, areaCode, code;
};

// The phone members and the code check shared by phone login, reset and binding; the
// refusal when something is wrong.
std::optional<Json> readPhone(OperationContext& c, RequestFields& request, PhoneFields& out) {
  // The caller passes its own RequestFields, so the ok() test below also covers fields it read
  // earlier, such as the new password in resetPassword. An empty result means the phone has been
  // proved and `out` is filled.
  const sdk::NetStrings& t = c.state.table();
  out.phone = request.required(t.phoneKey());
  out.areaCode = request.optional(t.areaCodeKey());
  out.code = request.required(t.codeKey());
  if (!request.ok()) return request.refusal();
  // checkCode answers with a reason, so empty text is the good case.
  std::string wrong = checkCode(c.state, out.phone, out.areaCode, out.code);
  if (!wrong.empty()) return c.state.refusal(wrong);
  return std::nullopt;
}

// The provider's initial value has no meaning of its own; the fields are to be used only after
// readOutside has returned no refusal.
struct OutsideFields {
  OutsideProvider provider = OutsideProvider::facebook;
  std::string userId, token;
};

// The outside sign-in object: provider, the user id and token under its data object,
// checked against the tokens the stand-in services issued.
std::optional<Json> readOutside(OperationContext& c, OutsideFields& out) {
  const sdk::NetStrings& t = c.state.table();
  // The request is nested three deep: the body holds the sign-in object, which holds the data
  // object with the credentials. Each level is checked before the next is opened, because the next
  // one reads from what was found.
  RequestFields request(c.state, c.body);
  const Json& outside = request.object(t.outsideLoginKey());
  if (!request.ok()) return request.refusal();
  RequestFields fields(c.state, outside, "the outside sign-in object");
  const std::string provider = fields.required(t.providerKey());
  const Json& data = fields.object(t.dataKey());
  if (!fields.ok()) return fields.refusal();
  std::optional<OutsideProvider> known = outsideProviderNamed(c.state, provider);
  if (!known) return c.state.refusal("Malformed request: unknown outside sign-in provider \"" + provider + "\"");
  RequestFields credentials(c.state, data, "the outside sign-in credentials");
  out.provider = *known;
  out.userId = credentials.required(t.idKey());
  out.token = credentials.required(t.tokenKey());
  // These two values are read but take no part in the check below, which goes by provider, user id
  // and token.
  credentials.optional(t.authTokenKey());
  credentials.optional(t.nonceKey());
  if (!credentials.ok()) return credentials.refusal();
  // As with checkCode, empty text means accepted. The accepted pairs are those registered for the
  // provider, for instance through the admin endpoint below.
  std::string refused = checkOutsideToken(c.state, out.provider, out.userId, out.token);
  if (!refused.empty()) return c.state.refusal(refused);
  return std::nullopt;
}

// ---- operations

Json outsideLogin(OperationContext& c) {
  OutsideFields outside;
  // Nothing is looked up or created until the credentials have been accepted.
  if (std::optional<Json> refusal = readOutside(c, outside)) return *refusal;
  AccountDirectory accounts(c.state);
  // The outside id decides: the first sign-in of an id creates an account, and later ones find it
  // again and log in to it. Both ways hand out a password.
  if (std::optional<ServerAccount> known = accounts.byOutsideId(outside.provider, outside.userId))
    return relogin(c.state, *known, true);
  ServerAccount draft;
  draft.kind = outsideProviderName(outside.provider);
  draft.name = accounts.freeName(AccountRules::of(c.state).outsideNamePrefix);
  draft.setOutsideId(outside.provider, outside.userId);
  return createWithIssuedPassword(c.state, std::move(draft));
}

Json quickLogin(OperationContext& c) {
  // The presence of the sign-in object is what tells the two requests apart, and this is the way
  // into outsideLogin, which has no operation name of its own. Without that object, each call
  // creates another guest account.
  if (c.body.contains(c.state.table().outsideLoginKey())) return outsideLogin(c);
  ServerAccount draft;
  draft.kind = "guest";
  draft.name = AccountDirectory(c.state).freeName(AccountRules::of(c.state).guestNamePrefix);
  return createWithIssuedPassword(c.state, std::move(draft));
}

Json registerAccount(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  ServerAccount draft;
  draft.name = request.required(t.nameKey());
  draft.passwordDigest = request.digest(t.passwordKey());
  if (!request.ok()) return request.refusal();
  // Trimmed before the lookup and the insert, so " Bob " and "Bob" count as the same name.
  draft.name = std::string(sdk::trimWhitespaceAndNewlines(draft.name));
  draft.kind = "registered";
  AccountDirectory accounts(c.state);
  // create makes this check too, but its failure would be answered as an internal error; here the
  // player gets a plain refusal.
  if (accounts.byName(draft.name)) return c.state.refusal("The name \"" + draft.name + "\" is taken");
  std::string error;
  std::optional<ServerAccount> account = accounts.create(std::move(draft), &error);
  if (!account) return storageFailure(c.state, error);
  c.state.log("registered account " + account->name + " (" + account->userId + ") created");
  // No password goes back, since the player chose it; the account is only marked as new.
  return loginAnswer(c.state, accountData(c.state, *account, {}, true));
}

Json passwordLogin(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  const std::string name = request.required(t.nameKey());
  const std::string digest = request.digest(t.passwordKey());
  if (!request.ok()) return request.refusal();
  std::optional<ServerAccount> account = AccountDirectory(c.state).byName(name);
  // One message for both: the answer does not tell which names exist.
  if (!account || !account->passwordMatches(digest)) return c.state.refusal("Wrong account name or password");
  // No password is issued, so issuedDigest stays as it is and a password handed out earlier
  // remains good for the next login by name.
  return relogin(c.state, *account, false);
}

// The token that was just used is replaced by relogin, so the client must go on with the one in
// the answer. The session's refusal is meant to be read only when it has no account.
Json tokenLogin(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  return relogin(c.state, *session.account, false);
}

// The phone need not belong to an account, because a phone login with the code may create one.
Json sendCode(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  VerificationCode code;
  code.phone = request.required(t.phoneKey());
  code.areaCode = request.optional(t.areaCodeKey());
  code.codeType = request.optional(t.codeTypeKey());
  if (!request.ok()) return request.refusal();
  code.code = randomDigits(kCodeDigits);
  // checkCode measures the lifetime from this time, so sending again replaces the digits and also
  // restarts the clock.
  code.issued = EmulatorState::now();
  if (!AccountDirectory(c.state).storeCode(code)) return storageFailure(c.state, "the code could not be stored");
  // The code is not part of the answer. It can be read from this log line or from the admin
  // listing of codes.
  c.state.log("verification code " + code.code + " for +" + code.areaCode + " " + code.phone + " (" + code.codeType +
              ")");
  return c.state.success();
}

Json phoneLogin(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  const std::string name = request.optional(t.nameKey());
  PhoneFields phone;
  if (std::optional<Json> refusal = readPhone(c, request, phone)) return *refusal;
  AccountDirectory accounts(c.state);
  // The number of accounts bound to the phone decides what follows: none creates one, a single one
  // is logged in, and with several the request must name one or the answer lists them.
  std::vector<ServerAccount> bound = accounts.byPhone(phone.phone, phone.areaCode);

  // A name in the request is not used here; the new account gets a generated one. The code is
  // spent on this login.
  if (bound.empty()) {
    ServerAccount draft;
    draft.kind = "phone";
    draft.name = accounts.freeName(AccountRules::of(c.state).phoneNamePrefix);
    draft.phone = phone.phone;
    draft.areaCode = phone.areaCode;
    accounts.removeCode(phone.phone, phone.areaCode);
    return createWithIssuedPassword(c.state, std::move(draft));
  }
  // Points into `bound`, so that vector has to stay unchanged until relogin has taken its copy.
  const ServerAccount* chosen = nullptr;
  // The name is resolved by byName, so it follows the directory's rule on letter case, and the
  // user id is then sought among the bound accounts. An existing account that is not bound to this
  // phone is therefore refused. The refusal leaves the code stored, so another name can be tried.
  if (sdk::isNotBlank(name)) {
    std::optional<ServerAccount> named = accounts.byName(name);
    for (const ServerAccount& a : bound)
      if (named && named->userId == a.userId) chosen = &a;
    if (!chosen) return c.state.refusal("No account named \"" + name + "\" is bound to this phone");
  } else if (bound.size() == 1) {
    chosen = &bound.front();
  } else {
    // Several accounts: the player chooses one; the code stays valid for that login.
    const sdk::ModelClass& cls = sdk::AccountRecord::describe();
    // Each choice carries only the id and the name. No session is started and no token is given
    // out; the client calls again with the chosen name and the same code, and that call takes the
    // branch for a named account.
    Json choices = Json::array();
    for (const ServerAccount& a : bound) {
      Json entry = Json::object();
      WireMapping::setPath(entry, c.state.texts().wireKey(cls, "userId"), a.userId);
      WireMapping::setPath(entry, c.state.texts().wireKey(cls, "userName"), a.name);
      choices.push_back(std::move(entry));
    }
    Json data = Json::object();
    WireMapping::setPath(data, c.state.texts().wireKey(cls, "accountChoices"), std::move(choices));
    c.state.log("phone +" + phone.areaCode + " " + phone.phone + " is bound to " + std::to_string(bound.size()) +
                " accounts; the player chooses");
    return c.state.success(std::move(data));
  }
  // Removed only now that one account is settled, which is what keeps the code good through a
  // round of choosing.
  accounts.removeCode(phone.phone, phone.areaCode);
  return relogin(c.state, *chosen, true);
}

Json resetPassword(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  const std::string name = request.optional(t.nameKey());
  // Read before readPhone, whose ok() test then refuses a bad digest along with the phone fields,
  // before the code is looked at.
  const std::string digest = request.digest(t.newPasswordKey());
  PhoneFields phone;
  if (std::optional<Json> refusal = readPhone(c, request, phone)) return *refusal;
  AccountDirectory accounts(c.state);
  std::vector<ServerAccount> bound = accounts.byPhone(phone.phone, phone.areaCode);
  if (bound.empty()) return c.state.refusal("No account is bound to this phone");
  // The named account, else the one that logged in last.
  std::optional<ServerAccount> named = name.empty() ? std::nullopt : accounts.byName(name);
  // Without a name the latest login wins, and >= gives a tie to the later entry: for logins at
  // 100, 250 and 250 the target moves from the first to the second and ends on the third, the
  // newest of them. With a name, only the bound account of that name can become the target.
  const ServerAccount* target = nullptr;
  for (const ServerAccount& a : bound) {
    if (!name.empty() ? (named && named->userId == a.userId) : (!target || a.lastLogin >= target->lastLogin))
      target = &a;
  }
  if (!target) return c.state.refusal("No account named \"" + name + "\" is bound to this phone");
  ServerAccount account = *target;
  account.passwordDigest = digest;
  // Either digest opens an account, so a password issued earlier would go on working after the
  // reset if it were kept.
  account.issuedDigest.clear();
  std::string error;
  // The code is removed only after this write, so a failed one leaves it usable for another try.
  if (!accounts.save(account, &error)) return storageFailure(c.state, error);
  accounts.removeCode(phone.phone, phone.areaCode);
  c.state.log("password of " + account.name + " (" + account.userId + ") reset by phone");
  // The name and id tell the client which account was reset, as the request may not have named
  // one. No login takes place, and the session token stays what it was.
  return c.state.success(Json{{t.userNameKey(), account.name}, {t.idKey(), account.userId}});
}

Json changePassword(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  RequestFields request(c.state, c.body);
  const std::string oldDigest = request.digest(t.oldPasswordKey());
  const std::string newDigest = request.digest(t.newPasswordKey());
  if (!request.ok()) return request.refusal();
  ServerAccount account = *session.account;
  // The old password may be the account's own or the one last issued, so a player who was only
  // ever handed a password can still set one.
  if (!account.passwordMatches(oldDigest)) return c.state.refusal("The old password is wrong");
  account.passwordDigest = newDigest;
  // Both digests could have matched above, so the issued one is dropped too; otherwise it would
  // still open the account after the change.
  account.issuedDigest.clear();
  std::string error;
  if (!AccountDirectory(c.state).save(account, &error)) return storageFailure(c.state, error);
  c.state.log("password of " + account.name + " (" + account.userId + ") changed");
  return c.state.success();
}

Json bindPhone(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  RequestFields request(c.state, c.body);
  PhoneFields phone;
  if (std::optional<Json> refusal = readPhone(c, request, phone)) return *refusal;
  ServerAccount account = *session.account;
  // Replaces a phone bound earlier. Other accounts on the new phone keep their binding, since a
  // phone may be shared, and a later login by that phone then offers a choice.
  account.phone = phone.phone;
  account.areaCode = phone.areaCode;
  AccountDirectory accounts(c.state);
  std::string error;
  if (!accounts.save(account, &error)) return storageFailure(c.state, error);
  accounts.removeCode(phone.phone, phone.areaCode);
  c.state.log("phone +" + phone.areaCode + " " + phone.phone + " bound to " + account.name);
  // Sent with plain success rather than loginAnswer: this is no login, so the token is unchanged
  // and the scenario's login actions are not added.
  return c.state.success(accountData(c.state, account));
}

// A binding of the provider the operation is for.
Json bindOutside(OperationContext& c, OutsideProvider expected) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  OutsideFields outside;
  if (std::optional<Json> refusal = readOutside(c, outside)) return *refusal;
  // The provider named in the request must agree with the operation that was called; a vk sign-in
  // sent to the facebook operation is refused before any account is touched.
  if (outside.provider != expected)
    return c.state.refusal(std::string("Malformed request: this operation binds ") + outsideProviderName(expected) +
                           " accounts, not " + outsideProviderName(outside.provider));
  AccountDirectory accounts(c.state);
  std::optional<ServerAccount> other = accounts.byOutsideId(outside.provider, outside.userId);
  // Binding the same outside id to the same account again passes. An id held by another account is
  // refused here with a clear message, where the unique index would make the save fail as an
  // internal error.
  if (other && other->userId != session.account->userId)
    return c.state.refusal(std::string("This ") + outsideProviderName(outside.provider) +
                           " account is bound to another account");
  ServerAccount account = *session.account;
  // An account holds one id for each provider, so an earlier id of this provider is replaced.
  account.setOutsideId(outside.provider, outside.userId);
  std::string error;
  if (!accounts.save(account, &error)) return storageFailure(c.state, error);
  c.state.log(std::string(outsideProviderName(outside.provider)) + " user " + outside.userId + " bound to " + account.name);
  return c.state.success(accountData(c.state, account));
}

// ---- admin endpoints

AdminResponse listAccounts(const AdminRequest&, EmulatorState& state) {
  // Starts as an array so that an empty directory is listed as [] and not as null.
  Json list = Json::array();
  for (const ServerAccount& a : AccountDirectory(state).all()) list.push_back(a.toAdminJson());
  AdminResponse response;
  response.body = Json{{"accounts", std::move(list)}};
  return response;
}

// GET /admin/codes?phone=...&areaCode=...: the live code of that phone; without a phone
// every live code.
AdminResponse listCodes(const AdminRequest& request, EmulatorState& state) {
  AdminResponse response;
  AccountDirectory accounts(state);
  auto phone = request.query.find("phone");
  // The two forms answer differently: without a phone the codes come in a "codes" list, with a
  // phone the code object is the whole body. Neither looks at the age, so a code past its lifetime
  // is still shown; its "issued" time tells.
  if (phone == request.query.end()) {
    Json list = Json::array();
    for (const VerificationCode& code : accounts.codes()) list.push_back(code.toAdminJson());
    response.body = Json{{"codes", std::move(list)}};
    return response;
  }
  // A missing area code means the empty one, not any: it finds the code of a phone that was stored
  // without an area code.
  auto area = request.query.find("areaCode");
  std::optional<VerificationCode> code =
      accounts.code(phone->second, area == request.query.end() ? std::string() : area->second);
  if (!code) {
    response.status = 404;
    response.body = Json{{"error", "no code was sent to this phone"}};
    return response;
  }
  response.body = code->toAdminJson();
  return response;
}

// Also used below when an account or token cannot be stored, so status 400 does not always mean
// that the request was malformed.
AdminResponse badRequest(std::string message) {
  AdminResponse response;
  response.status = 400;
  response.body = Json{{"error", std::move(message)}};
  return response;
}

// POST /admin/accounts/expire-token {"userId": ...} or {"name": ...}: the account's
// token goes stale, as after a login elsewhere.
AdminResponse expireToken(const AdminRequest& request, EmulatorState& state) {
  const Json& body = request.body;
  AccountDirectory accounts(state);
  // When both members are given, a userId that is a text wins and the name is not looked at.
  std::optional<ServerAccount> account;
  if (body.is_object() && body.contains("userId") && body["userId"].is_string())
    account = accounts.byId(body["userId"].get<std::string>());
  else if (body.is_object() && body.contains("name") && body["name"].is_string())
    account = accounts.byName(body["name"].get<std::string>());
  else
    return badRequest(R"(expected {"userId": "<id>"} or {"name": "<account name>"})");
  if (!account) {
    AdminResponse response;
    response.status = 404;
    response.body = Json{{"error", "no such account"}};
    return response;
  }
  // Only the token changes; unlike startSession, this leaves the issue and login times alone. The
  // new token is not part of the answer, so the client's old one just stops matching.
  account->token = randomSecret(32);
  if (!accounts.save(*account)) return badRequest("the account could not be stored");
  state.log("session token of " + account->name + " made stale");
  AdminResponse response;
  response.body = Json{{"ok", true}, {"userId", account->userId}};
  return response;
}

// POST /admin/accounts {"name": ..., "password": ... | "passwordDigest": ..., "phone": ...,
// "areaCode": ...}: an account as a registration makes it, bound to a phone when one is
// given (several accounts may share a phone). A clear password is kept only as its digest.
AdminResponse addAccount(const AdminRequest& request, EmulatorState& state) {
  const Json& body = request.body;
  static const char* kUsage =
      R"(expected {"name": "<name>", "password": "<password>" or "passwordDigest": "<md5 hex>", )"
      R"("phone": "<phone>", "areaCode": "<area code>"} (phone and area code optional))";
  if (!body.is_object()) return badRequest(kUsage);
  // All types are checked up front, so the text helper below can convert without testing and reads
  // a missing member as "".
  for (const char* key : {"name", "password", "passwordDigest", "phone", "areaCode"})
    if (body.contains(key) && !body[key].is_string()) return badRequest(std::string(key) + " must be a text; " + kUsage);
  auto text = [&](const char* key) { return body.contains(key) ? body[key].get<std::string>() : std::string(); };
  ServerAccount draft;
  draft.name = std::string(sdk::trimWhitespaceAndNewlines(text("name")));
  // Tested after trimming, so a name made only of blanks is refused like a missing one.
  if (draft.name.empty()) return badRequest(kUsage);
  // The two are equal when both or neither are present, so this demands exactly one of them.
  if (body.contains("password") == body.contains("passwordDigest")) return badRequest(kUsage);
  draft.passwordDigest = body.contains("password") ? sdk::md5Hex(text("password")) : text("passwordDigest");
  // Matters for a digest given by the caller: the SDK sends lowercase MD5 text and passwordMatches
  // compares character by character, so other spellings could never match.
  if (!isDigest(draft.passwordDigest)) return badRequest("passwordDigest must be 32 lowercase hexadecimal digits");
  draft.phone = text("phone");
  draft.areaCode = text("areaCode");
  // An account is found by phone only when the phone is not empty, so an area code alone would
  // bind nothing.
  if (draft.phone.empty() && !draft.areaCode.empty()) return badRequest("an area code needs a phone");
  draft.kind = "registered";
  AccountDirectory accounts(state);
  // Tested apart from create so that a taken name can be answered with 409, while other failures
  // give 400.
  if (accounts.byName(draft.name)) {
    AdminResponse response;
    response.status = 409;
    response.body = Json{{"error", "the name \"" + draft.name + "\" is taken"}};
    return response;
  }
  std::string error;
  std::optional<ServerAccount> account = accounts.create(std::move(draft), &error);
  if (!account) return badRequest("the account could not be stored: " + error);
  state.log("registered account " + account->name + " (" + account->userId + ") created by the admin interface");
  AdminResponse response;
  response.body = Json{{"ok", true}, {"account", account->toAdminJson()}};
  return response;
}

// POST /admin/outside-tokens {"provider": "facebook", "userId": ..., "token": ...}.
AdminResponse addOutsideToken(const AdminRequest& request, EmulatorState& state) {
  const Json& body = request.body;
  // A missing member, one that is not a text and a body that is not an object all become "", so
  // the single test for empty values below covers them.
  auto text = [&](const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
  };
  std::optional<OutsideProvider> provider;
  // The accepted words are those of outsideProviderName, not the provider texts of the string
  // table that sign-in requests carry. With no match the provider stays empty and the usage text
  // is returned.
  for (OutsideProvider p : {OutsideProvider::facebook, OutsideProvider::vk, OutsideProvider::partner})
    if (text("provider") == outsideProviderName(p)) provider = p;
  if (!provider || text("userId").empty() || text("token").empty())
    return badRequest(R"(expected {"provider": "facebook" | "vk" | "partner", "userId": "<id>", "token": "<token>"})");
  // Stores the pair that readOutside later has checked, so a test has to call this before signing
  // in or binding with that token.
  if (!registerOutsideToken(state, *provider, text("userId"), text("token")))
    return badRequest("the token could not be stored");
  AdminResponse response;
  response.body = Json{{"ok", true}};
  return response;
}

}  // namespace

// Ties each operation name to its handler and adds the tables those handlers need. A handler that
// is not listed here cannot be called by name.
void registerAccountOperations(OperationRegistry& registry) {
  AccountDirectory::registerTables(registry);
  registry.add("quickLoginUrl", quickLogin);
  registry.add("registerUrl", registerAccount);
  registry.add("passwordLoginUrl", passwordLogin);
  registry.add("tokenLoginUrl", tokenLogin);
  registry.add("sendCodeUrl", sendCode);
  registry.add("phoneLoginUrl", phoneLogin);
  registry.add("resetPasswordUrl", resetPassword);
  registry.add("changePasswordUrl", changePassword);
  registry.add("bindPhoneUrl", bindPhone);
  // The lambdas fix the provider that bindOutside expects. There is none for the partner provider,
  // whose ids are set when an outside login creates the account.
  registry.add("facebookBindUrl", [](OperationContext& c) { return bindOutside(c, OutsideProvider::facebook); });
  registry.add("vkBindUrl", [](OperationContext& c) { return bindOutside(c, OutsideProvider::vk); });
  // The same path serves two methods: GET lists the accounts and POST adds one.
  registry.addAdminRoute("GET", "/admin/accounts", listAccounts);
  registry.addAdminRoute("POST", "/admin/accounts", addAccount);
  registry.addAdminRoute("GET", "/admin/codes", listCodes);
  registry.addAdminRoute("POST", "/admin/accounts/expire-token", expireToken);
  registry.addAdminRoute("POST", "/admin/outside-tokens", addOutsideToken);
}

}  // namespace server
