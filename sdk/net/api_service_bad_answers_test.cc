// Server answers that lack what the operations read, for every operation, through the
// real transport and envelope (the fake URL session only stands in for the wire): each
// gets its stated result (an unknown-status failure, a refusal, an incomplete-answer
// failure or a success), nothing crashes, and an answer that is not a success changes
// nothing in the account store, the user defaults or the runtime state.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/user_defaults.h"
#include "sdk/net/account_store.h"
#include "sdk/base/digest.h"
#include "sdk/base/extra_settings.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/net/api_service.h"
#include "sdk/net/core_actions.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/net_test_fixture.h"

namespace sdk {
namespace {

using platform::Error;
using platform::Json;
using sdk::testing::answerWith;
using sdk::testing::Outcome;

constexpr const char* kBase = "http://127.0.0.1:9/api/";


// What an operation touches besides its callbacks.
enum class Touches {
  nothing,         // only reads the answer (or nothing at all)
  account,         // a login: its answer's data must be a usable account
  currentAccount,  // updates the current account on success, whatever the data holds
};

struct Operation {
  const char* name;
  std::string urlField;
  Touches touches;
  std::function<void(ApiService&, Outcome&)> call;
};

class ApiServiceBadAnswersTest : public sdk::testing::NetFixture {
 protected:
  ApiServiceBadAnswersTest() {
    auto urls = std::make_shared<UrlSet>();
    for (const std::string& field : propertyNames(UrlSet::describe()))
      UrlSet::describe().findField(field)->accessor->assign(*urls, Json(kBase + field));
    state().setUrlSet(urls);
    state().setSignKey("kept-sign-key");
    auto current = std::make_shared<AccountRecord>();
    current->userId = "u-1";
    current->userName = "alice";
    current->token = "alice-token";
    current->passwordDigest = md5Hex("alice-password");
    current->setLoginType(LoginType::password);
    EXPECT_TRUE(AccountStore::saveToList(current));
    EXPECT_TRUE(AccountStore::setCurrent(current));
  }

  const StringTable& t() { return strings(); }
  Json status(const std::string& value) { return Json{{t().statusKey(), value}}; }
  Json success(Json data) {
    Json answer = status(t().view<NetStrings>().successStatus());
    answer[t().view<NetStrings>().dataKey()] = std::move(data);
    return answer;
  }

  // Everything an answer could change, in one value.
  Json snapshot() {
    Json saved = Json::array();
    for (const auto& r : AccountStore::savedAccounts()) saved.push_back(toDictionary(*r));
    AccountStore::Record current = AccountStore::currentAccount();
    auto config = state().serverConfig();
    auto extra = state().extraSettings();
    auto services = state().serviceSettings();
    return Json{{"current", current ? toDictionary(*current) : Json()},
                {"saved", saved},
                {"loginResult", AccountStore::loginResult().value_or(Json())},
                {"urlSet", state().urlSet() ? toDictionary(*state().urlSet()) : Json()},
                {"signKey", state().signKey() ? Json(*state().signKey()) : Json()},
                {"serverConfig", config ? toDictionary(*config) : Json()},
                {"extraSettings", extra ? toDictionary(*extra) : Json()},
                {"serviceSettings", services ? toDictionary(*services) : Json()},
                {"hostIndex", env->shared<platform::UserDefaults>().object(t().view<NetStrings>().hostIndexKey()).value_or(Json())},
                {"screens", core().screenRequests().size()},
                {"logouts", core().logoutCount()}};
  }
  RecordingCoreActions& core() { return dynamic_cast<RecordingCoreActions&>(env->shared<CoreActions>()); }

  void settle() {
    for (int round = 0; round < 50; ++round) {
      const std::size_t before = session->requestCount();
      session->flush();
      loop().runUntilIdle();
      if (session->requestCount() == before) return;
    }
    ADD_FAILURE() << "requests kept coming";
  }

  // Every operation against each answer in turn, each on a fresh service; `check` gets
  // the operation, the answer, what reached the callbacks and the state from before.
  template <class Check>
  void eachOperationAnswering(const std::vector<Json>& answers, Check check) {
    for (const Operation& op : operations()) {
      for (const Json& body : answers) {
        SCOPED_TRACE(std::string(op.name) + " " + body.dump());
        const Json before = snapshot();
        session->enqueueAnswer(kBase + op.urlField, answerWith(body));
        Outcome o;
        op.call(*std::make_shared<ApiService>(env.env()), o);
        settle();
        check(op, body, o, before);
      }
    }
  }

  static std::vector<Operation> operations() {
    const Json order{{"gameOrderId", "G-1"}};
    return {
        {"register", "registerUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.registerAccount("bob", md5Hex("pw"), o.success(), o.failure()); }},
        {"password login", "passwordLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.loginWithPassword("bob", md5Hex("pw"), o.success(), o.failure()); }},
        {"guest login", "quickLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.guestLogin(o.success(), o.failure()); }},
        {"token login", "tokenLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.tokenLogin(o.success(), o.failure()); }},
        {"facebook login", "quickLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.facebookLogin("fb", "acc", "auth", "n", o.success(), o.failure()); }},
        {"vk login", "quickLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.vkLogin("vk", "acc", o.success(), o.failure()); }},
        {"partner login", "quickLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.partnerLogin("p", "tok", o.success(), o.failure()); }},
        {"phone login", "phoneLoginUrl", Touches::account,
         [](ApiService& s, Outcome& o) { s.phoneLogin("900", "123456", "+7", std::nullopt, o.success(), o.failure()); }},
        {"facebook bind", "facebookBindUrl", Touches::currentAccount,
         [](ApiService& s, Outcome& o) { s.bindFacebook("fb", "acc", "auth", "n", o.success(), o.failure()); }},
        {"vk bind", "vkBindUrl", Touches::currentAccount,
         [](ApiService& s, Outcome& o) { s.bindVk("vk", "acc", o.success(), o.failure()); }},
        {"change password", "changePasswordUrl", Touches::currentAccount,
         [](ApiService& s, Outcome& o) { s.changePassword(md5Hex("alice-password"), md5Hex("new"), {}, o.failure()); }},
        {"reset password", "resetPasswordUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) {
           s.resetPasswordByPhone("900", "123456", "+7", md5Hex("new"), o.success(), o.failure());
         }},
        {"send code", "sendCodeUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) { s.sendVerificationCode("login", "900", "+7", o.success(), o.failure()); }},
        {"bind phone", "bindPhoneUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) { s.bindPhone("900", "123456", "+7", o.success(), o.failure()); }},
        {"account request", "accountRequestUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) { s.postAccountRequest(o.success(), o.failure()); }},
        {"create order", "orderUrl", Touches::nothing,
         [order](ApiService& s, Outcome& o) { s.createOrder(false, order, o.success(), o.failure()); }},
        {"verify receipt", "receiptUrl", Touches::nothing,
         [order](ApiService& s, Outcome& o) { s.verifyReceipt(order, o.success(), o.failure()); }},
        {"query order", "orderStatusUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) { s.queryOrder(false, "O-1", o.success(), o.failure(), 0); }},
        {"report role", "roleReportUrl", Touches::nothing,
         [order](ApiService& s, Outcome& o) { s.reportRole(order, o.success(), o.failure()); }},
        {"text list", "textListUrl", Touches::nothing,
         [](ApiService& s, Outcome& o) { s.submitTextList("a", "b", std::nullopt, o.success(), o.failure()); }},
    };
  }
};

// Answers that say nothing usable: no status, an unknown one, or one that is no text.
TEST_F(ApiServiceBadAnswersTest, AnAnswerWithoutAKnownStatusFailsWithItsOwnErrorAndChangesNothing) {
  const std::vector<Json> answers = {Json::object(),
                                     Json{{t().view<NetStrings>().dataKey(), {{"id", "u-9"}, {"token", "t"}}}},
                                     status("someday"),
                                     status(""),
                                     Json{{t().statusKey(), 1}},
                                     Json{{t().statusKey(), nullptr}},
                                     Json{{t().statusKey(), Json::array({t().view<NetStrings>().successStatus()})}}};
  eachOperationAnswering(answers, [&](const Operation& op, const Json& body, const Outcome& o, const Json& before) {
    ASSERT_EQ(o.events, std::vector<std::string>{"failure"}) << "one callback, never silence";
    ASSERT_TRUE(o.errors[0]);
    EXPECT_EQ(o.errors[0]->code, t().view<sdk::NetStrings>().unknownStatusCode());
    EXPECT_EQ(o.errors[0]->domain, t().view<sdk::NetStrings>().networkErrorDomain());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(session->unusedAnswerCount(), 0u) << "the request went out";
  });
}

TEST_F(ApiServiceBadAnswersTest, ARefusalWithoutAMessageIsARefusalWithAnEmptyDescriptionAndChangesNothing) {
  const std::vector<Json> answers = {status(t().view<NetStrings>().errorStatus()),
                                     Json{{t().statusKey(), t().view<NetStrings>().errorStatus()}, {t().view<NetStrings>().messageKey(), 42}},
                                     Json{{t().statusKey(), t().view<NetStrings>().errorStatus()}, {t().view<NetStrings>().dataKey(), {{"id", "u-9"}}}}};
  eachOperationAnswering(answers, [&](const Operation& op, const Json& body, const Outcome& o, const Json& before) {
    ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
    ASSERT_TRUE(o.errors[0]);
    EXPECT_EQ(o.errors[0]->code, t().serverErrorCode());
    EXPECT_EQ(o.errors[0]->description, "");
    EXPECT_EQ(snapshot(), before);
  });
}

// A success without the data a login reads is an incomplete answer; the other
// operations take it as it is.
TEST_F(ApiServiceBadAnswersTest, ASuccessLackingItsDataFailsALoginAndLeavesTheStoreAsItWas) {
  const std::vector<Json> answers = {
      status(t().view<NetStrings>().successStatus()),
      success(nullptr),
      success("u-9"),
      success(Json::array({{{"id", "u-9"}}})),
      success(Json::object()),
      success(Json{{t().userNameKey(), "mallory"}}),                        // no id, no token
      success(Json{{"id", "u-9"}, {t().userNameKey(), "mallory"}}),         // no token
      success(Json{{"id", "u-9"}, {"token", "  "}, {t().userNameKey(), "m"}}),  // a blank token
      success(Json{{"token", "t-9"}, {t().userNameKey(), "mallory"}}),      // no id
  };
  eachOperationAnswering(answers, [&](const Operation& op, const Json& body, const Outcome& o, const Json& before) {
    if (op.touches == Touches::account) {
      ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
      ASSERT_TRUE(o.errors[0]);
      EXPECT_EQ(o.errors[0]->code, t().view<NetStrings>().answerIncompleteCode());
      EXPECT_EQ(o.errors[0]->domain, t().view<NetStrings>().networkErrorDomain());
      EXPECT_EQ(snapshot(), before) << "no account without its id and token is stored";
      return;
    }
    if (op.name != std::string("change password")) {
      ASSERT_EQ(o.events, std::vector<std::string>{"success"});
      EXPECT_EQ(o.answers[0], body);
    } else {
      EXPECT_TRUE(o.events.empty()) << "called without a success callback";
    }
    if (op.touches == Touches::nothing) {
      EXPECT_EQ(snapshot(), before);
    }
    // What the binds and the password change write is the current account's own.
    ASSERT_TRUE(AccountStore::currentAccount());
    EXPECT_EQ(AccountStore::currentAccount()->userId, "u-1");
    EXPECT_EQ(AccountStore::currentAccount()->token, "alice-token");
    EXPECT_EQ(AccountStore::savedAccounts().size(), 1u);
  });
}

TEST_F(ApiServiceBadAnswersTest, APhoneAnswerListingAccountsIsAChoiceEvenWithoutAnIdOrToken) {
  const Json before = snapshot();
  const Json body = success(Json{{"accounts", Json::array({{{"name", "x"}}, {{"name", "y"}}})}});
  session->enqueueAnswer(kBase + std::string("phoneLoginUrl"), answerWith(body));
  Outcome o;
  std::make_shared<ApiService>(env.env())->phoneLogin("900", "1", "+7", std::nullopt, o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ApiServiceBadAnswersTest, AGuestAnswerWithoutItsIssuedPasswordStillOpensTheCredentialsWithAnEmptyOne) {
  AccountStore::clearCurrent();
  const Json body = success(Json{{"id", "g-1"}, {"token", "g-token"}, {t().userNameKey(), "guest-1"}});
  session->enqueueAnswer(kBase + std::string("quickLoginUrl"), answerWith(body));
  Outcome o;
  std::make_shared<ApiService>(env.env())->guestLogin(o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  ASSERT_TRUE(AccountStore::currentAccount());
  EXPECT_EQ(AccountStore::currentAccount()->userId, "g-1");
  EXPECT_FALSE(AccountStore::currentAccount()->passwordDigest) << "no digest of a password that never came";
  ASSERT_EQ(core().screenRequests().size(), 1u);
  EXPECT_EQ(core().screenRequests()[0].value[t().view<NetStrings>().nameKey()], "guest-1");
  EXPECT_TRUE(core().screenRequests()[0].value[t().view<NetStrings>().passwordKey()].is_null());
}

TEST_F(ApiServiceBadAnswersTest, AStartUpAnswerWithMembersOfTheWrongKindKeepsWhatWasThere) {
  auto config = std::make_shared<ServerConfig>();
  state().setServerConfig(config);
  const Json before = snapshot();
  const Json body{{t().statusKey(), t().view<NetStrings>().successStatus()},
                  {t().view<NetStrings>().urlSetKey(), "https://elsewhere.example/"},
                  {t().appCode(), Json::array({"key"})},
                  {t().view<NetStrings>().deviceGroupKey(), 7},
                  {t().view<NetStrings>().switchesKey(), Json::array()},
                  {t().view<NetStrings>().extraConfigKey(), "none"},
                  {t().view<NetStrings>().channelSettingsKey(), nullptr}};
  session->setDefaultAnswer(answerWith(body));
  Outcome o;
  std::make_shared<ApiService>(env.env())->initialize(o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  Json after = snapshot();
  after["hostIndex"] = before["hostIndex"];  // a successful start-up saves its host index
  EXPECT_EQ(after, before);
  EXPECT_EQ(state().serverConfig(), config);
}

}  // namespace
}  // namespace sdk
