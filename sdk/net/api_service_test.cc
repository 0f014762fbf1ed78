#include "sdk/net/api_service.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/path_monitor_fake.h"
#include "platform/security/keychain_store.h"
#include "sdk/net/account_store.h"
#include "sdk/net/app_identity.h"
#include "sdk/net/device_record.h"
#include "sdk/base/digest.h"
#include "sdk/base/server_config.h"
#include "sdk/net/core_actions.h"
#include "sdk/net/device_info.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/net_test_fixture.h"
#include "sdk/net/network_status.h"
#include "sdk/net/server_host_list.h"
#include "sdk/net/startup_backoff.h"

namespace sdk {
namespace {

using platform::Error;
using platform::FakeAnswer;
using platform::Json;
using sdk::testing::answerWith;
using sdk::testing::Outcome;
using sdk::testing::decodedBody;

constexpr const char* kBase = "http://127.0.0.1:9/api/";
const std::string kDigest = md5Hex("secret-password");
const std::string kNewDigest = md5Hex("new-password");


class ApiServiceTest : public sdk::testing::NetFixture {
 protected:
  ApiServiceTest() {
    auto urls = std::make_shared<UrlSet>();
    for (const std::string& field : propertyNames(UrlSet::describe()))
      UrlSet::describe().findField(field)->accessor->assign(*urls, Json(kBase + field));
    state().setUrlSet(urls);
  }

  std::shared_ptr<ApiService> service() { return std::make_shared<ApiService>(env.env()); }
  const StringTable& t() { return strings(); }
  std::string url(const std::string& field) { return kBase + field; }

  Json ok(Json data = nullptr) {
    Json answer{{t().statusKey(), t().view<NetStrings>().successStatus()}};
    if (!data.is_null()) answer[t().view<NetStrings>().dataKey()] = std::move(data);
    return answer;
  }
  Json refusal(const std::string& message) {
    return Json{{t().statusKey(), t().view<NetStrings>().errorStatus()}, {t().view<NetStrings>().messageKey(), message}};
  }
  Json relogin() { return Json{{t().statusKey(), t().view<NetStrings>().reloginStatus()}}; }
  // An account object as the server's login answers carry it (wire keys).
  Json account(const std::string& id, const std::string& name, const std::string& token,
               std::optional<std::string> password = std::nullopt) {
    AccountRecord r;
    r.userId = id;
    r.userName = name;
    r.token = token;
    r.passwordDigest = password;
    return toDictionary(r);
  }
  void answer(const std::string& field, const Json& body) { session->enqueueAnswer(url(field), answerWith(body)); }

  // Runs until nothing more happens without the clock moving.
  void settle() {
    for (int round = 0; round < 200; ++round) {
      const std::size_t before = session->requestCount();
      session->flush();
      loop().runUntilIdle();
      session->flush();
      loop().runUntilIdle();
      if (session->requestCount() == before) return;
    }
    ADD_FAILURE() << "requests kept coming";
  }
  std::vector<platform::UrlRequest> requestsTo(const std::string& field) {
    std::vector<platform::UrlRequest> out;
    for (auto& r : session->requests())
      if (r.url.rfind(url(field), 0) == 0) out.push_back(r);
    return out;
  }
  Json lastBodyTo(const std::string& field) {
    auto list = requestsTo(field);
    return list.empty() ? Json() : decodedBody(list.back());
  }
  // The app identity's dictionary as the operations send it.
  Json baseParameters() { return toDictionary(*state().appIdentity()); }

  AccountStore::Record saveAccount(const std::string& id, const std::string& name, LoginType type,
                                   std::optional<std::string> token = "token-" + std::string("x"),
                                   bool current = false) {
    auto r = std::make_shared<AccountRecord>();
    r->userId = id;
    r->userName = name;
    r->token = token;
    r->passwordDigest = kDigest;
    r->setLoginType(type);
    EXPECT_TRUE(AccountStore::saveToList(r));
    if (current) AccountStore::setCurrent(r);
    return r;
  }
  RecordingCoreActions& core() { return dynamic_cast<RecordingCoreActions&>(env->shared<CoreActions>()); }
  void networkSeen() {
    env->install<platform::PathMonitor>(std::make_unique<platform::FakePathMonitor>());
    env->shared<NetworkStatus>().start(nullptr);
    loop().runUntilIdle();
    ASSERT_TRUE(env->shared<NetworkStatus>().available());
  }
};

// ---- parameters of every operation

TEST_F(ApiServiceTest, EveryOperationPostsItsParametersToItsUrl) {
  const NetStrings& k = t().view<NetStrings>();
  const Json D = baseParameters();
  ASSERT_TRUE(D.is_object() && !D.empty());
  auto withD = [&](Json own) {
    Json all = D;
    for (auto it = own.begin(); it != own.end(); ++it) all[it.key()] = it.value();
    return all;
  };
  auto outside = [&](const std::string& provider, Json credentials) {
    return Json{{k.providerKey(), provider}, {k.dataKey(), std::move(credentials)}};
  };
  const Json fbCredentials{{k.idKey(), "fb-1"}, {k.tokenKey(), "fb-access"}, {k.authTokenKey(), ""}, {k.nonceKey(), "n-1"}};
  const Json order{{"gameOrderId", "G-1"}};

  struct Case {
    const char* name;
    std::function<void(ApiService&)> call;
    std::string field;
    Json expected;  // without the envelope's timestamp
  };
  const std::vector<Case> cases = {
      {"register", [](ApiService& s) { s.registerAccount("alice", kDigest); }, "registerUrl",
       withD({{k.nameKey(), "alice"}, {k.passwordKey(), kDigest}})},
      {"password login", [](ApiService& s) { s.loginWithPassword("alice", kDigest); }, "passwordLoginUrl",
       withD({{k.nameKey(), "alice"}, {k.passwordKey(), kDigest}})},
      {"guest login", [](ApiService& s) { s.guestLogin(); }, "quickLoginUrl", D},
      {"token login", [](ApiService& s) { s.tokenLogin(); }, "tokenLoginUrl", D},
      {"facebook login", [](ApiService& s) { s.facebookLogin("fb-1", "fb-access", std::nullopt, "n-1"); },
       "quickLoginUrl", withD({{k.outsideLoginKey(), outside(k.facebookProvider(), fbCredentials)}})},
      {"facebook bind", [](ApiService& s) { s.bindFacebook("fb-1", "fb-access", std::nullopt, "n-1"); },
       "facebookBindUrl", withD({{k.outsideLoginKey(), outside(k.facebookProvider(), fbCredentials)}})},
      {"vk login", [](ApiService& s) { s.vkLogin(std::nullopt, "vk-access"); }, "quickLoginUrl",
       withD({{k.outsideLoginKey(), outside(k.vkProvider(), {{k.idKey(), ""}, {k.tokenKey(), "vk-access"}})}})},
      {"vk bind", [](ApiService& s) { s.bindVk("vk-1", std::nullopt); }, "vkBindUrl",
       withD({{k.outsideLoginKey(), outside(k.vkProvider(), {{k.idKey(), "vk-1"}, {k.tokenKey(), ""}})}})},
      {"partner login", [](ApiService& s) { s.partnerLogin("p-1", "p-token"); }, "quickLoginUrl",
       withD({{k.outsideLoginKey(), outside(k.partnerProvider(), {{k.idKey(), "p-1"}, {k.tokenKey(), "p-token"}})}})},
      {"send code", [](ApiService& s) { s.sendVerificationCode("login", "9001234567", "7"); }, "sendCodeUrl",
       withD({{k.phoneKey(), "9001234567"}, {k.codeTypeKey(), "login"}, {k.areaCodeKey(), "7"}})},
      {"phone login without a name", [](ApiService& s) { s.phoneLogin("900", "123456", "7", "  "); },
       "phoneLoginUrl", withD({{k.phoneKey(), "900"}, {k.codeKey(), "123456"}, {k.areaCodeKey(), "7"}})},
      {"phone login with a name", [](ApiService& s) { s.phoneLogin("900", "123456", "7", "bob"); }, "phoneLoginUrl",
       withD({{k.nameKey(), "bob"}, {k.phoneKey(), "900"}, {k.codeKey(), "123456"}, {k.areaCodeKey(), "7"}})},
      {"reset password", [](ApiService& s) { s.resetPasswordByPhone("900", "123456", "7", kNewDigest); },
       "resetPasswordUrl",
       withD({{k.phoneKey(), "900"}, {k.codeKey(), "123456"}, {k.newPasswordKey(), kNewDigest}, {k.areaCodeKey(), "7"}})},
      {"change password", [](ApiService& s) { s.changePassword(kDigest, kNewDigest); }, "changePasswordUrl",
       withD({{k.oldPasswordKey(), kDigest}, {k.newPasswordKey(), kNewDigest}})},
      {"bind phone", [](ApiService& s) { s.bindPhone("900", "123456", "7"); }, "bindPhoneUrl",
       withD({{k.phoneKey(), "900"}, {k.codeKey(), "123456"}, {k.areaCodeKey(), "7"}})},
      {"create order", [&](ApiService& s) { s.createOrder(false, order); }, "orderUrl", order},
      {"create order (alternate)", [&](ApiService& s) { s.createOrder(true, order); }, "alternateOrderUrl", order},
      {"verify receipt", [&](ApiService& s) { s.verifyReceipt(order); }, "receiptUrl", order},
      {"query order", [](ApiService& s) { s.queryOrder(false, "O-1", {}, {}, 0); }, "orderStatusUrl",
       Json{{k.orderKey(), {{k.idKey(), "O-1"}}}}},
      {"query order (alternate)", [](ApiService& s) { s.queryOrder(true, "O-1", {}, {}, 0); },
       "alternateOrderStatusUrl", Json{{k.orderKey(), {{k.idKey(), "O-1"}}}}},
      {"report role", [&](ApiService& s) { s.reportRole(order); }, "roleReportUrl", order},
      {"report value", [](ApiService& s) { s.reportValue("v-1"); }, "valueReportUrl", withD({{k.reportValueKey(), "v-1"}})},
      {"submit pair", [](ApiService& s) { s.submitPair("a", std::nullopt); }, "pairReportUrl",
       withD({{k.payloadKey(), {{k.firstValueKey(), "a"}, {k.secondValueKey(), ""}}}})},
      {"submit text list", [](ApiService& s) { s.submitTextList(std::nullopt, "b", std::nullopt); }, "textListUrl",
       withD({{k.payloadKey(), {{k.listFirstKey(), ""}, {k.listSecondKey(), "b"}, {k.listKey(), Json::array()}}}})},
      {"channel config", [](ApiService& s) { s.fetchChannelConfig({}); }, "channelConfigUrl", Json::object()},
      {"account request", [](ApiService& s) { s.postAccountRequest(); }, "accountRequestUrl", D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = session->requestCount();
    c.call(*service());
    ASSERT_EQ(session->requestCount(), before + 1);
    platform::UrlRequest request = session->requests().back();
    EXPECT_EQ(request.url.substr(0, request.url.find('?')), url(c.field));
    Json body = decodedBody(request);
    ASSERT_TRUE(body.contains(k.timestampKey()));
    body.erase(k.timestampKey());
    EXPECT_EQ(body, c.expected);
  }
}

TEST_F(ApiServiceTest, InitSendsTheDeviceRecordInsideTheDeviceGroup) {
  service()->initialize();
  ASSERT_EQ(session->requestCount(), 1u);
  const platform::UrlRequest request = session->requests()[0];
  EXPECT_EQ(request.url.rfind(env->shared<ServerHostList>().initUrl(), 0), 0u);
  Json body = decodedBody(request);
  const Json& group = body[t().view<NetStrings>().deviceGroupKey()];
  ASSERT_TRUE(group.is_object());
  EXPECT_TRUE(group[t().idKey()].is_string()) << "the app identity's device id stays in the group";
  EXPECT_EQ(group[t().view<NetStrings>().deviceDetailsKey()], toDictionary(*state().deviceRecord()));
}

// ---- logins update the account store

TEST_F(ApiServiceTest, LoginsRecordTheAnsweredAccount) {
  env->virtualClock()->setWallTime(1767225600.75);
  struct Case {
    const char* name;
    std::function<void(ApiService&, Outcome&)> call;
    std::string field;
    std::optional<std::string> answerPassword;
    std::function<void(const AccountRecord&)> check;
  };
  const std::string issued = "issued-Pw-1";
  const std::vector<Case> cases = {
      {"register", [](ApiService& s, Outcome& o) { s.registerAccount("typed-name", kDigest, o.success()); },
       "registerUrl", std::nullopt,
       [](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::registered);
         EXPECT_EQ(a.userName, "typed-name") << "the name as typed";
         EXPECT_EQ(a.passwordDigest, kDigest);
       }},
      {"password", [](ApiService& s, Outcome& o) { s.loginWithPassword("n", kDigest, o.success()); },
       "passwordLoginUrl", std::nullopt,
       [](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::password);
         EXPECT_EQ(a.passwordDigest, kDigest);
       }},
      {"facebook",
       [](ApiService& s, Outcome& o) { s.facebookLogin("fb-7", "fb-access", "fb-auth", "fb-nonce", o.success()); },
       "quickLoginUrl", issued,
       [&](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::facebook);
         EXPECT_EQ(a.facebookBound, true);
         EXPECT_EQ(a.facebookUserId, "fb-7");
         EXPECT_EQ(a.facebookAccessToken, "fb-access");
         EXPECT_EQ(a.facebookAuthToken, "fb-auth");
         EXPECT_EQ(a.facebookNonce, "fb-nonce");
         EXPECT_EQ(a.passwordDigest, md5Hex(issued));
       }},
      {"vk", [](ApiService& s, Outcome& o) { s.vkLogin("vk-7", "vk-access", o.success()); }, "quickLoginUrl", issued,
       [&](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::vk);
         EXPECT_EQ(a.vkBound, true);
         EXPECT_EQ(a.vkUserId, "vk-7");
         EXPECT_EQ(a.vkAccessToken, "vk-access");
         EXPECT_EQ(a.passwordDigest, md5Hex(issued));
       }},
      {"partner", [](ApiService& s, Outcome& o) { s.partnerLogin("p-7", "p-token", o.success()); }, "quickLoginUrl",
       issued,
       [&](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::outsidePlatform);
         EXPECT_EQ(a.passwordDigest, md5Hex(issued));
       }},
      {"phone", [](ApiService& s, Outcome& o) { s.phoneLogin("900555", "123456", "7", std::nullopt, o.success()); },
       "phoneLoginUrl", issued,
       [&](const AccountRecord& a) {
         EXPECT_EQ(a.loginTypeValue(), LoginType::phone);
         EXPECT_EQ(a.phone, "900555");
         EXPECT_EQ(a.passwordDigest, md5Hex(issued));
       }},
      {"phone, no password in the answer",
       [](ApiService& s, Outcome& o) { s.phoneLogin("900555", "123456", "7", std::nullopt, o.success()); },
       "phoneLoginUrl", std::nullopt, [&](const AccountRecord& a) { EXPECT_FALSE(a.passwordDigest); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "u-" + std::to_string(++n);
    const std::string name = "name-" + std::to_string(n);
    answer(c.field, ok(account(id, name, "token-" + id, c.answerPassword)));
    Outcome o;
    c.call(*service(), o);
    settle();
    ASSERT_EQ(o.events, std::vector<std::string>{"success"});
    AccountStore::Record current = AccountStore::currentAccount();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->userId, id);
    EXPECT_EQ(current->token, "token-" + id);
    EXPECT_EQ(current->lastLoginTime, "1767225600");
    c.check(*current);
    AccountStore::Record saved = AccountStore::accountNamed(*current->userName);
    ASSERT_TRUE(saved);
    EXPECT_EQ(toDictionary(*saved), toDictionary(*current)) << "saved as it is current";
    EXPECT_EQ(AccountStore::loginResult()->at(t().tokenKey()), "token-" + id);
  }
  EXPECT_EQ(AccountStore::savedAccounts().size(), cases.size());
}

TEST_F(ApiServiceTest, ASavedAccountKeepsItsLoginTypeWhenLoggedInAgain) {
  saveAccount("u-1", "alice", LoginType::registered);
  answer("passwordLoginUrl", ok(account("u-1", "alice", "fresh-token")));
  service()->loginWithPassword("alice", kDigest);
  settle();
  ASSERT_EQ(AccountStore::savedAccounts().size(), 1u) << "replaced in place";
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::registered);
  EXPECT_EQ(AccountStore::savedAccounts()[0]->token, "fresh-token");
}

TEST_F(ApiServiceTest, ALoginAnswerWithoutAnAccountFailsAndStoresNothing) {
  for (Json body : {ok(), ok(Json::array({1})), ok("text")}) {
    SCOPED_TRACE(body.dump());
    answer("passwordLoginUrl", body);
    Outcome o;
    service()->loginWithPassword("alice", kDigest, o.success(), o.failure());
    settle();
    ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
    ASSERT_TRUE(o.errors[0]);
    EXPECT_EQ(o.errors[0]->domain, t().view<NetStrings>().networkErrorDomain());
    EXPECT_EQ(o.errors[0]->code, t().view<NetStrings>().answerIncompleteCode());
    EXPECT_EQ(o.errors[0]->description, t().view<NetStrings>().answerIncompleteDescription());
    EXPECT_FALSE(AccountStore::currentAccount());
    EXPECT_TRUE(AccountStore::savedAccounts().empty());
  }
}

TEST_F(ApiServiceTest, PhoneLoginWithSeveralAccountsLeavesTheStoreUntouched) {
  saveAccount("u-1", "alice", LoginType::registered, "alice-token", true);
  const Json before = toDictionary(*AccountStore::currentAccount());
  Json data{{"accounts", Json::array({{{t().idKey(), "u-2"}, {t().userNameKey(), "bob"}},
                                       {{t().idKey(), "u-3"}, {t().userNameKey(), "carol"}}})}};
  answer("phoneLoginUrl", ok(data));
  Outcome o;
  service()->phoneLogin("900", "123456", "7", std::nullopt, o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(o.answers[0][t().view<NetStrings>().dataKey()], data);
  EXPECT_EQ(toDictionary(*AccountStore::currentAccount()), before);
  ASSERT_EQ(AccountStore::savedAccounts().size(), 1u);
  EXPECT_EQ(toDictionary(*AccountStore::savedAccounts()[0]), before);

  // An empty choice list is an ordinary phone login.
  answer("phoneLoginUrl", ok(Json{{"accounts", Json::array()}, {t().idKey(), "u-2"}, {t().userNameKey(), "bob"}, {t().tokenKey(), "bob-token"}}));
  service()->phoneLogin("900", "123456", "7", "bob", o.success(), o.failure());
  settle();
  EXPECT_EQ(AccountStore::currentAccount()->userId, "u-2");
  EXPECT_EQ(AccountStore::currentAccount()->loginTypeValue(), LoginType::phone);
}

TEST_F(ApiServiceTest, GuestLoginWithASavedGuestIsATokenLogin) {
  saveAccount("u-0", "guest-0", LoginType::guest, "old-token");
  saveAccount("u-1", "alice", LoginType::registered);
  answer("tokenLoginUrl", ok(account("u-0", "guest-0", "new-token")));
  Outcome o;
  service()->guestLogin(o.success(), o.failure());
  settle();
  EXPECT_TRUE(requestsTo("quickLoginUrl").empty());
  ASSERT_EQ(requestsTo("tokenLoginUrl").size(), 1u);
  // The token login carried the guest's session.
  EXPECT_EQ(lastBodyTo("tokenLoginUrl")[t().view<NetStrings>().dataKey()], (Json{{t().tokenKey(), "old-token"}, {t().idKey(), "u-0"}}));
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(AccountStore::currentAccount()->token, "new-token");
  EXPECT_EQ(AccountStore::accountNamed("guest-0")->token, "new-token");
  EXPECT_TRUE(core().screenRequests().empty());
}

// A session renewal falls back on the stored password only when the server refused the
// token, and only with a name and digest to send; the caller hears one outcome.
TEST_F(ApiServiceTest, RenewingASessionTriesTheStoredPasswordOnlyAfterARefusedToken) {
  struct Case {
    const char* label;
    std::optional<FakeAnswer> token;  // nullopt: the transport fails every attempt
    std::optional<Json> password;     // the password login's answer, when one is expected
    bool withDigest;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"refused, renewed by password", answerWith(refusal("Stale session token")),
       ok(account("u-1", "alice", "fresh")), true, "success"},
      {"refused twice", answerWith(refusal("Stale session token")), refusal("Locked"), true, "failure"},
      {"refused without a digest", answerWith(refusal("Stale session token")), std::nullopt, false, "failure"},
      {"lost in transit", std::nullopt, std::nullopt, true, "failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t passwordLogins = requestsTo("passwordLoginUrl").size();
    AccountStore::Record alice = saveAccount("u-1", "alice", LoginType::registered, "stale", true);
    if (!c.withDigest) {
      alice->passwordDigest.reset();
      AccountStore::setCurrent(alice);
    }
    if (c.token) {
      session->enqueueAnswer(url("tokenLoginUrl"), *c.token);
    } else {
      for (unsigned i = 0; i <= ApiClient::kDefaultRetryLimit; ++i)
        session->enqueueAnswer(url("tokenLoginUrl"), FakeAnswer::failure(platform::url_error::kTimedOut));
    }
    if (c.password) answer("passwordLoginUrl", *c.password);
    Outcome o;
    service()->renewSession(o.success(), o.failure());
    for (int i = 0; i < 10 && o.calls() == 0; ++i) {
      settle();
      if (o.calls() == 0) loop().advance(HttpTransport::kRetryDelaySeconds);
    }
    ASSERT_EQ(o.events, std::vector<std::string>{c.outcome});
    ASSERT_EQ(requestsTo("passwordLoginUrl").size() - passwordLogins, c.password ? 1u : 0u);
    if (c.password) {
      EXPECT_EQ(lastBodyTo("passwordLoginUrl")[t().view<sdk::NetStrings>().nameKey()], "alice");
      EXPECT_EQ(lastBodyTo("passwordLoginUrl")[t().view<sdk::NetStrings>().passwordKey()], kDigest);
    }
    if (c.outcome == "success") {
      EXPECT_EQ(AccountStore::currentAccount()->token, "fresh");
    } else {
      ASSERT_TRUE(o.errors[0]);
      EXPECT_EQ(o.errors[0]->code == t().serverErrorCode(), c.token.has_value()) << "a refusal is passed on as one";
    }
  }
}

TEST_F(ApiServiceTest, AQuickGuestLoginAsksForTheCredentialsScreen) {
  for (bool autoGuest : {false, true}) {
    SCOPED_TRACE(autoGuest ? "automatic guest login" : "guest login by the player");
    AccountStore::clearCurrent();
    AccountStore::removeByName("guest-0");
    auto config = std::make_shared<ServerConfig>();
    config->autoGuestLogin = autoGuest;
    state().setServerConfig(config);
    const std::size_t screensBefore = core().screenRequests().size();
    answer("quickLoginUrl", ok(account("u-0", "guest-0", "g-token", "Srv-Pass-9")));
    Outcome o;
    std::size_t screensAtSuccess = 99;
    service()->guestLogin(
        [&](const Json& a) {
          screensAtSuccess = core().screenRequests().size();
          o.success()(a);
        },
        o.failure());
    settle();
    ASSERT_EQ(o.events, std::vector<std::string>{"success"});
    AccountStore::Record guest = AccountStore::currentAccount();
    EXPECT_EQ(guest->loginTypeValue(), LoginType::guest);
    EXPECT_EQ(guest->passwordDigest, md5Hex("Srv-Pass-9"));
    EXPECT_EQ(screensAtSuccess, screensBefore) << "the screen is asked for after the caller's success";
    if (autoGuest) {
      EXPECT_EQ(core().screenRequests().size(), screensBefore);
    } else {
      ASSERT_EQ(core().screenRequests().size(), screensBefore + 1);
      const auto& request = core().screenRequests().back();
      EXPECT_EQ(request.kind, CoreActions::kGuestCredentialsScreen);
      EXPECT_EQ(request.value, (Json{{t().view<NetStrings>().nameKey(), "guest-0"}, {t().view<NetStrings>().passwordKey(), "Srv-Pass-9"}}));
    }
  }
}

TEST_F(ApiServiceTest, TokenLoginRenewsTheCurrentAccountsToken) {
  saveAccount("u-1", "alice", LoginType::password, "old", true);
  AccountStore::currentAccount()->facebookBound = true;  // kept: only the token is taken
  answer("tokenLoginUrl", ok(account("u-1", "alice-renamed", "renewed")));
  service()->tokenLogin();
  settle();
  AccountStore::Record current = AccountStore::currentAccount();
  EXPECT_EQ(current->token, "renewed");
  EXPECT_EQ(current->userName, "alice");
  EXPECT_EQ(current->facebookBound, true);
  EXPECT_EQ(AccountStore::accountNamed("alice")->token, "renewed");
}

TEST_F(ApiServiceTest, BindingsMarkTheCurrentAccount) {
  saveAccount("u-1", "alice", LoginType::password, "tok", true);
  answer("facebookBindUrl", ok());
  answer("vkBindUrl", ok());
  Outcome o;
  service()->bindFacebook("fb-1", "fb-acc", "fb-auth", "fb-n", o.success());
  service()->bindVk("vk-1", "vk-acc", o.success());
  settle();
  ASSERT_EQ(o.calls(), 2u);
  for (AccountStore::Record r : {AccountStore::currentAccount(), AccountStore::accountNamed("alice")}) {
    EXPECT_EQ(r->facebookBound, true);
    EXPECT_EQ(r->facebookUserId, "fb-1");
    EXPECT_EQ(r->facebookNonce, "fb-n");
    EXPECT_EQ(r->vkBound, true);
    EXPECT_EQ(r->vkAccessToken, "vk-acc");
    EXPECT_EQ(r->loginTypeValue(), LoginType::password);
  }
}

TEST_F(ApiServiceTest, ResetPasswordUpdatesTheSavedAccountNamedInTheAnswer) {
  saveAccount("u-1", "alice", LoginType::password);
  saveAccount("u-2", "bob", LoginType::phone);
  answer("resetPasswordUrl", ok(Json{{t().userNameKey(), "bob"}}));
  Outcome o;
  service()->resetPasswordByPhone("900", "123456", "7", kNewDigest, o.success());
  settle();
  ASSERT_EQ(o.calls(), 1u);
  EXPECT_EQ(AccountStore::accountNamed("bob")->passwordDigest, kNewDigest);
  EXPECT_EQ(AccountStore::accountNamed("alice")->passwordDigest, kDigest);
}

TEST_F(ApiServiceTest, ChangePasswordStartsATokenLoginOnlyForACallerWithASuccessCallback) {
  saveAccount("u-1", "alice", LoginType::password, "tok", true);
  answer("changePasswordUrl", ok());
  service()->changePassword(kDigest, kNewDigest);
  settle();
  EXPECT_EQ(AccountStore::currentAccount()->passwordDigest, kNewDigest);
  EXPECT_EQ(AccountStore::accountNamed("alice")->passwordDigest, kNewDigest);
  EXPECT_TRUE(requestsTo("tokenLoginUrl").empty());

  answer("changePasswordUrl", ok());
  answer("tokenLoginUrl", ok(account("u-1", "alice", "tok-2")));
  Outcome o;
  service()->changePassword(kNewDigest, kDigest, o.success());
  settle();
  ASSERT_EQ(o.calls(), 1u);
  EXPECT_EQ(requestsTo("tokenLoginUrl").size(), 1u);
  EXPECT_EQ(AccountStore::currentAccount()->token, "tok-2");
  EXPECT_EQ(AccountStore::currentAccount()->passwordDigest, kDigest);
}

TEST_F(ApiServiceTest, TheTokenRenewalAfterAPasswordChangeBringsNoLoggedOutAccountBack) {
  saveAccount("u-1", "alice", LoginType::password, "tok", true);
  answer("changePasswordUrl", ok());
  answer("tokenLoginUrl", ok(account("u-1", "alice", "tok-2")));
  // The player logs out while the renewal runs.
  service()->changePassword(kDigest, kNewDigest, [](const Json&) { AccountStore::clearCurrent(); });
  settle();
  ASSERT_EQ(requestsTo("tokenLoginUrl").size(), 1u);
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(AccountStore::accountNamed("alice")->token, "tok");

  // Another account became current meanwhile: it keeps its own token.
  saveAccount("u-2", "bob", LoginType::password, "bob-tok", true);
  answer("tokenLoginUrl", ok(account("u-1", "alice", "tok-3")));
  service()->tokenLogin();
  settle();
  EXPECT_EQ(AccountStore::currentAccount()->userId, "u-2");
  EXPECT_EQ(AccountStore::currentAccount()->token, "bob-tok");
}

// ---- order polling

TEST_F(ApiServiceTest, QueryOrderPollsEveryTwoSecondsAndAnswersOnceWithTheLastAnswer) {
  auto pending = [&](int n) { return Json{{t().statusKey(), t().view<NetStrings>().successStatus()}, {t().view<NetStrings>().dataKey(), {{t().view<NetStrings>().orderStatusKey(), 0}, {"n", n}}}}; };
  for (int n = 1; n <= 12; ++n) answer("orderStatusUrl", pending(n));
  Outcome o;
  const double start = env->clock().now();
  service()->queryOrder(false, "O-9", o.success(), o.failure(), 10);
  settle();
  for (int query = 2; query <= 11; ++query) {
    ASSERT_EQ(o.calls(), 0u);
    ASSERT_EQ(loop().nextTimerDelay(), 2.0) << "before query " << query;
    loop().advance(1.999);
    settle();
    EXPECT_EQ(requestsTo("orderStatusUrl").size(), static_cast<std::size_t>(query - 1));
    loop().advance(0.001);
    settle();
    ASSERT_EQ(requestsTo("orderStatusUrl").size(), static_cast<std::size_t>(query));
  }
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(o.answers[0][t().view<NetStrings>().dataKey()]["n"], 11);
  EXPECT_DOUBLE_EQ(env->clock().now() - start, 20.0);
  EXPECT_FALSE(loop().nextTimerDelay());
  for (const auto& r : requestsTo("orderStatusUrl")) {
    EXPECT_EQ(decodedBody(r)[t().view<NetStrings>().orderKey()][t().idKey()], "O-9");
  }
}

TEST_F(ApiServiceTest, QueryOrderStopsAtASettledStatusOrAFailure) {
  struct Case {
    const char* name;
    Json answer;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"paid", Json{{t().statusKey(), t().view<NetStrings>().successStatus()}, {t().view<NetStrings>().dataKey(), {{t().view<NetStrings>().orderStatusKey(), 1}}}}, {"success"}},
      {"failed, as text", Json{{t().statusKey(), t().view<NetStrings>().successStatus()}, {t().view<NetStrings>().dataKey(), {{t().view<NetStrings>().orderStatusKey(), "-1"}}}},
       {"success"}},
      {"refused", refusal("no such order"), {"failure"}},
      {"not an object", Json::array({1, 2}), {"failure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = requestsTo("alternateOrderStatusUrl").size();
    answer("alternateOrderStatusUrl", c.answer);
    Outcome o;
    service()->queryOrder(true, "O-1", o.success(), o.failure(), 10);
    settle();
    EXPECT_EQ(o.events, c.events);
    EXPECT_FALSE(loop().nextTimerDelay()) << "no further query";
    EXPECT_EQ(requestsTo("alternateOrderStatusUrl").size(), before + 1);
  }
}

// ---- start-up

TEST_F(ApiServiceTest, InitStoresTheConfigurationThenCallsBackThenSavesTheHostIndex) {
  const NetStrings& k = t().view<NetStrings>();
  Json answerBody = ok();
  answerBody[k.urlSetKey()] = {{"token_login", "http://127.0.0.1:9/new/token"}};
  answerBody[k.appCode()] = {{k.keyValueKey(), "issued-sign-key"}};
  answerBody[k.deviceGroupKey()] = {{k.idKey(), "device-from-server"}};
  answerBody[k.switchesKey()] = {{"auto_guest", true}};
  answerBody[k.extraConfigKey()] = Json::object();
  answerBody[k.channelSettingsKey()] = Json::object();
  session->setDefaultAnswer(answerWith(answerBody));
  state().setUrlSet(nullptr);

  platform::UserDefaults& defaults = env->shared<platform::UserDefaults>();
  bool indexSavedAtSuccess = true;
  Outcome o;
  service()->initialize(
      [&](const Json& a) {
        indexSavedAtSuccess = defaults.object(k.hostIndexKey()).has_value();
        o.success()(a);
      },
      o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  ASSERT_TRUE(state().urlSet());
  EXPECT_EQ(state().urlSet()->tokenLoginUrl, "http://127.0.0.1:9/new/token");
  EXPECT_EQ(state().signKey(), "issued-sign-key");
  EXPECT_EQ(state().appIdentity()->deviceId(), "device-from-server");
  EXPECT_EQ(state().serverConfig()->autoGuestLogin, true);
  EXPECT_TRUE(state().extraSettings());
  EXPECT_FALSE(indexSavedAtSuccess);
  EXPECT_EQ(defaults.object(k.hostIndexKey()), Json(0));
  // The next request is signed with the issued key.
  service()->tokenLogin();
  const platform::UrlRequest next = session->requests().back();
  EXPECT_EQ(next.url.rfind("http://127.0.0.1:9/new/token", 0), 0u);
  EXPECT_NE(next.url.find(md5Hex(md5Hex(next.body) + "issued-sign-key")), std::string::npos);
}

TEST_F(ApiServiceTest, InitKeepsWhatTheAnswerLacks) {
  auto urls = state().urlSet();
  state().setSignKey("kept-key");
  session->setDefaultAnswer(answerWith(ok()));
  Outcome o;
  service()->initialize(o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(state().urlSet(), urls);
  EXPECT_EQ(state().signKey(), "kept-key");
}

TEST_F(ApiServiceTest, InitMovesToTheNextHostAfterANetworkFailureOnceANetworkWasSeen) {
  networkSeen();
  env->shared<StartupBackoff>().setJitterSource([] { return 0.0; });
  env->install<ServerHostList>(
      std::make_unique<ServerHostList>(env.env(), std::vector<std::string>{"http://127.0.0.1:9", "http://127.0.0.1:10"}));
  ServerHostList& hosts = env->shared<ServerHostList>();
  const std::string first = hosts.initUrl();
  session->enqueueAnswer(first, FakeAnswer::failure(platform::url_error::kCannotConnectToHost));
  for (int i = 0; i < 6; ++i) session->enqueueAnswer(first, FakeAnswer::failure(platform::url_error::kCannotConnectToHost));
  hosts.advance();
  const std::string second = hosts.initUrl();
  hosts.advance();
  session->enqueueAnswer(second, answerWith(ok()));

  Outcome o;
  service()->initialize(o.success(), o.failure());
  for (int attempt = 0; attempt < 6; ++attempt) {
    settle();
    loop().advance(2.0);
  }
  settle();
  EXPECT_EQ(session->requestCount(), 7u) << "the second host after the start-up back-off's pause";
  loop().advance(StartupBackoff::kFirstDelaySeconds);
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  auto all = session->requests();
  ASSERT_EQ(all.size(), 8u) << "7 attempts at the first host, then the second";
  EXPECT_EQ(all.back().url.rfind(second, 0), 0u);
  EXPECT_EQ(hosts.index(), 1u);
  EXPECT_EQ(env->shared<platform::UserDefaults>().object(t().view<NetStrings>().hostIndexKey()), Json(1));
}

TEST_F(ApiServiceTest, InitFailuresThatEndTheStartUp) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool withError;
  };
  const std::vector<Case> cases = {
      {"a refusal", answerWith(refusal("app disabled")), true},
      {"an answer that is not an object", answerWith(Json::array()), false},
  };
  networkSeen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->setDefaultAnswer(c.answer);
    const std::size_t before = session->requestCount();
    Outcome o;
    service()->initialize(o.success(), o.failure());
    settle();
    ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
    EXPECT_EQ(o.errors[0].has_value(), c.withError);
    EXPECT_EQ(session->requestCount(), before + 1);
    EXPECT_FALSE(loop().nextTimerDelay());
  }
}

TEST_F(ApiServiceTest, InitWithoutANetworkSeenReportsTheTransportFailure) {
  env->install<platform::PathMonitor>(std::make_unique<platform::FakePathMonitor>(platform::NetworkPath::none()));
  env->shared<NetworkStatus>().start(nullptr);
  loop().runUntilIdle();
  session->setDefaultAnswer(FakeAnswer::failure(platform::url_error::kTimedOut));
  Outcome o;
  auto s = service();
  s->setRetryLimit(0);
  s->initialize(o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
  EXPECT_EQ(o.errors[0]->code, platform::url_error::kTimedOut);
  EXPECT_EQ(session->requestCount(), 1u);
  EXPECT_EQ(env->shared<ServerHostList>().index(), 0u);
}

// A server that stays down is tried again after 2, 4, 8, ... 64 s (exactly, with a fixed
// jitter source), and a successful start-up starts the sequence again.
TEST_F(ApiServiceTest, InitRepeatsAfterAGrowingPauseThatASuccessResets) {
  networkSeen();
  StartupBackoff& backoff = env->shared<StartupBackoff>();
  backoff.setJitterSource([] { return 0.0; });
  session->setDefaultAnswer(FakeAnswer::text(503, "down"));
  auto failing = [this] {
    auto s = service();
    s->setRetryLimit(0);  // the transport's own retries are another matter
    return s;
  };
  Outcome o;
  failing()->initialize(o.success(), o.failure());
  settle();
  ASSERT_EQ(session->requestCount(), 1u);
  loop().advance(1.999);
  settle();
  EXPECT_EQ(session->requestCount(), 1u) << "no attempt at 1.999 s";
  loop().advance(0.001);
  settle();
  EXPECT_EQ(session->requestCount(), 2u) << "one at 2.000 s";
  for (double pause : {4.0, 8.0, 16.0, 32.0, 64.0, 64.0}) {
    const std::size_t before = session->requestCount();
    ASSERT_TRUE(loop().nextTimerDelay());
    EXPECT_DOUBLE_EQ(*loop().nextTimerDelay(), pause);
    loop().advance(pause);
    settle();
    EXPECT_EQ(session->requestCount(), before + 1) << "after " << pause << " s";
  }
  EXPECT_TRUE(o.events.empty()) << "still trying";

  session->setDefaultAnswer(answerWith(ok()));
  loop().advance(64.0);
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(backoff.repeats(), 0u);

  session->setDefaultAnswer(FakeAnswer::text(503, "down"));
  failing()->initialize(o.success(), o.failure());
  settle();
  ASSERT_TRUE(loop().nextTimerDelay());
  EXPECT_DOUBLE_EQ(*loop().nextTimerDelay(), 2.0) << "the sequence starts again after a success";
}

// A server down for good: after the growing repeats, one in eight is logged, with its
// request, so the day log grows by a few lines an hour.
TEST_F(ApiServiceTest, InitRepeatsPastTheGrowingOnesAreLoggedOneInEight) {
  networkSeen();
  env->shared<StartupBackoff>().setJitterSource([] { return 0.0; });
  session->setDefaultAnswer(FakeAnswer::text(503, "down"));
  auto s = service();
  s->setRetryLimit(0);
  Outcome o;
  s->initialize(o.success(), o.failure());
  settle();
  for (int repeat = 1; repeat <= 30; ++repeat) {
    ASSERT_TRUE(loop().nextTimerDelay());
    loop().advance(*loop().nextTimerDelay());
    settle();
  }
  EXPECT_EQ(session->requestCount(), 31u);
  Logger::flushAll();
  auto count = [&](const std::string& format) {
    const std::string prefix = format.substr(0, format.find('%'));
    std::size_t n = 0;
    for (const std::string& m : log->messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  };
  // Repeats 1-6, 14, 22 and 30 (and the first request).
  EXPECT_EQ(count(t().view<sdk::NetStrings>().hostSwitchLogFormat()), 9u);
  EXPECT_EQ(count(t().view<sdk::NetStrings>().failureLogFormat()), 10u);
  EXPECT_EQ(count(t().view<sdk::NetStrings>().requestLogFormat()) - count(t().view<sdk::NetStrings>().failureLogFormat()), 10u) << "requests (the failures share the prefix)";
}

TEST_F(ApiServiceTest, InitWaitsBeforeTryingAgainAfterAnAnswerThatDoesNotParse) {
  networkSeen();
  env->shared<StartupBackoff>().setJitterSource([] { return 0.0; });
  session->enqueueAnswer(env->shared<ServerHostList>().initUrl(), FakeAnswer::http(200, sdk::testing::bytesOf("{broken")));
  session->enqueueAnswer(env->shared<ServerHostList>().initUrl(), answerWith(ok()));
  Outcome o;
  service()->initialize(o.success(), o.failure());
  settle();
  EXPECT_EQ(session->requestCount(), 1u);
  EXPECT_EQ(loop().nextTimerDelay(), 2.0);
  loop().advance(2.0);
  settle();
  EXPECT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(session->requestCount(), 2u);
}

// ---- channel settings

TEST_F(ApiServiceTest, ChannelSettingsAreFetchedUntilSuccessOrRefusal) {
  const std::string target = url("channelConfigUrl");
  for (int i = 0; i < 7; ++i) session->enqueueAnswer(target, FakeAnswer::text(503, "busy"));
  session->enqueueAnswer(target, answerWith(ok(Json{{"host", "127.0.0.1"}})));
  Outcome o;
  service()->fetchChannelConfig(o.success());
  for (int i = 0; i < 6; ++i) {
    settle();
    loop().advance(2.0);
  }
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  EXPECT_EQ(session->requestCount(), 8u) << "the seventh failure starts a new fetch at once";

  for (Json ending : {refusal("no channel"), Json::array()}) {
    session->enqueueAnswer(target, answerWith(ending));
    const std::size_t before = session->requestCount();
    Outcome quiet;
    service()->fetchChannelConfig(quiet.success());
    settle();
    EXPECT_EQ(quiet.calls(), 0u);
    EXPECT_EQ(session->requestCount(), before + 1);
    EXPECT_FALSE(loop().nextTimerDelay());
  }
}

// ---- the server asks for a new login

TEST_F(ApiServiceTest, AReloginAnswerToTheTokenLoginIsAPasswordLoginWithTheCallersCallbacks) {
  saveAccount("u-1", "alice", LoginType::password, "stale", true);
  answer("tokenLoginUrl", relogin());
  answer("passwordLoginUrl", refusal("wrong password"));
  Outcome o;
  service()->tokenLogin(o.success(), o.failure());
  settle();
  ASSERT_EQ(requestsTo("passwordLoginUrl").size(), 1u);
  Json body = lastBodyTo("passwordLoginUrl");
  EXPECT_EQ(body[t().view<NetStrings>().nameKey()], "alice");
  EXPECT_EQ(body[t().view<NetStrings>().passwordKey()], kDigest);
  ASSERT_EQ(o.events, std::vector<std::string>{"failure"}) << "the caller hears of the refusal";
  EXPECT_EQ(o.errors[0]->code, t().serverErrorCode());
  EXPECT_EQ(core().logoutCount(), 0);
  EXPECT_TRUE(alerts().shown().empty());
}

TEST_F(ApiServiceTest, AReloginAnswerLogsInAgainAndRepeatsTheRequest) {
  saveAccount("u-1", "alice", LoginType::password, "stale", true);
  answer("roleReportUrl", relogin());
  answer("passwordLoginUrl", ok(account("u-1", "alice", "fresh")));
  answer("roleReportUrl", ok(Json{{"reported", true}}));
  Outcome o;
  service()->reportRole(Json{{"role", "r-1"}}, o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"success"});
  auto reports = requestsTo("roleReportUrl");
  ASSERT_EQ(reports.size(), 2u);
  Json repeated = decodedBody(reports[1]);
  EXPECT_EQ(repeated["role"], "r-1");
  EXPECT_EQ(repeated[t().view<NetStrings>().dataKey()][t().tokenKey()], "fresh") << "a new envelope with the new session";
  EXPECT_EQ(AccountStore::currentAccount()->token, "fresh");
}

TEST_F(ApiServiceTest, ARefusedReloginLogsOutShowsTheServersMessageAndThenFailsTheCaller) {
  saveAccount("u-1", "alice", LoginType::password, "stale", true);
  answer("roleReportUrl", relogin());
  answer("passwordLoginUrl", refusal("Your account was locked"));
  Outcome o;
  std::size_t alertsWhenFailed = 99;
  int logoutsWhenFailed = 99;
  service()->reportRole(Json::object(), o.success(), [&](const std::optional<Error>& error) {
    alertsWhenFailed = alerts().shown().size();
    logoutsWhenFailed = core().logoutCount();
    o.failure()(error);
  });
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"failure"}) << "the operation still ends in one callback";
  EXPECT_EQ(o.errors[0]->code, t().serverErrorCode());
  EXPECT_EQ(o.errors[0]->description, "Your account was locked");
  EXPECT_EQ(logoutsWhenFailed, 1) << "logged out first";
  EXPECT_EQ(alertsWhenFailed, 1u) << "and the alert shown first";
  ASSERT_EQ(alerts().shown().size(), 1u);
  EXPECT_EQ(alerts().shown()[0], (AlertContent{state().uiTexts().serverErrorTitle(), "Your account was locked"}));

  // Any other failure of the password login reaches the caller.
  o = Outcome{};
  answer("roleReportUrl", relogin());
  answer("passwordLoginUrl", Json::array());
  service()->reportRole(Json::object(), o.success(), o.failure());
  settle();
  ASSERT_EQ(o.events, std::vector<std::string>{"failure"});
  EXPECT_FALSE(o.errors[0]);
  EXPECT_EQ(core().logoutCount(), 1);
}

// One re-login per operation: "log in again" in answer to the re-login, or to the
// request sent again after it, ends the operation with reloginRepeatedCode.
TEST_F(ApiServiceTest, ReloginIsBoundToOneRoundPerOperation) {
  struct Case {
    const char* name;
    const char* field;  // the refused operation
    std::vector<std::pair<const char*, bool>> answers;  // field, relogin (else success)
    std::size_t passwordLogins;
  } cases[] = {
      {"the re-login answered log in again", "roleReportUrl",
       {{"roleReportUrl", true}, {"passwordLoginUrl", true}}, 1},
      {"the request sent again answered log in again", "roleReportUrl",
       {{"roleReportUrl", true}, {"passwordLoginUrl", false}, {"roleReportUrl", true}}, 1},
      {"the token login's password login answered log in again", "tokenLoginUrl",
       {{"tokenLoginUrl", true}, {"passwordLoginUrl", true}}, 1},
  };
  for (const Case& c : cases) {
    session->setDefaultAnswer(answerWith(relogin()));  // whatever else is asked: log in again
    saveAccount("u-1", "alice", LoginType::password, "stale", true);
    for (const auto& [field, again] : c.answers) answer(field, again ? relogin() : ok(account("u-1", "alice", "fresh")));
    const std::size_t before = session->requestCount();
    const std::size_t loginsBefore = requestsTo("passwordLoginUrl").size();
    Outcome o;
    if (std::string(c.field) == "tokenLoginUrl")
      service()->tokenLogin(o.success(), o.failure());
    else
      service()->reportRole(Json::object(), o.success(), o.failure());
    settle();
    ASSERT_EQ(o.events, std::vector<std::string>{"failure"}) << c.name;
    ASSERT_TRUE(o.errors[0]) << c.name;
    EXPECT_EQ(o.errors[0]->code, t().view<sdk::NetStrings>().reloginRepeatedCode()) << c.name;
    EXPECT_EQ(o.errors[0]->domain, t().view<sdk::NetStrings>().networkErrorDomain()) << c.name;
    EXPECT_EQ(session->requestCount() - before, c.answers.size()) << c.name << ": no further request";
    EXPECT_EQ(requestsTo("passwordLoginUrl").size() - loginsBefore, c.passwordLogins) << c.name;
    EXPECT_EQ(session->unusedAnswerCount(), 0u) << c.name;
  }
  EXPECT_EQ(core().logoutCount(), 0);
}

// ---- the host list and the login URL table

TEST_F(ApiServiceTest, HostListAdvancesInACircleAndSavesItsIndex) {
  ServerHostList one(env.env(), {strings().view<NetStrings>().defaultHost()});
  EXPECT_EQ(one.initUrl(), platform::format(t().view<NetStrings>().initUrlFormat(), t().view<NetStrings>().defaultHost()));
  one.advance();
  EXPECT_EQ(one.index(), 0u);

  ServerHostList three(env.env(), {"a", "b", "c"});
  std::vector<std::size_t> seen;
  for (int i = 0; i < 4; ++i) {
    three.advance();
    seen.push_back(three.index());
  }
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 0, 1}));
  EXPECT_TRUE(three.saveIndex());
  EXPECT_EQ(env->shared<platform::UserDefaults>().object(t().view<NetStrings>().hostIndexKey()), Json(1));
}

TEST_F(ApiServiceTest, LoginUrlTableIsBuiltOnceFromTheFirstUrlSet) {
  auto urls = state().urlSet();
  state().setUrlSet(nullptr);
  LoginUrlTable& table = env->shared<LoginUrlTable>();
  EXPECT_EQ(table.urlForKind(LoginUrlTable::kTokenLogin), "");
  EXPECT_FALSE(table.isBuilt()) << "nothing frozen before the start-up answer";

  state().setUrlSet(urls);
  const std::vector<std::pair<int, std::string>> kinds = {
      {0, "quickLoginUrl"}, {1, "registerUrl"}, {2, "passwordLoginUrl"}, {3, "phoneLoginUrl"}, {5, "tokenLoginUrl"}};
  for (const auto& [kind, field] : kinds) EXPECT_EQ(table.urlForKind(kind), url(field));
  EXPECT_EQ(table.urlForKind(4), "");

  auto changed = std::make_shared<UrlSet>(*urls);
  changed->tokenLoginUrl = "http://elsewhere/token";
  state().setUrlSet(changed);
  EXPECT_EQ(table.urlForKind(LoginUrlTable::kTokenLogin), url("tokenLoginUrl"));
}

}  // namespace
}  // namespace sdk
