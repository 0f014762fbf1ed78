/*
 * Turns the scenario's account settings into rules and decides by them whether a session token or
 * an outside-service token is good. checkSession and checkOutsideToken build the rules anew on
 * each call, so neither keeps a copy between requests. Outside tokens come from two places, the
 * scenario and the storage value that registerOutsideToken writes, and are merged for each check.
 */
#include "server/operations/account_rules.h"

#include "server/emulator/emulator_state.h"

namespace server {
namespace {

// The storage key shared by registerOutsideToken and checkOutsideToken. Tokens already registered
// sit under this text, so after changing it they would no longer be found.
constexpr const char* kRegisteredTokensKey = "outsideTokens";

}  // namespace

AccountRules AccountRules::of(const EmulatorState& state) {
  AccountRules rules;
  const platform::Json& section = state.scenario().section("accounts");
  if (!section.is_object()) return rules;
  auto number = [&](const char* name, double& out) {
    if (!section.contains(name)) return;
    const platform::Json& v = section[name];
    // Zero passes, and for tokenLifetimeSeconds it turns expiry off. A value of -5, or "60" in
    // quotes, is logged and the default stays.
    if (v.is_number() && v.get<double>() >= 0) out = v.get<double>();
    else state.log(std::string("scenario accounts.") + name + " ignored: it must be a number of seconds, 0 or more");
  };
  auto text = [&](const char* name, std::string& out) {
    if (!section.contains(name)) return;
    const platform::Json& v = section[name];
    if (v.is_string() && !v.get<std::string>().empty()) out = v.get<std::string>();
    else state.log(std::string("scenario accounts.") + name + " ignored: it must be a non-empty text");
  };
  number("tokenLifetimeSeconds", rules.tokenLifetimeSeconds);
  number("codeLifetimeSeconds", rules.codeLifetimeSeconds);
  text("guestNamePrefix", rules.guestNamePrefix);
  text("phoneNamePrefix", rules.phoneNamePrefix);
  text("outsideNamePrefix", rules.outsideNamePrefix);
  if (section.contains("staleToken")) {
    const platform::Json& v = section["staleToken"];
    if (v == "relogin") rules.reloginOnStaleToken = true;
    else if (v != "error") state.log("scenario accounts.staleToken ignored: it must be \"error\" or \"relogin\"");
  }
  if (section.contains("outsideTokens")) {
    // Only the outer dictionary is checked here; checkOutsideToken checks the entry of the
    // provider it needs and ignores one that is not a dictionary.
    if (section["outsideTokens"].is_object()) rules.outsideTokens = section["outsideTokens"];
    else state.log("scenario accounts.outsideTokens ignored: it must be a dictionary provider -> {user id: token}");
  }
  return rules;
}

Session checkSession(OperationContext& context) {
  EmulatorState& state = context.state;
  const sdk::NetStrings& t = state.table();
  Session session;
  std::optional<std::string> token = context.sessionToken();
  std::optional<std::string> userId = context.sessionUserId();
  // A request without a session gets the plain refusal even when the scenario asks for relogin;
  // that status is kept for tokens that were sent but no longer hold.
  if (!token || token->empty() || !userId || userId->empty()) {
    session.refusal = state.refusal("Missing session token: this operation needs a signed-in account (the envelope's \"" +
                                    t.dataKey() + "\" with \"" + t.tokenKey() + "\" and \"" + t.idKey() + "\")");
    return session;
  }
  const AccountRules rules = AccountRules::of(state);
  std::optional<ServerAccount> account = AccountDirectory(state).byId(*userId);
  std::string stale;
  // The order matters: the later branches read the account, so the missing one must be ruled out
  // first. Expiry is a strict comparison: with a lifetime of 60, a token 60 seconds old still
  // passes and one 61 seconds old is stale.
  if (!account) stale = "Stale session token: there is no account " + *userId;
  else if (account->token != *token) stale = "Stale session token: the account has logged in again since; log in again";
  else if (rules.tokenLifetimeSeconds > 0 && EmulatorState::now() - account->tokenIssued > rules.tokenLifetimeSeconds)
    stale = "Stale session token: the token has expired; log in again";
  if (!stale.empty()) {
    state.log(stale + (rules.reloginOnStaleToken ? " (answered with the relogin status)" : ""));
    session.refusal = rules.reloginOnStaleToken ? platform::Json{{t.statusKey(), t.reloginStatus()}} : state.refusal(stale);
    return session;
  }
  session.account = std::move(account);
  return session;
}

std::string checkOutsideToken(EmulatorState& state, OutsideProvider provider, const std::string& userId,
                              const std::string& token) {
  const std::string name = outsideProviderName(provider);
  platform::Json known = platform::Json::object();
  const AccountRules rules = AccountRules::of(state);
  if (rules.outsideTokens.contains(name) && rules.outsideTokens[name].is_object()) known = rules.outsideTokens[name];
  // Registered tokens are laid over the scenario's, so for a user id found in both the registered
  // one counts.
  if (std::optional<platform::Json> registered = state.storage().value(kRegisteredTokensKey))
    if (registered->is_object() && registered->contains(name) && (*registered)[name].is_object())
      for (auto it = (*registered)[name].begin(); it != (*registered)[name].end(); ++it) known[it.key()] = it.value();
  // One listed token is enough to make the provider strict: from then on a user id that is not
  // listed is refused as well.
  if (known.empty()) return {};
  auto it = known.find(userId);
  if (it == known.end() || !it->is_string() || it->get<std::string>() != token)
    return "Outside sign-in refused: the " + name + " token of user " + userId + " is not one the " + name +
           " service issued";
  return {};
}

bool registerOutsideToken(EmulatorState& state, OutsideProvider provider, const std::string& userId,
                          const std::string& token) {
  // The whole dictionary is read, changed and written back, which keeps the other providers'
  // tokens. A user has one token per provider, so registering again replaces the earlier one.
  platform::Json registered = state.storage().value(kRegisteredTokensKey).value_or(platform::Json::object());
  if (!registered.is_object()) registered = platform::Json::object();
  registered[outsideProviderName(provider)][userId] = token;
  return state.storage().setValue(kRegisteredTokensKey, registered);
}

}  // namespace server
