// Every server operation of the SDK against the publisher emulator on loopback, with the
// SDK's own logging configured; after each test, no credential that went over the wire
// may appear in the SDK's day files or on its console.

#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/foundation/base64.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/sqlite_database.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/path_monitor_fake.h"
#include "platform/storekit/receipt.h"
#include "sdk/net/account_store.h"
#include "sdk/net/app_identity.h"
#include "sdk/base/digest.h"
#include "sdk/base/server_config.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/log_destination.h"
#include "sdk/log/logger.h"
#include "sdk/net/alert_presenter.h"
#include "sdk/net/api_service.h"
#include "sdk/net/core_actions.h"
#include "sdk/net/credential_filter.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/network_status.h"
#include "sdk/net/startup_backoff.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "tests/integration/emulator_fixture.h"
#include "tests/support/test_bundle.h"

namespace integration {
namespace {

using platform::Error;
using platform::Json;
using sdk::AccountStore;
using sdk::ApiService;
using sdk::LoginType;

// Drives the SDK's ApiService through HTTP exchanges on loopback and judges each operation from
// several sides: the callbacks gathered in an Outcome, the account store, the exchanges the
// emulator kept and its admin interface. The fixture's run() starts an operation, then drain()
// pumps the event loop and moves the virtual clock over retry and polling timers until the log
// records account for the requests. Each test calls startUp() first, because later requests are
// signed with the key it stores. TearDown collects the credentials from the exchanges and searches
// the flushed logs for them.
const std::string kPassword = sdk::md5Hex("correct horse");
// Passwords are held as MD5 digests because that is the form the operations take; a plain text
// such as "not-a-digest" is refused in the last test.
const std::string kNewPassword = sdk::md5Hex("battery staple");
// Products of the store catalogue and the order members they travel in.
constexpr const char* kGems60 = "com.gameshell.demo.gems_60";    // 0.99 USD
constexpr const char* kGems330 = "com.gameshell.demo.gems_330";  // 4.99 USD
constexpr const char* kProductKey = "product_id";
constexpr const char* kGameOrderKey = "game_order_id";

// Keeps the message of every record, to tell when the SDK has handled every answer.
class KeptMessages final : public sdk::LogDestination {
 public:
  explicit KeptMessages(platform::Environment& env) : LogDestination(env, sdk::currentLogTexts()) {
    // settled() weighs the counts of request, answer and failure records against each other, so a
    // level filter that dropped one kind would upset its sum and leave drain() waiting.
    setMinLevel(0);
    // Written synchronously, so a count taken after the SDK has logged an answer already includes
    // that answer.
    setAsynchronous(false);
  }
  // write() is virtual and uses the members below, so writing has to end here, before they are
  // destroyed and the base class's destructor runs.
  ~KeptMessages() override { finishWriting(); }
  std::string write(const sdk::LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(std::string_view(record.message));
    return messages_.back();
  }
  std::size_t countStartingWith(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    // rfind with position 0 can match only at the start of the message, so this is a prefix test
    // and the prefix further inside a message does not count. The bool adds 0 or 1.
    for (const auto& m : messages_) n += m.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Gathers what one operation called back. The callbacks capture this object's address, so it must
// stay where it is until the operation has ended. Both callbacks append to events, so comparing it
// with a list of one "success" also proves that nothing was called twice and that no failure came
// as well.
struct Outcome {
  std::vector<Json> answers;
  std::vector<std::optional<Error>> errors;
  std::vector<std::string> events;
  sdk::ApiClient::Success success() {
    return [this](const Json& a) {
      events.push_back("success");
      answers.push_back(a);
    };
  }
  sdk::ApiClient::Failure failure() {
    return [this](const std::optional<Error>& e) {
      events.push_back("failure");
      errors.push_back(e);
    };
  }
  // Throws when there was no success, so check events before reading it.
  const Json& answer() const { return answers.at(0); }
  // Gives "" both when nothing failed and when a failure came without an error, so an empty
  // message alone does not prove success.
  std::string message() const { return errors.empty() || !errors[0] ? "" : errors[0]->description; }
};

// True when `needle` occurs in `text` not glued to letters or digits on either side.
bool occursAsWord(const std::string& text, const std::string& needle) {
  // isalnum is undefined for negative values, which a plain char can have for bytes outside ASCII;
  // hence the cast.
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // A glued hit does not end the search. For "12" in "a12 12" the hit at 1 follows a letter, the
  // search goes on from 2, and the hit at 4 has a space before it and the end after it, so the
  // answer is true. This keeps a six-digit code from being reported because it happens to sit
  // inside a longer number.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    bool before = at > 0 && isWordChar(text[at - 1]);
    bool after = at + needle.size() < text.size() && isWordChar(text[at + needle.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// The void helpers use ASSERT, which on failure leaves only the helper itself. The calling test
// carries on with its next statement, so one failed step can bring further failures after it; read
// the first one.
class ApiAgainstEmulator : public EmulatorFixture {
 protected:
  void SetUp() override {
    startEmulator();
    // The fake has to be in place before NetworkStatus starts, so that the tests do not depend on
    // the network state of the machine they run on.
    env->install<platform::PathMonitor>(std::make_unique<platform::FakePathMonitor>());
    env->shared<sdk::NetworkStatus>().start(nullptr);
    loop().runUntilIdle();
    // Marker values for the credentials of the start-up answer: the signing key and the
    // service secrets (with one service value that is no secret, to see it logged).
    setScenario([](Json& s) {
      s["signKey"] = "MARKER-SIGN-KEY";
      s["services"] = {{"vkClientSecret", "MARKER-VK-SECRET"},
                       {"auxToken", "MARKER-AUX-TOKEN"},
                       {"appLovinKey", "MARKER-ADS-KEY"},
                       {"vkClientId", "vk-client-visible"}};
    });
    // Without jitter a start-up retry has a fixed delay; drain() expects each timer to be exactly
    // 2.0 s away.
    env->shared<sdk::StartupBackoff>().setJitterSource([] { return 0.0; });
    sdk::Logger::configureLogging();
    kept = std::make_shared<KeptMessages>(env.env());
    // Added before a test can send its first request, since settled() needs the record of each
    // one.
    sdk::Logger::addDestination(kept);
    ::testing::internal::CaptureStdout();
    // Set only once the capture has begun, because TearDown may take the captured text only then.
    capturing = true;
  }

  void TearDown() override {
    // Records still waiting to be written must reach the files before they are read, or the scan
    // could miss a credential.
    sdk::Logger::flushAll();
    std::string console = capturing ? ::testing::internal::GetCapturedStdout() : std::string();
    // The captured text is printed again, so the test's output still shows what the SDK wrote to
    // the console.
    std::fputs(console.c_str(), stdout);
    sdk::FileLogDestination* file = sdk::Logger::current()->fileDestination().get();
    ASSERT_NE(file, nullptr);
    const std::string dayFiles = file->allFilesText();
    // A test that has already failed is not scanned. The capture has been closed and replayed by
    // this point, so returning here leaves nothing open.
    if (HasFailure()) return;
    // The scan is only worth something when the requests were logged.
    const std::string tokenUrl = strings().urlSetKeyMap().value("tokenLoginUrl", "tokenLoginUrl");
    EXPECT_NE(dayFiles.find("Request " + emulator->baseUrl()), std::string::npos) << "the day files hold the requests";
    std::set<std::string> secrets = credentialsOnTheWire();
    // With an empty set the loop below would pass without having looked for anything.
    EXPECT_FALSE(secrets.empty());
    for (const std::string& secret : secrets) {
      EXPECT_FALSE(occursAsWord(dayFiles, secret)) << "a credential is in the day files: " << secret;
      EXPECT_FALSE(occursAsWord(console, secret)) << "a credential is on the console: " << secret;
    }
  }

  // Every text under a credential member of a request or an answer the emulator saw,
  // and the digest of every server-issued password.
  std::set<std::string> credentialsOnTheWire() {
    const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
    const std::vector<std::string> names = sdk::CredentialFilter(t).keys();
    const std::set<std::string> keys(names.begin(), names.end());
    // The SDK's own filter supplies the names to search for, so a name lost from it would go
    // unmasked in the logs and unnoticed by this scan. These must therefore be among its keys.
    for (const std::string& key : {t.tokenKey(), t.passwordKey(), t.oldPasswordKey(), t.newPasswordKey(), t.codeKey(),
                                   t.nonceKey(), t.authTokenKey(), t.keyValueKey()})
      EXPECT_TRUE(keys.count(key)) << key;
    std::set<std::string> found;
    // A std::function and not auto, because the lambda calls itself by name.
    std::function<void(const Json&)> walk = [&](const Json& value) {
      // Ends the recursion at plain values. Iterating over a scalar in this JSON library visits
      // the scalar itself, so walking on from one would never stop.
      if (!value.is_object() && !value.is_array()) return;
      for (auto it = value.begin(); it != value.end(); ++it) {
        // The object test comes first because iterators over an array have no key and key() would
        // throw. Empty texts are left out, as an empty needle would be found in almost any log.
        if (value.is_object() && keys.count(it.key()) && it->is_string() && !it->get<std::string>().empty()) {
          found.insert(it->get<std::string>());
          if (it.key() == t.passwordKey()) found.insert(sdk::md5Hex(it->get<std::string>()));
        }
        // Goes on below matched members as well, since credentials also sit deeper, such as the
        // auth token inside the data of an outside login.
        walk(*it);
      }
    };
    // Both directions are walked: a session token is first seen in an answer, a new password in
    // the request that sets it.
    for (const server::Exchange& e : emulator->exchanges()) {
      walk(e.request);
      walk(e.answer);
    }
    return found;
  }

  // The cast is to a reference, so it throws std::bad_cast if the environment holds another
  // implementation, instead of handing out a null pointer.
  sdk::RecordingCoreActions& core() { return dynamic_cast<sdk::RecordingCoreActions&>(env->shared<sdk::CoreActions>()); }
  sdk::RecordingAlertPresenter& alerts() {
    return dynamic_cast<sdk::RecordingAlertPresenter&>(env->shared<sdk::AlertPresenter>());
  }

  // Every request the SDK logged has its answer or its failure logged.
  bool settled() const {
    const sdk::NetStrings& t = const_cast<ApiAgainstEmulator*>(this)->strings().view<sdk::NetStrings>();
    // Cuts a log format at its first placeholder: "Request %@" leaves "Request ". A format without
    // a placeholder is used whole, as find then gives npos.
    auto prefix = [](const std::string& format) { return format.substr(0, format.find("%@")); };
    // Takes the failures off the request count, which balances when a failure message starts with
    // the request prefix too. One request that failed then counts 2 under that prefix: 2 - 1 = 1
    // on this side, 0 answers + 1 failure on the other. Anyone changing one of the three log
    // formats must check that this sum still holds.
    const std::size_t sent = kept->countStartingWith(prefix(t.requestLogFormat())) -
                             kept->countStartingWith(prefix(t.failureLogFormat()));
    return sent == kept->countStartingWith(prefix(t.responseLogFormat())) + kept->countStartingWith(prefix(t.failureLogFormat()));
  }

  // Runs the SDK until it has handled every answer and holds no timer, moving the
  // virtual clock over each timer (all 2 s away); the virtual seconds that passed.
  double drain() {
    const double start = env->clock().now();
    // The bound ends a test whose SDK keeps setting timers; at 2 s a timer it allows up to 1000
    // virtual seconds.
    for (int round = 0; round < 500; ++round) {
      // Answers arrive in real time from the emulator while timers run on the virtual clock, so
      // this waits until there is either nothing outstanding or a timer to move over.
      if (!waitFor([&] { return settled() || loop().nextTimerDelay().has_value(); })) {
        ADD_FAILURE() << "the SDK neither finished nor scheduled anything";
        break;
      }
      // A timer is dealt with first even when everything is settled: between two polls of an order
      // each request has its answer, yet the operation is not over.
      if (std::optional<double> delay = loop().nextTimerDelay()) {
        EXPECT_DOUBLE_EQ(*delay, 2.0);
        loop().advance(*delay);
        continue;
      }
      // An answer may be logged while its callback is still queued on the loop. Running the queue
      // can send another request or set a timer, so both conditions are tested again afterwards
      // before leaving.
      loop().runUntilIdle();
      if (settled() && !loop().nextTimerDelay()) break;
    }
    return env->clock().now() - start;
  }

  // Runs one operation to its end.
  Outcome run(const std::function<void(ApiService&, Outcome&)>& operation) {
    Outcome o;
    // Nothing here holds on to the service after this statement, so the operation itself must keep
    // what it needs until drain() has finished.
    operation(*ApiService::create(), o);
    drain();
    return o;
  }

  void startUp() {
    Outcome o = run([](ApiService& s, Outcome& o) { s.initialize(o.success(), o.failure()); });
    ASSERT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
  }
  std::size_t received(const std::string& operation) { return emulator->exchanges(operation).size(); }
  // Null when the emulator saw no such request; a member read from it then differs from the
  // expected text, so the check fails in the ordinary way.
  Json lastRequest(const std::string& operation) {
    auto list = emulator->exchanges(operation);
    return list.empty() ? Json() : list.back().request;
  }
  // Starts from the scenario in force, so members that are not assigned stay. An assigned member
  // is replaced whole: giving "orders" only a status drops the channels set there before.
  void setScenario(const std::function<void(Json&)>& change) {
    Json scenario = emulator->scenario();
    change(scenario);
    std::string error;
    ASSERT_TRUE(emulator->setScenario(scenario, &error)) << error;
  }
  // The admin interface, as tests and developers use it.
  Json admin(const std::string& method, const std::string& path, const Json& body = nullptr, int expectedStatus = 200) {
    httplib::Client http("127.0.0.1", emulator->port());
    // Any method other than "GET" goes out as a POST with the body as JSON.
    httplib::Result result = method == "GET" ? http.Get(path.c_str())
                                             : http.Post(path.c_str(), platform::toJsonText(body), "application/json");
    // A false result means that no HTTP answer came at all, which is different from an answer with
    // an error status; there is no status to compare then.
    if (!result) {
      ADD_FAILURE() << method << " " << path << ": no answer";
      return nullptr;
    }
    // A wrong status is reported but does not stop the helper, so callers still get the body, and
    // tests can pass 400, 404 or 409 as the status they want.
    EXPECT_EQ(result->status, expectedStatus) << method << " " << path << ": " << result->body;
    return platform::parseJson(result->body).value_or(Json());
  }
  // The code the emulator sent to a phone, read from the admin interface.
  std::string codeFor(const std::string& phone, const std::string& areaCode) {
    // The admin interface answers 404 for a phone without a code, which admin() reports as a
    // failure here because it expects 200.
    Json code = admin("GET", "/admin/codes?phone=" + phone + "&areaCode=" + areaCode);
    return code.value("code", "");
  }
  void sendCode(const std::string& phone) {
    // The type "login" and the area code "7" are fixed, yet the tests also use these codes to bind
    // a phone and to reset a password. Later calls must name the same area code.
    Outcome o = run([&](ApiService& s, Outcome& o) { s.sendVerificationCode("login", phone, "7", o.success(), o.failure()); });
    ASSERT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
  }
  // Leaves the new account as the current one, so orders, bindings and reports that follow belong
  // to it.
  void registerAndLogin(const std::string& name) {
    Outcome o = run([&](ApiService& s, Outcome& o) { s.registerAccount(name, kPassword, o.success(), o.failure()); });
    ASSERT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
  }

  // ---- payments

  // The key the store stand-in signs receipts with: the app bundle's store settings.
  static std::string receiptKey() {
    // Read from the built bundle, so the key follows the build and is not repeated here. A missing
    // bundle, file or member ends as "".
    std::optional<std::filesystem::path> app = testing_support::builtAppDir();
    std::ifstream in(app.value_or("") / "StoreSettings.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::parseJson(text).value_or(Json::object()).value("receiptSigningKey", "");
  }
  // The price stays a text because the ledger test needs "0.99" and "0.990" to be two spellings of
  // one amount.
  struct Paid {
    std::string transactionId;
    std::string productId;
    std::string price;
  };
  // A receipt of the store holding these transactions (in USD), as the app sends it.
  static std::string signedReceipt(const std::vector<Paid>& paid, const std::string& key = receiptKey()) {
    // Bundle id, currency and time are the same for each receipt. Tests vary the transactions, and
    // pass another key to get a receipt whose signature does not match.
    platform::storekit::Receipt receipt{"com.gameshell.demo", {}};
    for (const Paid& p : paid)
      receipt.transactions.push_back({p.transactionId, p.productId, p.price, "USD", "2026-12-19T10:30:00Z"});
    return platform::storekit::encodeReceipt(receipt, key);
  }
  // The order and the transaction are named beside the receipt, not taken from it, so a test can
  // name a transaction that the receipt does not hold.
  static Json receiptRequest(const std::string& orderId, const std::string& transactionId, const std::string& receipt) {
    return Json{{"orderId", orderId}, {"receipt", receipt}, {"transactionId", transactionId}};
  }
  // Creates an order of the current player for a product; its order number ("" when refused).
  std::string createOrder(bool alternate, const std::string& productId) {
    Outcome o = run([&](ApiService& s, Outcome& o) {
      // The amount sent is 1.00 for each product, while the order is priced from the catalogue,
      // 4.99 for the larger pack. The price in an answer therefore cannot come from the request.
      s.createOrder(alternate, Json{{kGameOrderKey, "G-1"}, {kProductKey, productId}, {"amount", "1.00"}}, o.success(), o.failure());
    });
    EXPECT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
    return o.answers.empty() ? "" : o.answer()[strings().view<sdk::NetStrings>().dataKey()].value("orderId", "");
  }
  Json lastAnswer(const std::string& operation) {
    auto list = emulator->exchanges(operation);
    return list.empty() ? Json() : list.back().answer;
  }

  std::shared_ptr<KeptMessages> kept;
  bool capturing = false;
};

// Compares three copies of the signing key: the marker of the scenario, the key the emulator says
// it issued and the key the SDK stored.
TEST_F(ApiAgainstEmulator, StartUpStoresTheConfigurationPointingAtTheEmulator) {
  startUp();
  ASSERT_TRUE(state().urlSet());
  EXPECT_EQ(state().urlSet()->tokenLoginUrl, emulator->urlFor("tokenLoginUrl"));
  std::string issued;
  emulator->withState([&](server::EmulatorState& s) { issued = s.issuedSignKey().value_or(""); });
  EXPECT_EQ(state().signKey(), issued);
  EXPECT_EQ(issued, "MARKER-SIGN-KEY");
  EXPECT_EQ(env->shared<platform::UserDefaults>().object(strings().view<sdk::NetStrings>().hostIndexKey()), Json(0));
  // Signed with the issued key from here on.
  Outcome o = run([](ApiService& s, Outcome& o) { s.guestLogin(o.success(), o.failure()); });
  EXPECT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
}

// The start-up answer's signing key and service secrets, and the app key of every
// request, are on the wire (so the scan after the test looks for them) but in no log.
TEST_F(ApiAgainstEmulator, TheStartUpSecretsAndTheAppKeyAreScannedFor) {
  startUp();
  EXPECT_EQ(state().signKey(), "MARKER-SIGN-KEY");
  const std::set<std::string> secrets = credentialsOnTheWire();
  for (const char* marker : {"MARKER-SIGN-KEY", "MARKER-VK-SECRET", "MARKER-AUX-TOKEN", "MARKER-ADS-KEY"})
    EXPECT_TRUE(secrets.count(marker)) << marker;
  const std::string appKey = state().appIdentity()->appKey().value_or("");
  ASSERT_FALSE(appKey.empty());
  EXPECT_TRUE(secrets.count(appKey)) << "the app key of the requests";
  sdk::Logger::flushAll();
  // The counterpart to the scan: a log that dropped the whole answer would also contain no secret,
  // so the harmless service value has to be found.
  EXPECT_NE(sdk::Logger::current()->fileDestination()->allFilesText().find("vk-client-visible"), std::string::npos)
      << "the answer was logged, without its secrets only";
}

TEST_F(ApiAgainstEmulator, GuestRegistrationPasswordAndTokenLogins) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  // A quick guest login: the server issues a password, the SDK keeps only its digest and
  // asks for the guest-credentials screen with it.
  Outcome guest = run([](ApiService& s, Outcome& o) { s.guestLogin(o.success(), o.failure()); });
  ASSERT_EQ(guest.events, std::vector<std::string>{"success"}) << guest.message();
  const Json data = guest.answer()[t.dataKey()];
  const std::string issued = data[t.passwordKey()];
  AccountStore::Record me = AccountStore::currentAccount();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->loginTypeValue(), LoginType::guest);
  EXPECT_EQ(me->passwordDigest, sdk::md5Hex(issued));
  ASSERT_EQ(core().screenRequests().size(), 1u);
  EXPECT_EQ(core().screenRequests()[0].value, (Json{{t.nameKey(), *me->userName}, {t.passwordKey(), issued}}));

  // A saved guest makes the next guest login a token login.
  Outcome again = run([](ApiService& s, Outcome& o) { s.guestLogin(o.success(), o.failure()); });
  ASSERT_EQ(again.events, std::vector<std::string>{"success"}) << again.message();
  // The first guest login went out as a quick login and the second as a token login, so each has
  // been received once.
  EXPECT_EQ(received("quickLoginUrl"), 1u);
  EXPECT_EQ(received("tokenLoginUrl"), 1u);
  EXPECT_EQ(AccountStore::currentAccount()->userId, me->userId);
  EXPECT_NE(AccountStore::currentAccount()->token, data[t.tokenKey()]) << "a new token";

  // The guest logs in by name with the issued password's digest.
  Outcome byName = run([&](ApiService& s, Outcome& o) { s.loginWithPassword(*me->userName, *me->passwordDigest, o.success(), o.failure()); });
  ASSERT_EQ(byName.events, std::vector<std::string>{"success"}) << byName.message();
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::guest) << "the saved type wins";

  // Registration: names are unique.
  registerAndLogin("alice");
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::registered);
  // Only the letter case differs from "alice", so this also shows that names are compared without
  // regard to case.
  Outcome taken = run([](ApiService& s, Outcome& o) { s.registerAccount("ALICE", kPassword, o.success(), o.failure()); });
  ASSERT_EQ(taken.events, std::vector<std::string>{"failure"});
  // A refusal by the server reaches the failure callback with one fixed code; the reason is in the
  // message only.
  EXPECT_EQ(taken.errors[0]->code, t.serverErrorCode());
  EXPECT_NE(taken.message().find("is taken"), std::string::npos) << taken.message();

  Outcome wrong = run([](ApiService& s, Outcome& o) { s.loginWithPassword("alice", kNewPassword, o.success(), o.failure()); });
  ASSERT_EQ(wrong.events, std::vector<std::string>{"failure"});
  EXPECT_EQ(wrong.message(), "Wrong account name or password");

  // Password change: without a success callback no token login follows.
  const std::size_t tokenLogins = received("tokenLoginUrl");
  ApiService::create()->changePassword(kPassword, kNewPassword);
  // The call above has no Outcome to wait on, so its effects are read from the exchanges and the
  // store after draining.
  drain();
  EXPECT_EQ(received("changePasswordUrl"), 1u);
  EXPECT_EQ(received("tokenLoginUrl"), tokenLogins);
  EXPECT_EQ(AccountStore::currentAccount()->passwordDigest, kNewPassword);
  // Changes back, so the account's password is kPassword again.
  Outcome change = run([](ApiService& s, Outcome& o) { s.changePassword(kNewPassword, kPassword, o.success(), o.failure()); });
  ASSERT_EQ(change.events, std::vector<std::string>{"success"}) << change.message();
  EXPECT_EQ(received("tokenLoginUrl"), tokenLogins + 1);
  // Repeats the same change, but kNewPassword stopped being the current password one step ago, so
  // the server refuses it.
  Outcome oldOne = run([](ApiService& s, Outcome& o) { s.changePassword(kNewPassword, kPassword, o.success(), o.failure()); });
  EXPECT_EQ(oldOne.message(), "The old password is wrong");
  Outcome login = run([](ApiService& s, Outcome& o) { s.loginWithPassword("alice", kPassword, o.success(), o.failure()); });
  EXPECT_EQ(login.events, std::vector<std::string>{"success"}) << login.message();
  // The quick guest and alice. The refused registration and the login with a wrong password added
  // no account.
  EXPECT_EQ(AccountStore::savedAccounts().size(), 2u);
}

TEST_F(ApiAgainstEmulator, APhoneBoundToSeveralAccounts) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  for (const char* name : {"bob", "carol"}) {
    // Binding applies to the current account, so each name has to log in before the phone is bound
    // to it.
    registerAndLogin(name);
    sendCode("9001112233");
    const std::string code = codeFor("9001112233", "7");
    ASSERT_EQ(code.size(), 6u);
    Outcome bind = run([&](ApiService& s, Outcome& o) { s.bindPhone("9001112233", code, "7", o.success(), o.failure()); });
    ASSERT_EQ(bind.events, std::vector<std::string>{"success"}) << bind.message();
    Outcome used = run([&](ApiService& s, Outcome& o) { s.bindPhone("9001112233", code, "7", o.success(), o.failure()); });
    EXPECT_EQ(used.message(), "No verification code was sent to this phone") << "a code serves once";
  }
  // Copies of the record and of the count, to show below that being offered a choice changes
  // neither.
  const Json before = sdk::toDictionary(*AccountStore::currentAccount());
  const std::size_t saved = AccountStore::savedAccounts().size();

  sendCode("9001112233");
  const std::string code = codeFor("9001112233", "7");
  // The wrong code must not equal the real one by chance: "000000" is sent unless that is the
  // code, and then "111111". The attempt does not use the code up, as the next login succeeds with
  // it.
  Outcome wrong = run([&](ApiService& s, Outcome& o) { s.phoneLogin("9001112233", "000000" == code ? "111111" : "000000", "7", std::nullopt, o.success(), o.failure()); });
  EXPECT_EQ(wrong.message(), "Wrong verification code");

  // Two accounts share the phone, so the answer lists them and logs nobody in. The code stays
  // valid, because choosing an account sends the same one again.
  Outcome choice = run([&](ApiService& s, Outcome& o) { s.phoneLogin("9001112233", code, "7", std::nullopt, o.success(), o.failure()); });
  ASSERT_EQ(choice.events, std::vector<std::string>{"success"}) << choice.message();
  const Json& accounts = choice.answer()[t.dataKey()]["accounts"];
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0][t.userNameKey()], "bob");
  EXPECT_EQ(accounts[1][t.userNameKey()], "carol");
  EXPECT_EQ(sdk::toDictionary(*AccountStore::currentAccount()), before) << "the account store is untouched";
  EXPECT_EQ(AccountStore::savedAccounts().size(), saved);
  EXPECT_FALSE(lastRequest("phoneLoginUrl").contains(t.nameKey())) << "no name without a choice";

  // The chosen account logs in with the same code.
  Outcome chosen = run([&](ApiService& s, Outcome& o) { s.phoneLogin("9001112233", code, "7", "bob", o.success(), o.failure()); });
  ASSERT_EQ(chosen.events, std::vector<std::string>{"success"}) << chosen.message();
  AccountStore::Record bob = AccountStore::currentAccount();
  EXPECT_EQ(bob->userName, "bob");
  // The phone was bound before, but the check on the saved record shows that a login through the
  // phone keeps it there.
  EXPECT_EQ(bob->phone, "9001112233");
  EXPECT_EQ(bob->loginTypeValue(), LoginType::registered) << "the saved type wins";
  EXPECT_EQ(bob->passwordDigest, sdk::md5Hex(chosen.answer()[t.dataKey()][t.passwordKey()].get<std::string>()));
  // The issued password opens the account by name, as a re-login would use it.
  Outcome relogin = run([&](ApiService& s, Outcome& o) { s.loginWithPassword("bob", *bob->passwordDigest, o.success(), o.failure()); });
  EXPECT_EQ(relogin.events, std::vector<std::string>{"success"}) << relogin.message();

  // Password reset by phone updates the saved account the server names.
  sendCode("9001112233");
  Outcome reset = run([&](ApiService& s, Outcome& o) {
    s.resetPasswordByPhone("9001112233", codeFor("9001112233", "7"), "7", kNewPassword, o.success(), o.failure());
  });
  ASSERT_EQ(reset.events, std::vector<std::string>{"success"}) << reset.message();
  // The phone leads to two accounts and the request names neither, so the test takes the name from
  // the answer and does not assume which one was reset.
  const std::string resetName = reset.answer()[t.dataKey()][t.userNameKey()];
  EXPECT_EQ(AccountStore::accountNamed(resetName)->passwordDigest, kNewPassword);
  Outcome login = run([&](ApiService& s, Outcome& o) { s.loginWithPassword(resetName, kNewPassword, o.success(), o.failure()); });
  EXPECT_EQ(login.events, std::vector<std::string>{"success"}) << login.message();

  // A phone without accounts gets a new phone account.
  AccountStore::clearCurrent();
  sendCode("9009990000");
  Outcome fresh = run([&](ApiService& s, Outcome& o) { s.phoneLogin("9009990000", codeFor("9009990000", "7"), "7", std::nullopt, o.success(), o.failure()); });
  ASSERT_EQ(fresh.events, std::vector<std::string>{"success"}) << fresh.message();
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::phone);
  EXPECT_EQ(fresh.answer()[t.dataKey()]["is_new"], true);
}

TEST_F(ApiAgainstEmulator, OutsideSignInsAndBindings) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  Outcome fb = run([](ApiService& s, Outcome& o) { s.facebookLogin("fb-100", "fb-access-token-1", std::nullopt, "fb-nonce-1", o.success(), o.failure()); });
  ASSERT_EQ(fb.events, std::vector<std::string>{"success"}) << fb.message();
  EXPECT_EQ(lastRequest("quickLoginUrl")[t.outsideLoginKey()][t.dataKey()][t.authTokenKey()], "") << "absent texts go as \"\"";
  // Held here because the current account is cleared below and the later login is compared with
  // this one.
  AccountStore::Record player = AccountStore::currentAccount();
  EXPECT_EQ(player->loginTypeValue(), LoginType::facebook);
  EXPECT_EQ(player->facebookBound, true);
  EXPECT_EQ(player->facebookNonce, "fb-nonce-1");

  Outcome vk = run([](ApiService& s, Outcome& o) { s.bindVk("vk-200", "vk-access-token-1", o.success(), o.failure()); });
  ASSERT_EQ(vk.events, std::vector<std::string>{"success"}) << vk.message();
  EXPECT_EQ(AccountStore::currentAccount()->vkBound, true);
  // The VK account now signs in to the same account.
  AccountStore::clearCurrent();
  Outcome vkLogin = run([](ApiService& s, Outcome& o) { s.vkLogin("vk-200", "vk-access-token-2", o.success(), o.failure()); });
  ASSERT_EQ(vkLogin.events, std::vector<std::string>{"success"}) << vkLogin.message();
  EXPECT_EQ(AccountStore::currentAccount()->userId, player->userId);
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::facebook) << "the saved type wins";

  // Another account cannot take the bound Facebook account.
  registerAndLogin("dave");
  // No bind call was ever made for fb-100: signing in with it tied it to the first player, and
  // that alone makes it taken.
  Outcome taken = run([](ApiService& s, Outcome& o) { s.bindFacebook("fb-100", "fb-access-token-3", "auth", "n", o.success(), o.failure()); });
  EXPECT_EQ(taken.message(), "This facebook account is bound to another account");
  // fb-101 is free, so it is the empty access token that gets refused.
  Outcome noToken = run([](ApiService& s, Outcome& o) { s.bindFacebook("fb-101", "", "auth", "n", o.success(), o.failure()); });
  EXPECT_NE(noToken.message().find("is empty"), std::string::npos) << noToken.message();

  // Once the stand-in service's tokens are known, only those are accepted.
  admin("POST", "/admin/outside-tokens", Json{{"provider", "partner"}, {"userId", "p-300"}, {"token", "partner-token-ok"}});
  Outcome refused = run([](ApiService& s, Outcome& o) { s.partnerLogin("p-300", "partner-token-forged", o.success(), o.failure()); });
  EXPECT_NE(refused.message().find("is not one the partner service issued"), std::string::npos) << refused.message();
  Outcome partner = run([](ApiService& s, Outcome& o) { s.partnerLogin("p-300", "partner-token-ok", o.success(), o.failure()); });
  ASSERT_EQ(partner.events, std::vector<std::string>{"success"}) << partner.message();
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::outsidePlatform);
  EXPECT_EQ(partner.answer()[t.dataKey()]["is_new"], true);
}

TEST_F(ApiAgainstEmulator, SessionsThatAreMissingOrStale) {
  startUp();
  // No account has logged in yet, so there is no token to send and the server names that as the
  // reason.
  Outcome missing = run([](ApiService& s, Outcome& o) { s.tokenLogin(o.success(), o.failure()); });
  ASSERT_EQ(missing.events, std::vector<std::string>{"failure"});
  EXPECT_NE(missing.message().find("Missing session token"), std::string::npos) << missing.message();

  registerAndLogin("erin");
  // As if the account had logged in on another device.
  EXPECT_EQ(admin("POST", "/admin/accounts/expire-token", Json{{"name", "erin"}})["ok"], true);
  Outcome stale = run([](ApiService& s, Outcome& o) { s.reportRole(Json{{"role", "r1"}}, o.success(), o.failure()); });
  ASSERT_EQ(stale.events, std::vector<std::string>{"failure"});
  EXPECT_NE(stale.message().find("Stale session token"), std::string::npos) << stale.message();

  // With a scenario that asks for a new login instead, the SDK logs in again with the
  // stored password digest and repeats the report.
  setScenario([](Json& s) { s["accounts"] = {{"staleToken", "relogin"}}; });
  Outcome renewed = run([](ApiService& s, Outcome& o) { s.reportRole(Json{{"role", "r2"}}, o.success(), o.failure()); });
  ASSERT_EQ(renewed.events, std::vector<std::string>{"success"}) << renewed.message();
  EXPECT_EQ(received("passwordLoginUrl"), 1u);
  // The refused r1, the r2 that was answered with a request for a new login, and the repeated r2
  // make three. Registration does not go through the password login, so the single one received is
  // the renewal.
  EXPECT_EQ(received("roleReportUrl"), 3u);
  EXPECT_EQ(lastRequest("roleReportUrl")["role"], "r2");

  // A re-login the server refuses logs out, shows its message and fails the report.
  emulator->withState([](server::EmulatorState& s) {
    // Both columns have to change. With the token alone, the SDK would log in again with its
    // stored digest and succeed as it did for r2; the foreign digest makes that login fail.
    s.storage().database().statement("UPDATE accounts SET token = 'elsewhere', password_digest = 'x' WHERE name = 'erin'")->run();
  });
  Outcome out = run([](ApiService& s, Outcome& o) { s.reportRole(Json{{"role", "r3"}}, o.success(), o.failure()); });
  ASSERT_EQ(out.events, std::vector<std::string>{"failure"});
  EXPECT_EQ(out.message(), "Wrong account name or password");
  // A count of one shows that the earlier stale token, which only failed its report, caused no
  // logout; the same goes for the alert.
  EXPECT_EQ(core().logoutCount(), 1);
  ASSERT_EQ(alerts().shown().size(), 1u);
  EXPECT_EQ(alerts().shown()[0].message, "Wrong account name or password");
}

TEST_F(ApiAgainstEmulator, OrdersReceiptsAndPolling) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  setScenario([](Json& s) {
    // Pending here means that even a credited order never reports paid, which lets the polling
    // below run to its limit.
    s["orders"] = {{"channels", Json::array({{{"name", "App Store"}, {"type", "appstore"}},
                                             {{"name", "Web"}, {"type", "web"}, {"payUrl", "${EMULATOR_URL}/pay/{orderId}"}}})},
                   {"currency", "EUR"},
                   {"status", "pending"}};
  });
  registerAndLogin("frank");
  const std::string orderId = createOrder(false, kGems330);
  ASSERT_FALSE(orderId.empty());
  const Json created = lastAnswer("orderUrl")[t.dataKey()];
  EXPECT_EQ(lastRequest("orderUrl")[kGameOrderKey], "G-1");
  EXPECT_EQ(created["price"], "4.99") << "priced from the store catalogue";
  EXPECT_EQ(created["currency"], "EUR");
  EXPECT_EQ(created["channels"][1]["payUrl"], emulator->baseUrl() + "/pay/" + orderId);
  Outcome receipt = run([&](ApiService& s, Outcome& o) {
    // The receipt is in USD although the order's answer says EUR, and it is accepted: the
    // scenario's currency changes what the answer shows, not what the receipt is held against.
    s.verifyReceipt(receiptRequest(orderId, "T-1", signedReceipt({{"T-1", kGems330, "4.99"}})), o.success(), o.failure());
  });
  EXPECT_EQ(receipt.events, std::vector<std::string>{"success"}) << receipt.message();

  // Pending for ever, credited or not: limit 10 answers once, with the eleventh answer, 20 s on.
  Outcome polled;
  // Called without run(), because the virtual time that drain() returns is needed.
  ApiService::create()->queryOrder(false, orderId, polled.success(), polled.failure(), 10);
  const double waited = drain();
  ASSERT_EQ(polled.events, std::vector<std::string>{"success"}) << polled.message();
  // The first query goes out at once and ten more follow at 2 s each: 1 + 10 = 11 queries and 10 x
  // 2 = 20 s.
  EXPECT_DOUBLE_EQ(waited, 20.0);
  EXPECT_EQ(received("orderStatusUrl"), 11u);
  EXPECT_EQ(ApiService::orderStatus(t, polled.answer()), 0);

  // The SDK and the emulator agree on where the status is: paid after two pending
  // queries counted from the credit, so the SDK's polling stops at the third answer.
  setScenario([](Json& s) { s["orders"] = {{"status", "paid"}, {"pendingQueries", 2}}; });
  const std::string secondId = createOrder(true, kGems60);
  // A limit of 0 sends one query and hands its answer on, pending or not, without setting a timer.
  Outcome early = run([&](ApiService& s, Outcome& o) { s.queryOrder(true, secondId, o.success(), o.failure(), 0); });
  EXPECT_EQ(ApiService::orderStatus(t, early.answer()), 0) << "not paid before it is credited";
  Outcome credit = run([&](ApiService& s, Outcome& o) {
    s.verifyReceipt(receiptRequest(secondId, "T-2", signedReceipt({{"T-2", kGems60, "0.99"}})), o.success(), o.failure());
  });
  ASSERT_EQ(credit.events, std::vector<std::string>{"success"}) << credit.message();
  Outcome paid = run([&](ApiService& s, Outcome& o) { s.queryOrder(true, secondId, o.success(), o.failure(), 10); });
  ASSERT_EQ(paid.events, std::vector<std::string>{"success"}) << paid.message();
  EXPECT_EQ(ApiService::orderStatus(t, paid.answer()), 1);
  // One query before the credit, then two pending ones and the paid one after it. Had the early
  // query counted towards the two pending ones, the paid answer would have come sooner and the
  // total would be 3.
  EXPECT_EQ(received("alternateOrderStatusUrl"), 4u);
  EXPECT_FALSE(paid.answer().contains(t.orderKey())) << "the status has one place in the answer";

  Outcome unknown = run([](ApiService& s, Outcome& o) { s.queryOrder(false, "GS-none", o.success(), o.failure(), 10); });
  EXPECT_EQ(unknown.message(), "Unknown order GS-none");
}

// Each receipt against the ledger, in order: what the server answers and how many
// credits it holds afterwards.
TEST_F(ApiAgainstEmulator, TheLedgerCreditsAGoodReceiptOnceAndRefusesTheRest) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  // Bob orders first and alice logs in after him, so alice is the current player for each case and
  // bob's order is somebody else's.
  registerAndLogin("bob");
  const std::string bobs = createOrder(false, kGems60);
  registerAndLogin("alice");
  const std::string first = createOrder(false, kGems60);
  const std::string second = createOrder(false, kGems60);
  ASSERT_FALSE(bobs.empty() || first.empty() || second.empty());

  const std::string good = signedReceipt({{"T-1", kGems60, "0.99"}});
  // Signed but not yet encoded, so that the last 32 bytes can be cut off before the Base64 step.
  // The result is well-formed Base64 whose content lacks its signature.
  const std::string signedPart = platform::storekit::signReceipt(
      {"com.gameshell.demo", {{"T-7", kGems60, "0.99", "USD", "2026-12-19T10:30:00Z"}}}, receiptKey());
  const std::string unsignedReceipt = platform::base64Encode(signedPart.substr(0, signedPart.size() - 32));
  struct Case {
    const char* name;
    std::string orderId;
    std::string transactionId;
    std::string receipt;
    std::string refusal;  // "" for success
    // The ledger's running total after the case, not what the case added.
    std::size_t creditsAfter;
  };
  // The cases build on each other and cannot be reordered: the first credit of T-1 is what the
  // later "already credited" and "already paid" refusals refer to. The truncated receipt is cut to
  // a multiple of four characters, so it stays valid Base64 and is refused for its length: from
  // 300 characters, 300 / 2 = 150, 150 / 4 = 37, 37 x 4 = 148 remain.
  const std::vector<Case> cases = {
      {"a good receipt is credited", first, "T-1", good, "", 1},
      {"the same again answers success and credits nothing", first, "T-1", good, "", 1},
      {"a forged signature", second, "T-2", signedReceipt({{"T-2", kGems60, "0.99"}}, "another-key"),
       "Receipt refused: bad signature", 1},
      {"another product", second, "T-3", signedReceipt({{"T-3", kGems330, "4.99"}}),
       "Receipt refused: transaction T-3 bought " + std::string(kGems330) + ", order " + second + " is for " + kGems60, 1},
      {"another price", second, "T-4", signedReceipt({{"T-4", kGems60, "0.49"}}),
       "Receipt refused: transaction T-4 paid 0.49 USD, order " + second + " costs 0.99 USD", 1},
      {"another player's order", bobs, "T-5", signedReceipt({{"T-5", kGems60, "0.99"}}),
       "The order " + bobs + " belongs to another account", 1},
      {"a transaction credited to another order", second, "T-1", good,
       "Transaction T-1 was already credited to order " + first, 1},
      {"a transaction the receipt does not hold", second, "T-9", good,
       "Receipt refused: transaction T-9 is not in the receipt", 1},
      {"a receipt that is not Base64", second, "T-6", "%%not base64%%", "Receipt refused: not Base64", 1},
      {"an unsigned receipt", second, "T-7", unsignedReceipt, "Receipt refused: truncated", 1},
      {"a truncated receipt", second, "T-1", good.substr(0, good.size() / 2 / 4 * 4), "Receipt refused: truncated", 1},
      {"an order already paid, by another transaction", first, "T-8", signedReceipt({{"T-8", kGems60, "0.99"}}),
       "Order " + first + " is already paid by transaction T-1", 1},
      {"the same price written otherwise", second, "T-10", signedReceipt({{"T-10", kGems60, "0.990"}}), "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run([&](ApiService& s, Outcome& o) {
      s.verifyReceipt(receiptRequest(c.orderId, c.transactionId, c.receipt), o.success(), o.failure());
    });
    if (c.refusal.empty()) {
      EXPECT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
    } else {
      // Stops the test if the refusal did not come, since the error read below would not exist.
      ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
      EXPECT_EQ(o.message(), c.refusal);
      EXPECT_EQ(o.errors[0]->code, t.serverErrorCode());
    }
    EXPECT_EQ(admin("GET", "/admin/orders")["credits"].size(), c.creditsAfter);
  }
  Json ledger = admin("GET", "/admin/orders");
  EXPECT_EQ(ledger["credits"][0]["orderId"], first);
  EXPECT_EQ(ledger["credits"][0]["storeTransactionId"], "T-1");
  // Refused receipts are kept as well, so there is one entry for each case.
  EXPECT_EQ(ledger["receipts"].size(), cases.size());
  // T-1 paid the first order and T-10 the second, so bob's is the one order that must still be
  // unpaid.
  for (const Json& order : ledger["orders"])
    EXPECT_EQ(order["paid"], order["orderId"] != bobs) << order["orderId"];

  // Requests the server cannot take: nothing is stored for them.
  Outcome missing = run([&](ApiService& s, Outcome& o) { s.verifyReceipt(Json{{"orderId", second}}, o.success(), o.failure()); });
  EXPECT_EQ(missing.events, std::vector<std::string>{"failure"});
  Outcome unknownProduct = run([](ApiService& s, Outcome& o) {
    s.createOrder(false, Json{{kProductKey, "com.example.nothing"}}, o.success(), o.failure());
  });
  EXPECT_EQ(unknownProduct.message(), "Unknown product com.example.nothing: the store sells no such product");
  // Bob's order and alice's two; the unknown product created none.
  EXPECT_EQ(admin("GET", "/admin/orders")["orders"].size(), 3u);
  EXPECT_EQ(admin("GET", "/admin/orders")["credits"].size(), 2u);
}

// The server credits the receipt but its answer is lost: the SDK's retry of the same
// request is answered success without a second credit.
TEST_F(ApiAgainstEmulator, AReceiptWhoseAnswerIsLostIsCreditedOnce) {
  startUp();
  registerAndLogin("carol");
  const std::string orderId = createOrder(false, kGems60);
  // The fault applies to one request. The server does its work and then drops the connection, so
  // the retry meets a ledger that already holds T-1.
  ASSERT_TRUE(emulator->addFault("receiptUrl", Json{{"kind", "run_then_drop"}}, 1));
  Outcome o = run([&](ApiService& s, Outcome& o) {
    s.verifyReceipt(receiptRequest(orderId, "T-1", signedReceipt({{"T-1", kGems60, "0.99"}})), o.success(), o.failure());
  });
  ASSERT_EQ(o.events, std::vector<std::string>{"success"}) << o.message();
  const auto exchanges = emulator->exchanges("receiptUrl");
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].httpStatus, 0) << "the first answer never went out";
  // The member tells whether that very request added the credit. The SDK gets only the second
  // answer, with false in it, and still reports success.
  EXPECT_EQ(exchanges[0].answer[strings().view<sdk::NetStrings>().dataKey()]["credited"], true);
  EXPECT_EQ(exchanges[1].answer[strings().view<sdk::NetStrings>().dataKey()]["credited"], false);
  EXPECT_EQ(admin("GET", "/admin/orders")["credits"].size(), 1u);
}

// The web channel's payment page: shown, paid once, a credit without a store transaction.
TEST_F(ApiAgainstEmulator, TheWebPaymentPagePaysItsOrder) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  registerAndLogin("dora");
  const std::string orderId = createOrder(false, kGems330);
  // A bare HTTP client plays the browser here, as the payment page is not an operation of the SDK.
  httplib::Client http("127.0.0.1", emulator->port());
  const std::string path = "/pay/" + orderId;
  httplib::Result shown = http.Get(path.c_str());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find("4.99 USD"), std::string::npos) << shown->body;
  EXPECT_NE(shown->body.find("<form method=\"post\" action=\"" + path + "\">"), std::string::npos) << shown->body;

  // The same form is posted twice. The first post pays and the second finds the order paid; both
  // answer 200, so only the page's title tells them apart.
  for (const char* title : {"Payment received", "Already paid"}) {
    httplib::Result paid = http.Post(path.c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->status, 200);
    EXPECT_NE(paid->body.find(title), std::string::npos) << paid->body;
  }
  Json credits = admin("GET", "/admin/orders")["credits"];
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_EQ(credits[0]["orderId"], orderId);
  // The null marks a payment that did not come through the store, which is also why the later
  // refusal says "(web)" and names no transaction.
  EXPECT_TRUE(credits[0]["storeTransactionId"].is_null());
  EXPECT_EQ(credits[0]["source"], "web");
  Outcome status = run([&](ApiService& s, Outcome& o) { s.queryOrder(false, orderId, o.success(), o.failure(), 0); });
  EXPECT_EQ(ApiService::orderStatus(t, status.answer()), 1);
  // A store receipt for the order paid on the web is refused.
  Outcome late = run([&](ApiService& s, Outcome& o) {
    s.verifyReceipt(receiptRequest(orderId, "T-1", signedReceipt({{"T-1", kGems330, "4.99"}})), o.success(), o.failure());
  });
  EXPECT_EQ(late.message(), "Order " + orderId + " is already paid (web)");

  EXPECT_EQ(http.Get("/pay/GS-none")->status, 404);
  EXPECT_EQ(http.Post("/pay/GS-none", "", "application/x-www-form-urlencoded")->status, 404);
  setScenario([](Json& s) { s["orders"] = {{"status", "failed"}}; });
  const std::string failing = createOrder(false, kGems60);
  httplib::Result refused = http.Post(("/pay/" + failing).c_str(), "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  // An order the scenario has failed exists but takes no payment, so the page answers 409, unlike
  // the 404 for an unknown order.
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(admin("GET", "/admin/orders")["credits"].size(), 1u);
}

TEST_F(ApiAgainstEmulator, ReportsChannelSettingsAndTheAccountRequest) {
  startUp();
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  registerAndLogin("grace");
  ApiService::create()->reportValue("aux-value-1");
  ApiService::create()->submitPair("first-value", std::nullopt);
  // Neither report has a callback, so draining is the way to know that both have arrived.
  drain();
  EXPECT_EQ(lastRequest("valueReportUrl")[t.reportValueKey()], "aux-value-1");
  EXPECT_EQ(lastRequest("pairReportUrl")[t.payloadKey()],
            (Json{{t.firstValueKey(), "first-value"}, {t.secondValueKey(), ""}}));

  // Maps a submitted text to its result. "item-1" has an entry and comes back as "result-1";
  // "item-2" has none and comes back as it was sent.
  setScenario([](Json& s) { s["reports"] = {{"textListResults", {{"item-1", "result-1"}}}}; });
  Outcome list = run([](ApiService& s, Outcome& o) { s.submitTextList("a", std::nullopt, Json::array({"item-1", "item-2"}), o.success(), o.failure()); });
  ASSERT_EQ(list.events, std::vector<std::string>{"success"}) << list.message();
  EXPECT_EQ(list.answer()[t.payloadKey()], Json::array({"result-1", "item-2"}));
  EXPECT_EQ(lastRequest("textListUrl")[t.payloadKey()][t.listSecondKey()], "");
  Outcome empty = run([](ApiService& s, Outcome& o) { s.submitTextList(std::nullopt, std::nullopt, std::nullopt, o.success(), o.failure()); });
  EXPECT_EQ(empty.events, std::vector<std::string>{"success"}) << empty.message();
  // An absent list travels as an empty array, just as absent texts travel as "".
  EXPECT_EQ(lastRequest("textListUrl")[t.payloadKey()][t.listKey()], Json::array());

  Outcome role = run([](ApiService& s, Outcome& o) { s.reportRole(Json{{"zone", "z1"}, {"level", "3"}}, o.success(), o.failure()); });
  EXPECT_EQ(role.events, std::vector<std::string>{"success"}) << role.message();

  // Without a channel in the scenario the server refuses, which ends the fetching.
  Outcome none;
  // There is only a success callback, so a refusal can be seen only as the absence of events.
  ApiService::create()->fetchChannelConfig(none.success());
  drain();
  EXPECT_TRUE(none.events.empty());
  // drain() would have moved the clock over a retry timer, so a single request shows that the
  // refusal was final.
  EXPECT_EQ(received("channelConfigUrl"), 1u);
  setScenario([](Json& s) {
    s["channel"] = {{"host", "127.0.0.1"}, {"port", "1883"}, {"userName", "game"}, {"password", "broker-secret-1"},
                    {"clientId", "client-{userId}"}, {"keepAlive", 60},
                    {"topics", Json::array({{{"topic", "user/{userId}"}, {"qos", 1}}})}};
  });
  Outcome channel;
  ApiService::create()->fetchChannelConfig(channel.success());
  drain();
  ASSERT_EQ(channel.events, std::vector<std::string>{"success"});
  const std::string userId = *AccountStore::currentAccount()->userId;
  const Json& config = channel.answer()[t.dataKey()];
  // The placeholder must be gone from the whole configuration, topics included; the next check
  // shows that the player's id took its place.
  EXPECT_EQ(config.dump().find("{userId}"), std::string::npos);
  EXPECT_NE(config.dump().find("client-" + userId), std::string::npos) << config;

  Outcome request = run([](ApiService& s, Outcome& o) { s.postAccountRequest(o.success(), o.failure()); });
  EXPECT_EQ(request.events, std::vector<std::string>{"success"}) << request.message();
}

TEST_F(ApiAgainstEmulator, TheOperationsAdminEndpoints) {
  startUp();
  registerAndLogin("ivy");
  Json accounts = admin("GET", "/admin/accounts")["accounts"];
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["name"], "ivy");
  EXPECT_EQ(accounts[0]["kind"], "registered");
  EXPECT_EQ(accounts[0]["token"], *AccountStore::currentAccount()->token);
  EXPECT_FALSE(accounts[0].dump().find(kPassword) != std::string::npos) << "no password digest is shown";
  // An unknown account is 404, while a body that is no object and an unknown provider are 400.
  admin("POST", "/admin/accounts/expire-token", Json{{"name", "nobody"}}, 404);
  admin("POST", "/admin/accounts/expire-token", Json::array(), 400);
  admin("POST", "/admin/outside-tokens", Json{{"provider", "myspace"}, {"userId", "1"}, {"token", "t"}}, 400);

  sendCode("9005550000");
  Json codes = admin("GET", "/admin/codes")["codes"];
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]["phone"], "9005550000");
  EXPECT_EQ(codes[0]["codeType"], "login");
  admin("GET", "/admin/codes?phone=9005550001&areaCode=7", nullptr, 404);
  // A code past its lifetime is refused.
  setScenario([](Json& s) { s["accounts"] = {{"codeLifetimeSeconds", 0}}; });
  Outcome late = run([&](ApiService& s, Outcome& o) { s.bindPhone("9005550000", codeFor("9005550000", "7"), "7", o.success(), o.failure()); });
  EXPECT_EQ(late.message(), "The verification code has expired; ask for a new one");

  // Orders the scenario fails, receipts, and settling through the admin interface.
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  setScenario([](Json& s) { s["orders"] = {{"status", "failed"}}; });
  const std::string orderId = createOrder(false, kGems60);
  Outcome failed = run([&](ApiService& s, Outcome& o) { s.queryOrder(false, orderId, o.success(), o.failure(), 10); });
  EXPECT_EQ(ApiService::orderStatus(t, failed.answer()), -1);
  const std::string receipt = signedReceipt({{"T-1", kGems60, "0.99"}});
  Outcome refused = run([&](ApiService& s, Outcome& o) { s.verifyReceipt(receiptRequest(orderId, "T-1", receipt), o.success(), o.failure()); });
  EXPECT_EQ(refused.message(), "Order " + orderId + " has failed; it takes no payment");
  Json orders = admin("GET", "/admin/orders")["orders"];
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["orderId"], orderId);
  // The limit allowed more queries, but a failed order is a final answer and the first one ended
  // the polling.
  EXPECT_EQ(orders[0]["queries"], 1);
  EXPECT_EQ(orders[0]["params"][kGameOrderKey], "G-1");
  EXPECT_EQ(orders[0]["productId"], kGems60);
  ASSERT_EQ(orders[0]["receipts"].size(), 1u);
  EXPECT_EQ(orders[0]["receipts"][0]["params"]["receipt"], receipt);
  // A refused receipt stays with its order, marked as not accepted, and leaves the credits empty.
  EXPECT_EQ(orders[0]["receipts"][0]["accepted"], false);
  EXPECT_TRUE(orders[0]["credits"].empty());
  // Settled paid by the admin interface: credited (without a store transaction).
  admin("POST", "/admin/orders/settle", Json{{"orderId", orderId}, {"status", "paid"}});
  Outcome paid = run([&](ApiService& s, Outcome& o) { s.queryOrder(false, orderId, o.success(), o.failure(), 10); });
  EXPECT_EQ(ApiService::orderStatus(t, paid.answer()), 1);
  orders = admin("GET", "/admin/orders")["orders"];
  ASSERT_EQ(orders[0]["credits"].size(), 1u);
  EXPECT_EQ(orders[0]["credits"][0]["source"], "admin");
  // Settling again to the same status is answered 200 and adds nothing.
  admin("POST", "/admin/orders/settle", Json{{"orderId", orderId}, {"status", "paid"}});
  EXPECT_EQ(admin("GET", "/admin/orders")["credits"].size(), 1u) << "settled twice, credited once";
  // A paid order cannot be turned into a failed one, hence the 409; the two calls after it show
  // 404 for an unknown order and 400 for an unknown status.
  admin("POST", "/admin/orders/settle", Json{{"orderId", orderId}, {"status", "failed"}}, 409);
  admin("POST", "/admin/orders/settle", Json{{"orderId", "GS-none"}, {"status", "paid"}}, 404);
  admin("POST", "/admin/orders/settle", Json{{"orderId", orderId}, {"status", "maybe"}}, 400);

  ApiService::create()->submitPair("p1", "p2");
  drain();
  Json reports = admin("GET", "/admin/reports?kind=pair")["reports"];
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["payload"][strings().view<sdk::NetStrings>().secondValueKey()], "p2");
  EXPECT_EQ(reports[0]["userId"], *AccountStore::currentAccount()->userId);
}

TEST_F(ApiAgainstEmulator, MalformedRequestsAndBadSignaturesAreRefusedWithAClearMessage) {
  startUp();
  // The phone is a single space, which the server reports as empty, so blank texts do not pass for
  // values.
  Outcome noPhone = run([](ApiService& s, Outcome& o) { s.sendVerificationCode("login", " ", "7", o.success(), o.failure()); });
  EXPECT_EQ(noPhone.message(), "Malformed request: \"phone\" in the request is empty");
  Outcome plain = run([](ApiService& s, Outcome& o) { s.registerAccount("henry", "not-a-digest", o.success(), o.failure()); });
  EXPECT_NE(plain.message().find("must be the MD5 digest"), std::string::npos) << plain.message();

  // Changes the key on the SDK's side only, so from here on its signatures no longer match what
  // the emulator computes with the issued key.
  state().setSignKey("not-the-key");
  Outcome unsigned_ = run([](ApiService& s, Outcome& o) { s.guestLogin(o.success(), o.failure()); });
  EXPECT_NE(unsigned_.message().find("Bad signature"), std::string::npos) << unsigned_.message();
  // Neither the refused registration nor the refused guest login may leave an account behind.
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
}

}  // namespace
}  // namespace integration
