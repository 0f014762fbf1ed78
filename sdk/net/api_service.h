#pragma once
// The catalogue of the SDK's server operations. Each operation builds its parameters
// (most start from the app identity's dictionary, D), picks its URL from the runtime
// state's URL set, posts through ApiClient and, on success, updates the account store
// or the runtime state before handing the whole answer to the caller. Also answers the
// server's request for a new login (onReloginRequired): a password login with the
// current account, then the refused request again.
//
// Callers create a fresh service per operation (ApiService::create()); it is kept alive
// by its pending callbacks. Callbacks are optional and run on the main queue. A server
// refusal reaches `failure` with the code serverErrorCode; a valid answer that is not an
// object reaches it with no error (nullopt). A successful login answer without its
// account object, or with one that lacks its id or token (a phone answer listing
// accounts to choose among needs neither), fails with answerIncompleteCode (domain
// networkErrorDomain) and leaves the account store as it was. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "sdk/base/account_record.h"
#include "sdk/base/url_set.h"
#include "sdk/net/api_client.h"

namespace platform {
class Environment;
}

namespace sdk {

class NetStrings;

// The five login URLs by kind (0 quick, 1 register, 2 password, 3 phone, 5 token), read
// from the runtime state's URL set the first time it is asked while a URL set is held,
// and never again. One per environment (env.shared<LoginUrlTable>()). Main thread.
class LoginUrlTable {
 public:
  static constexpr int kQuickLogin = 0;
  static constexpr int kRegister = 1;
  static constexpr int kPasswordLogin = 2;
  static constexpr int kPhoneLogin = 3;
  static constexpr int kTokenLogin = 5;

  static std::unique_ptr<LoginUrlTable> create(platform::Environment& env);
  explicit LoginUrlTable(platform::Environment& env) : env_(env) {}

  // The URL of `kind`; "" for another kind, for a URL the set lacks, and while the
  // runtime state holds no URL set yet (the table is then not built, so a use before the
  // start-up answer does not freeze an empty table).
  std::string urlForKind(int kind);
  bool isBuilt() const { return table_.has_value(); }

 private:
  platform::Environment& env_;
  std::optional<std::map<int, std::string>> table_;
};

class ApiService : public ApiClient {
 public:
  using Text = std::optional<std::string>;

  // A new service of the current environment (retryLimit 6); the process ends with a
  // message when there is no environment.
  static std::shared_ptr<ApiService> create();
  // Use create() (or std::make_shared): the operations need shared ownership.
  explicit ApiService(platform::Environment& env);

  // ---- start-up ----

  // Posts D, with the device record under D[deviceGroupKey][deviceDetailsKey], to the
  // host list's init URL. Success stores, in order: the URL set, the signing key, the
  // device id, the server configuration, the extra settings and the service settings
  // (each only when the answer has it), then success(answer), then the host index.
  // A failure that is neither a server refusal nor an answer without an error object,
  // while a usable network has been seen, moves to the next host and starts again with
  // the same callbacks, without a limit, after the StartupBackoff's next pause (a
  // success resets it). Any other failure goes to `failure`.
  void initialize(Success success = {}, Failure failure = {});

  // ---- accounts (passwords are MD5 hex digests) ----

  void registerAccount(const std::string& name, const std::string& password, Success success = {},
                       Failure failure = {});
  void loginWithPassword(const std::string& name, const std::string& password, Success success = {},
                         Failure failure = {});
  // With a saved guest account: makes it current and runs renewSession instead. Otherwise
  // a quick login; after success(answer), unless the server configuration logs guests
  // in automatically, asks the core to open the guest-credentials screen with the
  // account's name and the server-issued password.
  void guestLogin(Success success = {}, Failure failure = {});
  // Renews the current account's token.
  void tokenLogin(Success success = {}, Failure failure = {});
  // Renews the current account's session: tokenLogin, and when the server refuses it, a
  // password login with the account's stored name and password digest (not tried without
  // both). `failure` gets the last refusal, or any failure that was not a refusal.
  void renewSession(Success success = {}, Failure failure = {});
  void facebookLogin(const Text& userId, const Text& accessToken, const Text& authToken, const Text& nonce,
                     Success success = {}, Failure failure = {});
  void bindFacebook(const Text& userId, const Text& accessToken, const Text& authToken, const Text& nonce,
                    Success success = {}, Failure failure = {});
  void vkLogin(const Text& userId, const Text& accessToken, Success success = {}, Failure failure = {});
  void bindVk(const Text& userId, const Text& accessToken, Success success = {}, Failure failure = {});
  void partnerLogin(const Text& userId, const Text& token, Success success = {}, Failure failure = {});
  void sendVerificationCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                            Success success = {}, Failure failure = {});
  // `name` is sent only when it is not blank (the account chosen among several bound to
  // the phone). An answer listing several accounts ("accountChoices") is handed to
  // success without touching the account store.
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode, const Text& name,
                  Success success = {}, Failure failure = {});
  void resetPasswordByPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                            const std::string& newPassword, Success success = {}, Failure failure = {});
  // Stores the new password with the current account; only with a success callback
  // also starts a token login (without callbacks) before calling it.
  void changePassword(const std::string& oldPassword, const std::string& newPassword, Success success = {},
                      Failure failure = {});
  void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                 Success success = {}, Failure failure = {});
  void postAccountRequest(Success success = {}, Failure failure = {});

  // ---- orders ----

  // `params` as given (no D).
  void createOrder(bool useAlternate, const platform::Json& params, Success success = {}, Failure failure = {});
  void verifyReceipt(const platform::Json& params, Success success = {}, Failure failure = {});
  // Queries the order's status; while it is 0 and attempt < limit, queries again 2 s
  // later (main queue) with attempt + 1. success gets the last answer, exactly once;
  // a failure ends the polling.
  void queryOrder(bool useAlternate, const std::string& orderId, Success success, Failure failure, unsigned limit,
                  unsigned attempt = 0);
  // The order status of a status query's answer: answer[dataKey][orderStatusKey] as an
  // integer (0 pending, 1 paid, -1 failed); 0 when the answer carries none. The one place
  // the SDK reads it: the polling above and the payment flow both go through here.
  static std::int64_t orderStatus(const NetStrings& texts, const platform::Json& answer);

  // ---- reports ----

  // `params` as given (no D).
  void reportRole(const platform::Json& params, Success success = {}, Failure failure = {});
  // No callbacks.
  void reportValue(const platform::Json& value);
  void submitPair(const Text& first, const Text& second);
  // `list` absent: an empty list. The caller reads answer[payloadKey].
  void submitTextList(const Text& first, const Text& second, const std::optional<platform::Json>& list,
                      Success success = {}, Failure failure = {});

  // ---- the message channel ----

  // Posts the envelope only. Fetches again after any failure but a server refusal or an
  // answer without an error object (which end it with no callback), without a limit, with
  // the same delays as initialize.
  void fetchChannelConfig(Success success);
  // One attempt (beside the transport's own retries): the caller decides whether and
  // when to try again.
  void fetchChannelConfigOnce(Success success, Failure failure);

  // ---- helpers ----

  // lastLoginTime = now; the loginType of a saved account with the same name wins; the
  // account becomes current and is saved to the list. Ignored for null.
  void recordLogin(const std::shared_ptr<AccountRecord>& account);
  // LoginUrlTable::urlForKind of this environment.
  std::string urlForKind(int kind);

  // The server answered reloginStatus: log in again with the current account's name and
  // password digest. When the refused request was the token login itself, that password
  // login reports to the caller. Otherwise its success posts the refused request again,
  // and its refusal logs out (through CoreActions), shows the server's message in an
  // alert and then hands the refusal to the caller; other failures go to the caller.
  // One re-login per operation: the re-login and the request sent again after it are
  // posted by services of the re-login round, where a further reloginStatus fails with
  // reloginRepeatedCode.
  void onReloginRequired(const std::string& url, const platform::Json& params, Success success,
                         Failure failure) override;

 private:
  std::shared_ptr<ApiService> self();
  // D: the app identity's dictionary.
  platform::Json baseParameters() const;
  // The URL set's member ("" when absent).
  std::string url(std::optional<std::string> UrlSet::*member) const;
  platform::Json outsideLogin(const std::string& provider, platform::Json credentials) const;
  // The account of a login answer; null when the answer has none.
  static std::shared_ptr<AccountRecord> answerAccount(const NetStrings& texts, const platform::Json& answer);
  platform::Error incompleteAnswerError() const;
  // Posts a login whose answer carries an account: `update` adjusts the record, then
  // recordLogin and success. `after` (optional) runs after success.
  void postLogin(const std::string& url, platform::Json params,
                 std::function<void(AccountRecord& account, const platform::Json& answer)> update, Success success,
                 Failure failure, std::function<void(const AccountRecord&, const platform::Json&)> after = {});
  // A quick login with outside credentials: `mark` (optional) records the binding on the
  // answer's account, which then takes `type` and the digest of its issued password.
  void postOutsideLogin(const std::string& provider, platform::Json credentials, LoginType type,
                        std::function<void(AccountRecord&)> mark, Success success, Failure failure);
  // Binds outside credentials to the current account; `mark` records them on it.
  void postOutsideBind(const std::string& url, const std::string& provider, platform::Json credentials,
                       std::function<void(AccountRecord&)> mark, Success success, Failure failure);
  // Whether a failure ends the repeating of initialize / fetchChannelConfig, and how long
  // to wait before the next attempt otherwise.
  bool endsRepeating(const std::optional<platform::Error>& error) const;
  double repeatDelay(const platform::Error& error) const;
  // Runs `task` after `seconds` on the main queue (at once when not positive). Its tasks
  // are not cancelled with the service, on purpose: a service is its own operation's
  // owner (callers create one, start the operation and drop it), so the repeat that
  // carries the operation on (the next start-up attempt, the next order query, the next
  // channel-config attempt) holds it strongly and keeps it alive until the operation
  // ends; a weak capture would end the operation silently, without success or failure.
  void later(double seconds, std::function<void()> task);
  // A service of the re-login round (see onReloginRequired), with this one's retry limit.
  std::shared_ptr<ApiService> reloginRoundService() const;

  bool reloginRound_ = false;
};

}  // namespace sdk
