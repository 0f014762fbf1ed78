/*
 * Implements the server operations: start-up, logins and bindings, phone codes, passwords, orders,
 * reports and the channel configuration. An operation gathers its parameters, takes its URL from
 * the set that the start-up answer stored in SdkRuntimeState (an empty text before that), and
 * hands both to ApiClient::post(). Login answers go through answerAccount() and recordLogin() into
 * AccountStore, from which the envelope of later requests reads the token. Repeats are scheduled
 * through later(), whose pending task keeps the service alive. When the server demands a new
 * login, onReloginRequired() logs in with the stored digest and posts the refused request once
 * more.
 */
#include "sdk/net/api_service.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "sdk/net/account_store.h"
#include "sdk/net/app_identity.h"
#include "sdk/net/device_record.h"
#include "sdk/base/digest.h"
#include "sdk/base/extra_settings.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/text_values.h"
#include "sdk/base/url_set.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/log_pretty_printer.h"
#include "sdk/log/logger.h"
#include "sdk/net/alert_presenter.h"
#include "sdk/net/core_actions.h"
#include "sdk/net/http_transport.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/network_status.h"
#include "sdk/net/server_host_list.h"
#include "sdk/net/startup_backoff.h"

namespace sdk {
namespace {

using platform::Json;

// Returns a pointer into `object`, good only while that object lives unchanged. A value that is no
// object, an empty key and an absent member all give null, so callers can chain lookups without
// checking types.
const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object() || key.empty()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Treats a member of another type like an absent one, so a list or a null where an object belongs
// leads to the caller's "not there" path.
const Json* dictionaryMember(const Json& object, const std::string& key) {
  const Json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

// Does not convert: a number under `key` gives nullopt, while an empty text is returned as such.
std::optional<std::string> textMember(const Json& object, const std::string& key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The platform's integerValue of a member: numbers truncated, texts read leniently,
// anything else 0.
std::int64_t integerMember(const Json& object, const std::string& key) {
  // Example: 2.9 gives 2, -2.9 gives -2, true gives 1, and null, a list or an object gives 0.
  const Json* value = member(object, key);
  if (!value) return 0;
  // Booleans need their own branch, as the JSON type does not count them as numbers; without it
  // true would end as 0.
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    double d = value->get<double>();
    // Converting an infinity or NaN to an integer is undefined in C++, so those become 0.
    return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
  }
  if (value->is_string()) return textIntegerValue(value->get<std::string>());
  return 0;
}

// Gives Unix seconds as decimal text with the fraction cut off: 1767225600.9 becomes "1767225600".
std::string wholeSeconds(platform::Environment& env) {
  return std::to_string(static_cast<std::int64_t>(std::trunc(env.clock().wallTime())));
}

// Logs an absent error as a JSON null; absent here means that the answer was valid JSON but not an
// object.
std::string describeError(const std::optional<platform::Error>& error) {
  return error ? LogPrettyPrinter::describe(*error) : LogPrettyPrinter::describe(Json());
}

// The server-issued password of an answer's account, replaced by its digest. An account
// without one keeps no digest (a digest of nothing would be a credential that never
// worked).
void digestIssuedPassword(AccountRecord& account) {
  // Until this runs the field holds the password as the server sent it. Call it once per answer
  // and before the record is stored: a second call would hash the digest, and the result would no
  // longer match at the server.
  if (account.passwordDigest && !account.passwordDigest->empty())
    account.passwordDigest = md5Hex(*account.passwordDigest);
  else
    account.passwordDigest.reset();
}

using Text = std::optional<std::string>;

// What a provider sends to log in and to bind alike: the user id and token (empty texts
// for absent values).
Json idAndToken(const NetStrings& t, const Text& userId, const Text& token) {
  // Both members are written in any case, so an absent value reaches the server as "" and not as a
  // missing member.
  return Json{{t.idKey(), userId.value_or("")}, {t.tokenKey(), token.value_or("")}};
}

// Builds on idAndToken() and adds the two members that only this provider has. Login and binding
// both use it, so they send the same shape.
Json facebookCredentials(const NetStrings& t, const Text& userId, const Text& accessToken, const Text& authToken,
                         const Text& nonce) {
  Json credentials = idAndToken(t, userId, accessToken);
  credentials[t.authTokenKey()] = authToken.value_or("");
  credentials[t.nonceKey()] = nonce.value_or("");
  return credentials;
}

// Overwrites all four values together. An absent one stays absent in the record, although the
// request carried "" for it, and so clears what an earlier binding left there.
void markFacebookBound(AccountRecord& account, const Text& userId, const Text& accessToken, const Text& authToken,
                       const Text& nonce) {
  account.facebookBound = true;
  account.facebookUserId = userId;
  account.facebookAccessToken = accessToken;
  account.facebookAuthToken = authToken;
  account.facebookNonce = nonce;
}

// The counterpart for the provider that has just a user id and a token.
void markVkBound(AccountRecord& account, const Text& userId, const Text& accessToken) {
  account.vkBound = true;
  account.vkUserId = userId;
  account.vkAccessToken = accessToken;
}

// Applies `change` to the signed-in account, if there is one, and stores it again as the
// current account and in the saved list.
void updateCurrentAccount(const std::function<void(AccountRecord&)>& change) {
  if (AccountStore::Record current = AccountStore::currentAccount()) {
    change(*current);
    AccountStore::setCurrent(current);
    AccountStore::saveToList(current);
  }
}

// The answer handler of a binding: the signed-in account takes `change`, then `success`
// hears the answer.
ApiClient::Success bindingAnswer(std::function<void(AccountRecord&)> change, ApiClient::Success success) {
  // The account is updated and stored first, so `success` already finds the binding in
  // AccountStore. The update also happens when the caller gave no callback.
  return [change = std::move(change), success = std::move(success)](const Json& answer) {
    updateCurrentAccount(change);
    if (success) success(answer);
  };
}

}  // namespace

// ---- LoginUrlTable

std::unique_ptr<LoginUrlTable> LoginUrlTable::create(platform::Environment& env) {
  return std::make_unique<LoginUrlTable>(env);
}

// Fills the table on the first call that finds a URL set. Before that it returns "" and leaves the
// table unset, so a later call tries again; once filled, the table answers without looking at the
// URL set. An unknown kind gives "", the same as a URL the server did not name.
std::string LoginUrlTable::urlForKind(int kind) {
  if (!table_) {
    const std::shared_ptr<UrlSet>& urls = env_.shared<SdkRuntimeState>().urlSet();
    if (!urls) return {};
    table_.emplace();
    (*table_)[kQuickLogin] = urls->quickLoginUrl.value_or("");
    (*table_)[kRegister] = urls->registerUrl.value_or("");
    (*table_)[kPasswordLogin] = urls->passwordLoginUrl.value_or("");
    (*table_)[kPhoneLogin] = urls->phoneLoginUrl.value_or("");
    (*table_)[kTokenLogin] = urls->tokenLoginUrl.value_or("");
  }
  auto it = table_->find(kind);
  return it == table_->end() ? std::string() : it->second;
}

// ---- ApiService

std::shared_ptr<ApiService> ApiService::create() {
  // Works only while a current environment exists. Without one there is no store, loop or
  // transport to use, so the process stops here with a message.
  platform::Environment* env = platform::Environment::current();
  if (!env) {
    std::fprintf(stderr, "ApiService::create() called without an environment\n");
    std::abort();
  }
  return std::make_shared<ApiService>(*env);
}

// The account store goes first: the envelope then reads the signed-in account from it.
ApiService::ApiService(platform::Environment& env) : ApiClient((AccountStore::attach(env), env)) {}

// The cast holds because the object is an ApiService itself. The service must already be owned by
// a shared_ptr, otherwise shared_from_this() throws; do not call this from the constructor.
std::shared_ptr<ApiService> ApiService::self() { return std::static_pointer_cast<ApiService>(shared_from_this()); }

// Returns the app identity as an object in every case. Callers add members with params[key], which
// on a JSON value that is neither an object nor null would throw.
Json ApiService::baseParameters() const {
  Json d = toDictionary(*state().appIdentity());
  return d.is_object() ? d : Json::object();
}

// Takes the field as a member pointer, e.g. &UrlSet::orderUrl. A missing URL set and an unset
// field look the same to the caller: "".
std::string ApiService::url(std::optional<std::string> UrlSet::*field) const {
  const std::shared_ptr<UrlSet>& urls = state().urlSet();
  return urls ? ((*urls).*field).value_or("") : std::string();
}

// Login URLs come from the table shared through the environment, the other operations' URLs from
// url().
std::string ApiService::urlForKind(int kind) { return environment().shared<LoginUrlTable>().urlForKind(kind); }

// Wraps a provider's credentials as {provider, data}. The same wrapper serves logins and bindings;
// callers put it under outsideLoginKey.
Json ApiService::outsideLogin(const std::string& provider, Json credentials) const {
  const NetStrings& t = state().strings().view<NetStrings>();
  return Json{{t.providerKey(), provider}, {t.dataKey(), std::move(credentials)}};
}

// Builds the account from the answer's data member. Null means that the answer is unusable: no
// data object, or an account with an id but no token (or the reverse) and no list of choices.
// Callers turn null into incompleteAnswerError(), although the server's status said success.
std::shared_ptr<AccountRecord> ApiService::answerAccount(const NetStrings& texts, const Json& answer) {
  const Json* data = dictionaryMember(answer, texts.dataKey());
  std::shared_ptr<AccountRecord> account = data ? fromDictionary<AccountRecord>(*data) : nullptr;
  // Without its id and token the account could not be used again (and a renewal would
  // erase the stored token); only a list of accounts to choose among comes without them.
  const bool choices = account && account->accountChoices && !account->accountChoices->empty();
  if (account && !choices && (isBlank(account->userId) || isBlank(account->token))) return nullptr;
  return account;
}

// The local error for an answer that reports success but lacks the account. Its domain is the
// network one, not the server's refusal domain.
platform::Error ApiService::incompleteAnswerError() const {
  const NetStrings& t = state().strings().view<NetStrings>();
  return platform::Error::make(t.networkErrorDomain(), t.answerIncompleteCode(), t.answerIncompleteDescription());
}

// With a delay of zero or less the task runs before this returns; otherwise the main loop owns it
// until it is due. A task that holds the last reference to a service thus keeps that service alive
// exactly as long as it is pending.
void ApiService::later(double seconds, std::function<void()> task) {
  if (seconds <= 0) {
    task();
    return;
  }
  environment().mainLoop().after(seconds, std::move(task));
}

// True when asking again would not help: the server refused the request, or it answered with valid
// JSON that is no object (no error given). Once this has returned false, `error` has a value and
// may be dereferenced.
bool ApiService::endsRepeating(const std::optional<platform::Error>& error) const {
  return !error || error->code == state().strings().serverErrorCode();
}

// The transport already waited between its retries of a transport failure; an answer
// that could not be decoded or parsed came back at once, so the next attempt waits.
double ApiService::repeatDelay(const platform::Error& error) const {
  // Gives the transport's retry delay for an answer that could not be decoded or parsed, and 0 for
  // the rest. A 503, for instance, has already been through the transport's own waits, so the next
  // attempt may start at once.
  const NetStrings& t = state().strings().view<NetStrings>();
  bool notRetried = error.domain == t.jsonErrorDomain() ||
                    (error.domain == t.networkErrorDomain() && error.code == HttpTransport::kDecodeFailedCode);
  return notRetried ? HttpTransport::kRetryDelaySeconds : 0.0;
}

// Stamps the login time, settles the login type and stores the account as the current one and in
// the saved list. Set userName and the digest beforehand: the name is used for the lookup below,
// and later changes would miss this save.
void ApiService::recordLogin(const std::shared_ptr<AccountRecord>& account) {
  if (!account) return;
  account->lastLoginTime = wholeSeconds(environment());
  // A saved account of the same name keeps its login type. Example: a record saved as `registered`
  // stays so after a login by password, although postLogin's update has just set `password`.
  if (account->userName)
    if (AccountStore::Record saved = AccountStore::accountNamed(*account->userName))
      if (saved->loginType) account->loginType = saved->loginType;
  AccountStore::setCurrent(account);
  AccountStore::saveToList(account);
}

// The common path of the logins whose answer is one account. Its order is fixed: check the
// account, let `update` fill in what the answer lacks, store it, call `success`, then `after`.
// `update` has to be set, while the three other callbacks may be empty.
void ApiService::postLogin(const std::string& target, Json params,
                           std::function<void(AccountRecord&, const Json&)> update, Success success,
                           Failure failure, std::function<void(const AccountRecord&, const Json&)> after) {
  // Held by the answer handler, so the service outlives the caller's own reference until the
  // answer has been handled.
  std::shared_ptr<ApiService> me = self();
  post(
      target, std::move(params),
      [me, update = std::move(update), success, failure, after = std::move(after)](const Json& answer) {
        std::shared_ptr<AccountRecord> account = answerAccount(me->state().strings().view<NetStrings>(), answer);
        if (!account) {
          // Nothing has been stored at this point, so the account signed in before stays current.
          if (failure) failure(me->incompleteAnswerError());
          return;
        }
        // Runs before recordLogin() because that reads the name and saves the record; a login type
        // or digest set afterwards would not be saved.
        update(*account, answer);
        me->recordLogin(account);
        if (success) success(answer);
        if (after) after(*account, answer);
      },
      failure);
}

// ---- start-up

void ApiService::initialize(Success success, Failure failure) {
  // Sends the identity and device details to the current start-up host, stores what the answer
  // brings in SdkRuntimeState and, on a failure worth repeating, moves on to the next host with a
  // fresh service.
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  // Indexing creates the member when it is missing. The reference points into `params`, so the
  // group is completed here, before `params` is moved into post().
  Json& group = params[t.deviceGroupKey()];
  if (!group.is_object()) group = Json::object();
  group[t.deviceDetailsKey()] = toDictionary(*state().deviceRecord());

  ServerHostList& hosts = environment().shared<ServerHostList>();
  // Taken by value, since the host list may have advanced by the time a callback runs; the log
  // lines then still name the host that this attempt used.
  const std::string initUrl = hosts.initUrl();
  std::shared_ptr<ApiService> me = self();
  post(
      initUrl, std::move(params),
      [me, initUrl, success](const Json& answer) {
        SdkRuntimeState& s = me->state();
        const NetStrings& texts = s.strings().view<NetStrings>();
        // Each part is applied only if the answer has it as an object, so a partial answer leaves
        // the other settings as they were. The URL set comes first among them, and with it the
        // URLs of the other operations become available.
        if (const Json* urls = dictionaryMember(answer, texts.urlSetKey())) s.setUrlSet(fromDictionary<UrlSet>(*urls));
        if (const Json* group = dictionaryMember(answer, texts.appCode()))
          if (std::optional<std::string> key = textMember(*group, texts.keyValueKey()); isNotBlank(key))
            s.setSignKey(key);
        // The device id is handed on even when it is missing: a device group without a text id
        // passes nullopt to storeDeviceId().
        if (const Json* device = dictionaryMember(answer, texts.deviceGroupKey()))
          s.appIdentity()->storeDeviceId(textMember(*device, texts.idKey()));
        if (const Json* config = dictionaryMember(answer, texts.switchesKey()))
          s.setServerConfig(fromDictionary<ServerConfig>(*config));
        if (const Json* extra = dictionaryMember(answer, texts.extraConfigKey()))
          s.setExtraSettings(fromDictionary<ExtraSettings>(*extra));
        if (const Json* services = dictionaryMember(answer, texts.channelSettingsKey()))
          s.setServiceSettings(fromDictionary<ServiceSettings>(*services));
        SDK_LOG(kLogLevelInfo, me.get(), initSucceededLogFormat, initUrl);
        // A successful start-up ends the series of failures, so the delays begin afresh if
        // start-up is ever run again.
        me->environment().shared<StartupBackoff>().reset();
        if (success) success(answer);
        // The host index is saved only here, after a host has answered; advancing through failing
        // hosts does not save it.
        me->environment().shared<ServerHostList>().saveIndex();
      },
      [me, initUrl, success, failure](const std::optional<platform::Error>& error) {
        platform::Environment& env = me->environment();
        // Two cases end the series and reach the caller: a definite answer from the server, and a
        // device without network, where changing hosts would not help. In other cases the caller
        // hears nothing yet and the repeat takes over both callbacks.
        if (me->endsRepeating(error) || !env.shared<NetworkStatus>().available()) {
          if (failure) failure(error);
          return;
        }
        ServerHostList& list = env.shared<ServerHostList>();
        // Advances before the next attempt is made, because initialize() asks the list for its URL
        // as soon as it runs.
        list.advance();
        StartupBackoff& backoff = env.shared<StartupBackoff>();
        const double delay = backoff.nextDelay();
        const bool logged = backoff.logsThisRepeat();
        if (logged)
          SDK_LOG(kLogLevelWarning, me.get(), hostSwitchLogFormat, initUrl, list.initUrl(), describeError(error));
        // A fresh service, as every start-up attempt is an operation of its own; a repeat
        // that is not logged does not log its request either.
        std::shared_ptr<ApiService> next = std::make_shared<ApiService>(env);
        // Copied by hand: a fresh service starts with the default limit of 6 and would lose the
        // caller's setting at the first repeat.
        next->setRetryLimit(me->retryLimit());
        next->setLogsExchanges(logged);
        // The next attempt is owned by its pending task alone (see later()).
        me->later(delay, [next, success, failure] { next->initialize(success, failure); });
      });
}

// ---- accounts

void ApiService::registerAccount(const std::string& name, const std::string& password, Success success,
                                 Failure failure) {
  // `password` is sent and stored as given, without hashing. It ends up in passwordDigest, which
  // later goes to loginWithPassword(), so pass it in the form the server compares.
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.nameKey()] = name;
  params[t.passwordKey()] = password;
  postLogin(
      urlForKind(LoginUrlTable::kRegister), std::move(params),
      [name, password](AccountRecord& account, const Json&) {
        account.setLoginType(LoginType::registered);
        // The name the player registered with is stored, whatever name the answer may carry.
        account.userName = name;
        account.passwordDigest = password;
      },
      std::move(success), std::move(failure));
}

void ApiService::loginWithPassword(const std::string& name, const std::string& password, Success success,
                                   Failure failure) {
  // `password` is the digest, not the plain text: renewSession() and onReloginRequired() pass the
  // stored passwordDigest here, and it is stored again unchanged. The user name is left as the
  // answer gives it.
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.nameKey()] = name;
  params[t.passwordKey()] = password;
  postLogin(
      urlForKind(LoginUrlTable::kPasswordLogin), std::move(params),
      [password](AccountRecord& account, const Json&) {
        account.setLoginType(LoginType::password);
        account.passwordDigest = password;
      },
      std::move(success), std::move(failure));
}

// Uses a saved guest account again if there is one and has the server create one only otherwise,
// so repeated guest logins do not pile up accounts.
void ApiService::guestLogin(Success success, Failure failure) {
  if (AccountStore::Record guest = AccountStore::accountOfType(LoginType::guest)) {
    // Has to precede the renewal: the envelope takes token and id from the current account, so
    // without this the request would go out for another account or for none.
    AccountStore::setCurrent(guest);
    renewSession(std::move(success), std::move(failure));
    return;
  }
  std::shared_ptr<ApiService> me = self();
  postLogin(
      urlForKind(LoginUrlTable::kQuickLogin), baseParameters(),
      [](AccountRecord& account, const Json&) {
        account.setLoginType(LoginType::guest);
        // The answer carries the password in plain text. It is hashed here, before recordLogin()
        // writes the account to the store.
        digestIssuedPassword(account);
      },
      std::move(success), std::move(failure),
      [me](const AccountRecord& account, const Json& answer) {
        SdkRuntimeState& s = me->state();
        // With automatic guest login switched on, the credentials screen is skipped; an absent
        // switch counts as off.
        if (s.serverConfig()->autoGuestLogin.value_or(false)) return;
        const NetStrings& t = s.strings().view<NetStrings>();
        // Read from the raw answer, because the account holds only the digest by now and the
        // player needs the text that can be typed in. It stays null if the server issued none.
        Json issued;  // as the server sent it, before hashing
        if (const Json* data = dictionaryMember(answer, t.dataKey()))
          if (const Json* password = member(*data, t.passwordKey())) issued = *password;
        Json credentials{{t.nameKey(), account.userName ? Json(*account.userName) : Json()},
                         {t.passwordKey(), std::move(issued)}};
        me->environment().shared<CoreActions>().openLoginAreaScreen(CoreActions::kGuestCredentialsScreen,
                                                                    credentials);
      });
}

// Adds no parameters of its own: the token travels in the envelope, taken from the current
// account. An answer may thus renew that account's token or bring a different account, and the
// handler tells the two apart.
void ApiService::tokenLogin(Success success, Failure failure) {
  std::shared_ptr<ApiService> me = self();
  post(
      urlForKind(LoginUrlTable::kTokenLogin), baseParameters(),
      [me, success, failure](const Json& answer) {
        std::shared_ptr<AccountRecord> renewed = answerAccount(me->state().strings().view<NetStrings>(), answer);
        if (!renewed) {
          if (failure) failure(me->incompleteAnswerError());
          return;
        }
        // Read when the answer arrives, not when the request was sent, since the player may have
        // logged out or switched in between. Example: current "u-1" and answer "u-1" match, "u-1"
        // and "u-2" do not, and a missing id on either side counts as a match.
        std::shared_ptr<AccountRecord> current = AccountStore::currentAccount();
        const bool sameAccount =
            current && (!renewed->userId || !current->userId || *renewed->userId == *current->userId);
        if (sameAccount) {
          // Takes over the token alone. The other members of the stored record stay, among them
          // the digest that a later password login needs.
          current->token = renewed->token;
          me->recordLogin(current);
        } else if (success || failure) {
          // A login the caller waits for: the answer's account.
          me->recordLogin(renewed);
        }
        // Else a renewal in the background whose account was logged out or switched
        // while it ran: nothing is brought back and no other account gets its token.
        if (success) success(answer);
      },
      failure);
}

// Tries the token first and falls back to name and digest if the server refuses it. The handler
// passed to tokenLogin() is never empty, so there an answer with a different account counts as a
// login that the caller waits for, even if both callbacks given here are empty.
void ApiService::renewSession(Success success, Failure failure) {
  std::shared_ptr<ApiService> me = self();
  tokenLogin(success, [me, success, failure](const std::optional<platform::Error>& error) {
    AccountStore::Record current = AccountStore::currentAccount();
    // Only a refusal says that the token is no good. After a transport failure a password login
    // would meet the same trouble, so the error goes to the caller.
    const bool refused = error && error->code == me->state().strings().serverErrorCode();
    // The fallback needs both a name and a digest. A guest whose answer brought no password, for
    // example, has no digest, and its refusal is passed on.
    if (!refused || !current || isBlank(current->userName) || isBlank(current->passwordDigest)) {
      if (failure) failure(error);
      return;
    }
    SDK_LOG(kLogLevelWarning, me.get(), sessionRenewalLogFormat);
    std::make_shared<ApiService>(me->environment())
        ->loginWithPassword(*current->userName, *current->passwordDigest, success, failure);
  });
}

// Providers share the quick-login URL with guests; the outsideLoginKey member is what sets these
// requests apart. The answer is an ordinary account, so postLogin() does the rest.
void ApiService::postOutsideLogin(const std::string& provider, Json credentials, LoginType type,
                                  std::function<void(AccountRecord&)> mark, Success success, Failure failure) {
  Json params = baseParameters();
  params[state().strings().view<NetStrings>().outsideLoginKey()] = outsideLogin(provider, std::move(credentials));
  postLogin(
      urlForKind(LoginUrlTable::kQuickLogin), std::move(params),
      [type, mark = std::move(mark)](AccountRecord& account, const Json&) {
        // `mark` may be empty: partnerLogin() has nothing to note on the account.
        if (mark) mark(account);
        account.setLoginType(type);
        // Such an account may come with an issued password as well, and it is hashed before it is
        // stored, as for a guest.
        digestIssuedPassword(account);
      },
      std::move(success), std::move(failure));
}

// Binds to the account already signed in: the envelope names it, and the answer changes only its
// binding fields. Unlike in postOutsideLogin(), `mark` has to be set, because it is called without
// a check once an account is signed in.
void ApiService::postOutsideBind(const std::string& target, const std::string& provider, Json credentials,
                                 std::function<void(AccountRecord&)> mark, Success success, Failure failure) {
  Json params = baseParameters();
  params[state().strings().view<NetStrings>().outsideLoginKey()] = outsideLogin(provider, std::move(credentials));
  post(target, std::move(params), bindingAnswer(std::move(mark), std::move(success)), std::move(failure));
}

// The values are used twice, in the request and, once the answer is in, on the account. The lambda
// copies them, since the caller's references may be gone by then.
void ApiService::facebookLogin(const Text& userId, const Text& accessToken, const Text& authToken, const Text& nonce,
                               Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  postOutsideLogin(
      t.facebookProvider(), facebookCredentials(t, userId, accessToken, authToken, nonce), LoginType::facebook,
      [userId, accessToken, authToken, nonce](AccountRecord& account) {
        markFacebookBound(account, userId, accessToken, authToken, nonce);
      },
      std::move(success), std::move(failure));
}

// Sends the same credentials as facebookLogin(), but to the binding URL; the answer does not
// replace the signed-in account.
void ApiService::bindFacebook(const Text& userId, const Text& accessToken, const Text& authToken, const Text& nonce,
                              Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  postOutsideBind(
      url(&UrlSet::facebookBindUrl), t.facebookProvider(),
      facebookCredentials(t, userId, accessToken, authToken, nonce),
      [userId, accessToken, authToken, nonce](AccountRecord& account) {
        markFacebookBound(account, userId, accessToken, authToken, nonce);
      },
      std::move(success), std::move(failure));
}

// Like facebookLogin(), with the id and token alone as credentials.
void ApiService::vkLogin(const Text& userId, const Text& accessToken, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  postOutsideLogin(
      t.vkProvider(), idAndToken(t, userId, accessToken), LoginType::vk,
      [userId, accessToken](AccountRecord& account) { markVkBound(account, userId, accessToken); },
      std::move(success), std::move(failure));
}

// Like bindFacebook(), with its own URL and the fields of this provider.
void ApiService::bindVk(const Text& userId, const Text& accessToken, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  postOutsideBind(
      url(&UrlSet::vkBindUrl), t.vkProvider(), idAndToken(t, userId, accessToken),
      [userId, accessToken](AccountRecord& account) { markVkBound(account, userId, accessToken); },
      std::move(success), std::move(failure));
}

// Stores no provider values on the account, only the login type, hence the empty `mark`.
void ApiService::partnerLogin(const Text& userId, const Text& token, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  postOutsideLogin(t.partnerProvider(), idAndToken(t, userId, token), LoginType::outsidePlatform, {},
                   std::move(success), std::move(failure));
}

// Asks the server to send a code and changes nothing locally. The code comes back through
// phoneLogin(), resetPasswordByPhone() or bindPhone().
void ApiService::sendVerificationCode(const std::string& codeType, const std::string& phone,
                                      const std::string& areaCode, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.phoneKey()] = phone;
  params[t.codeTypeKey()] = codeType;
  params[t.areaCodeKey()] = areaCode;
  post(url(&UrlSet::sendCodeUrl), std::move(params), std::move(success), std::move(failure));
}

// Does not use postLogin(), because one phone number can belong to several accounts: the answer
// may then be a list to choose from, which must not be recorded as a login.
void ApiService::phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                            const Text& name, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  // A blank name is left out altogether, so the server does not mistake it for an account named
  // "".
  if (isNotBlank(name)) params[t.nameKey()] = *name;
  params[t.phoneKey()] = phone;
  params[t.codeKey()] = code;
  params[t.areaCodeKey()] = areaCode;
  std::shared_ptr<ApiService> me = self();
  post(
      urlForKind(LoginUrlTable::kPhoneLogin), std::move(params),
      [me, phone, success, failure](const Json& answer) {
        std::shared_ptr<AccountRecord> account = answerAccount(me->state().strings().view<NetStrings>(), answer);
        if (!account) {
          if (failure) failure(me->incompleteAnswerError());
          return;
        }
        // With choices the current account stays untouched, and `success` gets the raw answer to
        // show the list; without them the answer is one complete account, already checked by
        // answerAccount().
        const bool choices = account->accountChoices && !account->accountChoices->empty();
        if (!choices) {
          account->setLoginType(LoginType::phone);
          account->phone = phone;
          digestIssuedPassword(*account);
          me->recordLogin(account);
        }
        if (success) success(answer);
      },
      failure);
}

// Needs no signed-in account: the phone and its code identify the player. `newPassword` is stored
// unhashed as the digest, so it has to be in the same form as for loginWithPassword().
void ApiService::resetPasswordByPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                                      const std::string& newPassword, Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.phoneKey()] = phone;
  params[t.codeKey()] = code;
  params[t.newPasswordKey()] = newPassword;
  params[t.areaCodeKey()] = areaCode;
  std::shared_ptr<ApiService> me = self();
  post(
      url(&UrlSet::resetPasswordUrl), std::move(params),
      [me, newPassword, success](const Json& answer) {
        const NetStrings& texts = me->state().strings().view<NetStrings>();
        // The answer names the account whose password changed. Its saved record gets the new
        // digest so that the next login from the list works; a name not saved on this device is
        // passed over, and `success` runs in either case.
        if (const Json* data = dictionaryMember(answer, texts.dataKey()))
          if (std::optional<std::string> name = textMember(*data, texts.userNameKey()))
            if (AccountStore::Record saved = AccountStore::accountNamed(*name)) {
              saved->passwordDigest = newPassword;
              AccountStore::saveToList(saved);
            }
        if (success) success(answer);
      },
      std::move(failure));
}

// Both passwords are sent as given, and the new one becomes the stored digest of the signed-in
// account, so they have to be in digest form.
void ApiService::changePassword(const std::string& oldPassword, const std::string& newPassword, Success success,
                                Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.oldPasswordKey()] = oldPassword;
  params[t.newPasswordKey()] = newPassword;
  std::shared_ptr<ApiService> me = self();
  post(
      url(&UrlSet::changePasswordUrl), std::move(params),
      [me, newPassword, success](const Json& answer) {
        // Stored before anything else follows, since a later session renewal falls back to this
        // digest.
        updateCurrentAccount([&newPassword](AccountRecord& account) { account.passwordDigest = newPassword; });
        if (!success) return;
        // Renews the token in the background, on a service of its own and without callbacks. If
        // the player logs out before that answer arrives, tokenLogin() stores nothing.
        std::make_shared<ApiService>(me->environment())->tokenLogin();
        success(answer);
      },
      std::move(failure));
}

void ApiService::bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                           Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.phoneKey()] = phone;
  params[t.codeKey()] = code;
  params[t.areaCodeKey()] = areaCode;
  post(url(&UrlSet::bindPhoneUrl), std::move(params), std::move(success), std::move(failure));
}

// Sends the base parameters alone; which account is meant follows from the envelope.
void ApiService::postAccountRequest(Success success, Failure failure) {
  post(url(&UrlSet::accountRequestUrl), baseParameters(), std::move(success), std::move(failure));
}

// ---- orders

void ApiService::createOrder(bool useAlternate, const Json& params, Success success, Failure failure) {
  // Order parameters go out as the caller built them, without baseParameters(); post() still adds
  // the envelope.
  post(url(useAlternate ? &UrlSet::alternateOrderUrl : &UrlSet::orderUrl), params, std::move(success),
       std::move(failure));
}

void ApiService::verifyReceipt(const Json& params, Success success, Failure failure) {
  // Like createOrder(), passes the caller's parameters through unchanged, so they have to be
  // complete.
  post(url(&UrlSet::receiptUrl), params, std::move(success), std::move(failure));
}

// Polls until the order has a status other than 0 or the attempts are used up. Started with
// attempt 0 and limit 2, it sends at most three requests, for attempts 0, 1 and 2. A transport
// failure or a refusal ends the polling through `failure`.
void ApiService::queryOrder(bool useAlternate, const std::string& orderId, Success success, Failure failure,
                            unsigned limit, unsigned attempt) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params{{t.orderKey(), Json{{t.idKey(), orderId}}}};
  std::shared_ptr<ApiService> me = self();
  post(
      url(useAlternate ? &UrlSet::alternateOrderStatusUrl : &UrlSet::orderStatusUrl), std::move(params),
      [me, useAlternate, orderId, success, failure, limit, attempt](const Json& answer) {
        const NetStrings& texts = me->state().strings().view<NetStrings>();
        const std::int64_t status = orderStatus(texts, answer);
        // When the limit is reached, the last answer still goes to `success` with status 0, so
        // callers have to look at orderStatus() before they treat the order as settled.
        if (status != 0 || attempt >= limit) {
          if (success) success(answer);
          return;
        }
        SDK_LOG(kLogLevelInfo, me.get(), orderPollLogFormat, orderId, static_cast<long>(attempt + 1),
                static_cast<long>(limit));
        // Strong on purpose: nobody else holds the service while it polls (see later()).
        me->later(HttpTransport::kRetryDelaySeconds, [me, useAlternate, orderId, success, failure, limit, attempt] {
          // Repeats on the same service, so its retry limit carries over without being copied.
          me->queryOrder(useAlternate, orderId, success, failure, limit, attempt + 1);
        });
      },
      failure);
}

// An answer without data or without the status member gives 0, the value that keeps queryOrder()
// polling. A status sent as text is accepted too: "2" reads as 2.
std::int64_t ApiService::orderStatus(const NetStrings& texts, const Json& answer) {
  const Json* data = dictionaryMember(answer, texts.dataKey());
  return data ? integerMember(*data, texts.orderStatusKey()) : 0;
}

// ---- reports

void ApiService::reportRole(const Json& params, Success success, Failure failure) {
  // Role data is passed through as given, without baseParameters().
  post(url(&UrlSet::roleReportUrl), params, std::move(success), std::move(failure));
}

// A report without callbacks: nobody hears whether it arrived. `value` may be any JSON type, since
// it is placed under a single member.
void ApiService::reportValue(const Json& value) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.reportValueKey()] = value;
  post(url(&UrlSet::valueReportUrl), std::move(params), nullptr, nullptr);
}

// Also without callbacks. Absent texts are sent as "", so the payload has both members in any
// case.
void ApiService::submitPair(const Text& first, const Text& second) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  params[t.payloadKey()] = Json{{t.firstValueKey(), first.value_or("")}, {t.secondValueKey(), second.value_or("")}};
  post(url(&UrlSet::pairReportUrl), std::move(params), nullptr, nullptr);
}

void ApiService::submitTextList(const Text& first, const Text& second, const std::optional<Json>& list,
                                Success success, Failure failure) {
  const NetStrings& t = state().strings().view<NetStrings>();
  Json params = baseParameters();
  // Anything but a list, an absent value included, is sent as [], so the server can rely on the
  // type of that member.
  params[t.payloadKey()] = Json{{t.listFirstKey(), first.value_or("")},
                                {t.listSecondKey(), second.value_or("")},
                                {t.listKey(), list && list->is_array() ? *list : Json::array()}};
  post(url(&UrlSet::textListUrl), std::move(params), std::move(success), std::move(failure));
}

// ---- the message channel

void ApiService::fetchChannelConfig(Success success) {
  // Repeats until the configuration arrives or the server gives a definite answer. There is no
  // failure callback: when a refusal ends the series, the caller hears nothing. Use
  // fetchChannelConfigOnce() where the outcome matters.
  std::shared_ptr<ApiService> me = self();
  post(url(&UrlSet::channelConfigUrl), std::nullopt, success, [me, success](const std::optional<platform::Error>& error) {
    // Has to come first: it also returns for an absent error, which makes *error below valid.
    if (me->endsRepeating(error)) return;
    SDK_LOG(kLogLevelWarning, me.get(), channelConfigRepeatLogFormat, describeError(error));
    // One service serves one operation, so a repeat gets a new one, and the retry limit is copied
    // because a new service starts with the default.
    std::shared_ptr<ApiService> next = std::make_shared<ApiService>(me->environment());
    next->setRetryLimit(me->retryLimit());
    // The next attempt is owned by its pending task alone (see later()).
    me->later(me->repeatDelay(*error), [next, success] { next->fetchChannelConfig(success); });
  });
}

// A single attempt that reports its failure to the caller. With no parameters given, the body
// holds the envelope members alone.
void ApiService::fetchChannelConfigOnce(Success success, Failure failure) {
  post(url(&UrlSet::channelConfigUrl), std::nullopt, std::move(success), std::move(failure));
}

// ---- the server asks for a new login

std::shared_ptr<ApiService> ApiService::reloginRoundService() const {
  // The mark limits the relogin to one round: if a request of this service is again told to log
  // in, onReloginRequired() fails instead of starting over. The retry limit carries over from the
  // refused service.
  auto service = std::make_shared<ApiService>(environment());
  service->setRetryLimit(retryLimit());
  service->reloginRound_ = true;
  return service;
}

// Trace: an order request is refused, a marked service logs in with the stored name and digest,
// and a second marked service posts the order again. If the server asks for a login once more, in
// either step, `failure` gets the relogin-repeated error and nothing further is sent.
void ApiService::onReloginRequired(const std::string& refusedUrl, const Json& params, Success success,
                                   Failure failure) {
  SDK_LOG(kLogLevelWarning, this, reloginLogFormat, refusedUrl);
  const NetStrings& t = state().strings().view<NetStrings>();
  if (reloginRound_) {
    // Logging in again did not satisfy the server: another round would loop.
    if (failure)
      failure(platform::Error::make(t.networkErrorDomain(), t.reloginRepeatedCode(), t.reloginRepeatedDescription()));
    return;
  }
  // Name and digest are copied out here, before the new login replaces the current account.
  AccountStore::Record current = AccountStore::currentAccount();
  const std::string name = current ? current->userName.value_or("") : std::string();
  const std::string digest = current ? current->passwordDigest.value_or("") : std::string();
  std::shared_ptr<ApiService> login = reloginRoundService();

  // The refused request was itself a login by token, so the password login takes its place: its
  // answer goes straight to the caller, and there is nothing to post again.
  if (lastUrl() == urlForKind(LoginUrlTable::kTokenLogin)) {
    login->loginWithPassword(name, digest, std::move(success), std::move(failure));
    return;
  }
  std::shared_ptr<ApiService> me = self();
  login->loginWithPassword(
      name, digest,
      [me, refusedUrl, params, success, failure](const Json&) {
        // `params` are the caller's own, without an envelope, so the new post picks up the token
        // that the login has just stored.
        me->reloginRoundService()->post(refusedUrl, params, success, failure);
      },
      [me, failure](const std::optional<platform::Error>& error) {
        SdkRuntimeState& s = me->state();
        // Only a refusal of the stored credentials logs the player out. After a network failure
        // the account stays signed in, and the caller just gets the error.
        if (error && error->code == s.strings().serverErrorCode()) {
          platform::Environment& e = me->environment();
          e.shared<CoreActions>().logout();
          e.shared<AlertPresenter>().present(AlertContent{s.uiTexts().serverErrorTitle(), error->description});
        }
        // Runs last, so the caller finds the player already logged out when the credentials were
        // refused.
        if (failure) failure(error);
      });
}

}  // namespace sdk
