// The game's pay and role texts through the bridge into the real SDK core: texts that do
// not parse, members that are missing, of the wrong kind or unknown, and odd amounts.
// Role reports the core cannot send show the incomplete-data alert and are never
// answered; complete ones go out once with the members exactly as the bridge formatted
// them; a payment while logged out answers false at once; nothing crashes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/bridge/main_agent.h"
#include "platform/net/url_session_fake.h"
#include "platform/foundation/string_format.h"
#include "sdk/core/core_test_fixture.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/role_info.h"
#include "sdk/base/url_set.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/net_test_fixture.h"

namespace app {
namespace {

using platform::Json;

// A loopback address that only labels the requests: the fake session records them, and sentRole()
// picks them out by this prefix.
constexpr const char* kRoleUrl = "http://127.0.0.1:9/api/role";

class MainAgentBadInputTest : public sdk::testing::CoreFixture {
 protected:
  MainAgentBadInputTest() {
    auto fake = std::make_unique<platform::FakeUrlSession>();
    // The pointer is taken before the move empties the unique_ptr. The environment owns the fake
    // from then on and this one is only borrowed.
    session = fake.get();
    EXPECT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    auto urls = std::make_shared<sdk::UrlSet>();
    urls->roleReportUrl = kRoleUrl;
    state().setUrlSet(urls);
    // Registers the agent as the SDK's delegate; without it didReportRole and didFinishPayment
    // would not reach the agent and the log checks below would fail.
    agent->didFinishLaunchingWithOptions(app, Json::object());
  }

  // What the latest role report sent after the first `skip` requests, or null.
  Json sentRole(std::size_t skip = 0) {
    session->flush();
    settle();
    const auto requests = session->requests();
    // Counts down from the end to find the newest report. i is one past the index, so the unsigned
    // counter stops at skip without wrapping, and skip = 0 looks at every request.
    for (std::size_t i = requests.size(); i > skip; --i)
      if (requests[i - 1].url.rfind(kRoleUrl, 0) == 0) return sdk::testing::decodedBody(requests[i - 1]);
    return nullptr;
  }
  // A member as the bridge formats it for the core.
  static std::string shown(const Json& value) { return platform::format("%@", value); }
  void answerRole(bool ok) {
    const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
    Json answer{{t.statusKey(), ok ? t.successStatus() : t.errorStatus()}};
    // Every pending task gets the same answer, so a caller that means one report checks first that
    // just one is pending.
    for (platform::TaskId task : session->pendingTasks())
      session->complete(task, sdk::testing::answerWith(answer));
    session->flush();
    settle();
  }
  bool showsIncompleteAlert() {
    for (const auto& a : alerts())
      if (messageOf(*a) == texts().roleIncompleteText()) return true;
    return false;
  }

  platform::FakeUrlSession* session = nullptr;
  // Declared before agent, whose log sink writes here, so it is built before the agent and
  // destroyed after it.
  std::vector<std::string> logs;
  std::shared_ptr<MainAgent> agent =
      std::make_shared<MainAgent>(SdkPort::facade(), [this](const std::string& line) { logs.push_back(line); });
};

TEST_F(MainAgentBadInputTest, RoleTextsTheCoreCannotSendShowTheAlertAndAreNeverAnswered) {
  logIn();
  // The entries fail in different ways: some do not parse, some parse to something other than an
  // object, and some are objects whose ZoneName or RoleName is missing, blank or not a text. The
  // entry built with a zero byte is a std::string, which keeps the bytes after it, so the junk
  // really reaches the bridge.
  const std::vector<std::string> texts = {
      "",
      "{not json",
      R"({"ZoneName":"North","RoleName":"Ann")",  // cut short
      std::string(R"({"ZoneName":"North","RoleName":"Ann"})") + std::string(1, '\0') + "junk",
      "[1,2]",
      "42",
      "null",
      R"("Ann")",
      R"({"ZoneName":5,"RoleName":"Ann"})",
      R"({"ZoneName":"North","RoleName":""})",
      R"({"ZoneName":"North","RoleName":"   "})",
      R"({"ZoneName":"North","RoleName":null})",
      R"({"ZoneName":"North","RoleName":true})",
      R"({"ZoneName":"North","RoleName":["Ann"]})",
      R"({"ZoneName":{"name":"North"},"RoleName":"Ann"})",
      R"({"zonename":"North","rolename":"Ann"})",  // the members' names are case-sensitive
  };
  // A complete text made longer than the bridge reads, and texts nested past the
  // parser's depth limit (which once overflowed the stack).
  const std::string complete = R"({"ZoneID":"1","ZoneName":"North","RoleID":"7","RoleName":"Ann","RoleLevel":"3"})";
  std::string padded = complete;
  // The spaces go just after the opening brace, where JSON allows them, so only the length is
  // wrong: the total comes to 65537 bytes, one above the bound.
  padded.insert(1, MainAgent::kMaxGameTextBytes + 1 - complete.size(), ' ');
  std::string deep = R"({"ZoneName":"North","RoleName":"Ann","x":)";
  // 60000 brackets after the 41-byte prefix make 60041 bytes, below the 65536 bound, so the length
  // check lets the text through and the parser itself must refuse it.
  for (int i = 0; i < 60000; ++i) deep += "[";
  std::vector<std::string> large = {padded, deep + "]}", deep};
  for (std::string& text : large) text.shrink_to_fit();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The log is compared as a whole, so lines from the login or the previous text must go first.
    logs.clear();
    agent->KQ_ReportCreateRole(text);
    settle();
    // Alerts are dismissed at the end of each round; one left open would make the next round's
    // check pass by itself.
    EXPECT_TRUE(showsIncompleteAlert());
    EXPECT_TRUE(sentRole().is_null()) << "nothing goes to the server";
    EXPECT_EQ(logs, std::vector<std::string>{"submit:" + text}) << "and the game hears nothing back";
    while (!alerts().empty()) pressAlertButton(0);
  }
  for (const std::string& text : large) {
    SCOPED_TRACE(text.substr(0, 60) + "... (" + std::to_string(text.size()) + " bytes)");
    agent->KQ_ReportCreateRole(text);
    settle();
    EXPECT_TRUE(showsIncompleteAlert());
    EXPECT_TRUE(sentRole().is_null()) << "nothing goes to the server";
    while (!alerts().empty()) pressAlertButton(0);
  }
  EXPECT_EQ(session->requestCount(), 0u);
  // Within the bound the same text is read.
  padded.erase(1, 1);
  // One space fewer brings 65537 down to 65536 bytes, the longest text still read, which pins the
  // bound from both sides.
  ASSERT_EQ(padded.size(), MainAgent::kMaxGameTextBytes);
  agent->KQ_ReportCreateRole(padded);
  settle();
  EXPECT_FALSE(showsIncompleteAlert());
  EXPECT_FALSE(sentRole().is_null());
}

TEST_F(MainAgentBadInputTest, CompleteRoleTextsGoOutOnceWithTheirMembersAsFormatted) {
  logIn();
  const std::string longName(10000, 'x');
  struct Case {
    std::string text;
    sdk::RoleInfo sent;
  };
  auto role = [](std::string zoneId, std::string zoneName, std::string roleId, std::string roleName,
                 std::string level) {
    sdk::RoleInfo r;
    r.zoneId = zoneId;
    r.zoneName = zoneName;
    r.roleId = roleId;
    r.roleName = roleName;
    r.roleLevel = level;
    return r;
  };
  const std::vector<Case> cases = {
      // Missing ids and level are formatted as "(null)", which is not blank.
      {R"({"ZoneName":"North","RoleName":"Ann"})", role("(null)", "North", "(null)", "Ann", "(null)")},
      {R"({"ZoneID":null,"ZoneName":"N","RoleID":[1],"RoleName":"A","RoleLevel":{"v":1}})",
       role(shown(nullptr), "N", shown(Json::array({1})), "A", shown(Json{{"v", 1}}))},
      {R"({"ZoneID":1.5,"ZoneName":"N","RoleID":-7,"RoleName":"A","RoleLevel":1e300,"Guild":{"deep":[1,2]}})",
       role(shown(1.5), "N", shown(-7), "A", shown(1e300))},
      {R"({"ZoneID":1,"ZoneName":"Север","RoleID":2,"RoleName":"شهرزاد 👨‍👩‍👧‍👦","RoleLevel":3})",
       role("1", "Север", "2", "شهرزاد 👨‍👩‍👧‍👦", "3")},
      {R"({"ZoneID":1,"ZoneName":"N","RoleID":2,"RoleName":")" + longName + R"(","RoleLevel":3})",
       role("1", "N", "2", longName, "3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    // Earlier cases leave their requests in the session. Without the skip, a report that was not
    // sent would be hidden by the previous one's body.
    const std::size_t before = session->requestCount();
    logs.clear();
    agent->KQ_ReportLevelUp(c.text);
    Json body = sentRole(before);
    ASSERT_TRUE(body.is_object()) << "the report goes out";
    EXPECT_FALSE(showsIncompleteAlert());
    const Json expected = sdk::toDictionary(c.sent);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      // Members that RoleInfo turns into null are not compared, and the body may hold further
      // members of its own.
      if (!it.value().is_null()) {
        EXPECT_EQ(body[it.key()], it.value()) << it.key();
      }
    }
    ASSERT_EQ(session->pendingTasks().size(), 1u);
    // The answer is given inside the round, so the next case starts with nothing pending and its
    // count is 1 again.
    answerRole(true);
    EXPECT_EQ(logs.back(), "支付回调 1d") << "answered once";
    EXPECT_EQ(session->requestCount(), before + 1);
  }
}

TEST_F(MainAgentBadInputTest, PaymentsWithAnyTextOrAmountStartOnlyWhileLoggedIn) {
  struct Case {
    std::string json;
    double amount;
  };
  const std::vector<Case> cases = {
      {"", 1},
      {"{not json", 1},
      {"[]", 0},
      {R"({"ProductDesc":null,"RoleName":7,"ZoneID":{"a":1},"Unknown":[1]})", -5},
      {R"({"ProductDesc":"💎 ×60","RoleName":"Жанна","ZoneID":"1"})", 1e12},
      {R"({"RoleName":"Ann"})", std::numeric_limits<double>::quiet_NaN()},
      {R"({"RoleName":"Ann"})", std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json + " " + std::to_string(c.amount));
    logs.clear();
    agent->KQ_pay(c.json, "G-1", "gems_60", c.amount);
    settle();
    // KQ_pay logs the text, then didFinishPayment logs its line. That second line shows that an
    // answer came, not which one.
    EXPECT_EQ(logs, (std::vector<std::string>{"pay:" + c.json, "支付回调"})) << "logged out: false at once";
  }
  EXPECT_EQ(payments().recorder.count("startPayment"), 0);

  logIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json + " " + std::to_string(c.amount));
    logs.clear();
    // The recorder keeps counting across cases, so each round compares with its own starting
    // count.
    const int before = payments().recorder.count("startPayment");
    agent->KQ_pay(c.json, "G-1", "gems_60", c.amount);
    settle();
    EXPECT_EQ(payments().recorder.count("startPayment"), before + 1);
    EXPECT_EQ(logs, std::vector<std::string>{"pay:" + c.json}) << "the flow answers later";
  }
  // The order ids and the product reach the flow whatever the JSON held.
  const Json last = payments().recorder.calls().back().arguments[0];
  // The last case holds only RoleName, so Ann comes from the JSON while the order id and the
  // product come from the call's own arguments.
  const Json pay = sdk::toDictionary([] {
    sdk::PayInfo p;
    p.gameOrderId = "G-1";
    p.productId = "gems_60";
    p.roleName = "Ann";
    return p;
  }());
  for (auto it = pay.begin(); it != pay.end(); ++it) {
    if (!it.value().is_null()) {
      EXPECT_EQ(last[it.key()], it.value()) << it.key();
    }
  }
}

}  // namespace
}  // namespace app
