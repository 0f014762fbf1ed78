/*
 * Checks that script text turns into a list of steps and that bad text is refused with a message a
 * script writer can act on. The good cases parse a whole script and compare steps by position, so
 * a line added in the middle shifts the indexes after it. The bad cases feed one faulty line at a
 * time and look for its line number and a fragment of the reason. The tests share no state, and
 * where a parse should succeed, a failure ends the test before the result is dereferenced.
 */
#include "host/engine/game_script.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Kind = GameStep::Kind;

TEST(GameScriptTest, ParsesEveryStepWithItsArguments) {
  const char* text = R"(# a comment, then a blank line

initialize
init-url
login
logout  bye
pay o-1 com.game.gem6 6 {"ZoneID": 3, "RoleName": "Ann Lee"}
create-role {"ZoneID":1}
login-role {}
enter-zone {"a":1}
level-up {"b":2}
reserve anything at all
wait 1.5
wait-for login
timeout 5
wait-for-text Welcome back
wait-gone "Loading"
tap "Log in"
type "account field" secret word
screenshot /tmp/shot.png
open-url myapp://pay?x=1
background
foreground
orientations
texts
quit
quit 3
wait-for-broadcast initStatusDidChangeNotification 2
wait-for-broadcast "some name" {"a": [1]}
watch-windows
)";
  std::string error;
  auto script = GameScript::parse(text, &error);
  ASSERT_TRUE(script) << error;
  const auto& s = script->steps;
  // An ASSERT, since the checks below index up to s[27] and must not run on a shorter list.
  ASSERT_EQ(s.size(), 28u);
  EXPECT_EQ(s[0].kind, Kind::initialize);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[2].kind, Kind::login);
  EXPECT_EQ(s[2].text, "");
  // Two spaces follow logout in the script; neither ends up in the argument.
  EXPECT_EQ(s[3].text, "bye");
  EXPECT_EQ(s[4].kind, Kind::pay);
  EXPECT_EQ(s[4].orderId, "o-1");
  EXPECT_EQ(s[4].productId, "com.game.gem6");
  EXPECT_EQ(s[4].number, 6.0);
  // The JSON stays exactly as typed, inner spaces included, and takes the whole rest of the line
  // after the amount.
  EXPECT_EQ(s[4].text, R"({"ZoneID": 3, "RoleName": "Ann Lee"})");
  EXPECT_EQ(s[5].kind, Kind::createRole);
  EXPECT_EQ(s[9].text, "anything at all");
  EXPECT_EQ(s[10].number, 1.5);
  EXPECT_EQ(s[11].text, "login");
  EXPECT_EQ(s[12].kind, Kind::timeout);
  EXPECT_EQ(s[13].text, "Welcome back");
  // Quotes around a single argument are dropped, while Welcome back above keeps its space without
  // needing them.
  EXPECT_EQ(s[14].text, "Loading");
  EXPECT_EQ(s[15].text, "Log in");
  // The quotes mark where the field's name ends; the unquoted rest of the line is the text to
  // type.
  EXPECT_EQ(s[16].target, "account field");
  EXPECT_EQ(s[16].text, "secret word");
  EXPECT_EQ(s[17].text, "/tmp/shot.png");
  EXPECT_EQ(s[18].text, "myapp://pay?x=1");
  EXPECT_EQ(s[23].kind, Kind::quit);
  EXPECT_EQ(s[23].status, 0);
  EXPECT_EQ(s[24].status, 3);
  EXPECT_EQ(s[24].source, "quit 3");
  EXPECT_EQ(s[24].line, 27);
  EXPECT_EQ(s[25].kind, Kind::waitForBroadcast);
  EXPECT_EQ(s[25].target, "initStatusDidChangeNotification");
  // The awaited object is kept as JSON text, so the number 2 is a string here.
  EXPECT_EQ(s[25].text, "2");
  EXPECT_EQ(s[26].target, "some name");
  EXPECT_EQ(s[26].text, R"({"a": [1]})");
  EXPECT_EQ(s[27].kind, Kind::watchWindows);
}

TEST(GameScriptTest, BadLinesNameTheLineAndTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Ranges are probed just outside their ends, as with quit 256 and timeout 0. The input 1, 2 is
  // refused because a broadcast takes one JSON value.
  const Case cases[] = {
      {"fly", "unknown step 'fly'"},
      {"initialize now", "takes no arguments"},
      {"wait", "needs a number of seconds"},
      {"wait -1", "needs a number of seconds"},
      {"wait 2 3", "takes one number"},
      {"wait inf", "needs a number of seconds"},
      {"timeout 0", "above 0"},
      {"wait-for payment", "not 'payment'"},
      {"pay o1 p1", "needs an order id, a product id and an amount"},
      {"pay o1 p1 six {}", "needs an amount, not 'six'"},
      {"tap", "needs an argument"},
      {"type \"unclosed field", "unclosed quote"},
      {"type", "needs a field and a text"},
      {"quit 256", "from 0 to 255"},
      {"quit x", "from 0 to 255"},
      {"wait-for-broadcast", "needs a broadcast name"},
      {"wait-for-broadcast done {not json", "needs a JSON value, not '{not json'"},
      {"wait-for-broadcast done 1, 2", "needs a JSON value, not '1, 2'"},
      {"watch-windows now", "takes no arguments"},
      {"store-knobs [1]", "needs a JSON object"},
      {"store-knobs", "needs a JSON object"},
      {"store-pay", "needs a product id"},
      {"store-sheet", "answers buy or cancel"},
      {"store-sheet maybe", "answers buy or cancel, not 'maybe'"},
      {"store-sheet buy now", "answers buy or cancel"},
      {"buy", "needs a product id"},
      {"buy gems_60 {\"ZoneID\":", "needs a JSON object after the product"},
      {"buy gems_60 [1]", "needs a JSON object after the product"},
      {"choose-channel", "needs an argument"},
      {"web-confirm", "answers paid or not-paid"},
      {"web-confirm yes", "answers paid or not-paid, not 'yes'"},
      {"web-pay now", "takes no arguments"},
      {"wait-store-empty 3", "takes no arguments"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(GameScript::parse(std::string("initialize\n\n") + c.text, &error)) << c.text;
    EXPECT_NE(error.find("line 3: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(GameScriptTest, StoreStepsTakeTheirArguments) {
  auto script = GameScript::parse(R"(store-knobs {"player": "ask"}
store-pay gems_60 {"order": "o-1", "user": "u 1"}
store-pay gems_60
store-sheet cancel)");
  ASSERT_TRUE(script);
  const auto& s = script->steps;
  EXPECT_EQ(s[0].kind, Kind::storeKnobs);
  EXPECT_EQ(s[0].text, R"({"player": "ask"})");
  EXPECT_EQ(s[1].kind, Kind::storePay);
  EXPECT_EQ(s[1].productId, "gems_60");
  EXPECT_EQ(s[1].text, R"({"order": "o-1", "user": "u 1"})");
  // Left-out JSON gives empty text, which SampleGame::storePay takes as no applicationUsername.
  EXPECT_EQ(s[2].text, "");
  EXPECT_EQ(s[3].kind, Kind::storeSheet);
  EXPECT_EQ(s[3].text, "cancel");
}

TEST(GameScriptTest, PaymentStepsTakeTheirArguments) {
  auto script = GameScript::parse(R"(buy gems_60 {"ZoneID": "7"}
buy gems_330
choose-channel "Web Pay"
web-confirm not-paid
web-pay
wait-store-empty)");
  ASSERT_TRUE(script);
  const auto& s = script->steps;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].kind, Kind::buy);
  EXPECT_EQ(s[0].productId, "gems_60");
  EXPECT_EQ(s[0].text, R"({"ZoneID": "7"})");
  EXPECT_EQ(s[1].productId, "gems_330");
  EXPECT_EQ(s[1].text, "");
  EXPECT_EQ(s[2].kind, Kind::chooseChannel);
  EXPECT_EQ(s[2].text, "Web Pay");
  EXPECT_EQ(s[3].kind, Kind::webConfirm);
  EXPECT_EQ(s[3].text, "not-paid");
  EXPECT_EQ(s[4].kind, Kind::webPay);
  EXPECT_EQ(s[5].kind, Kind::waitStoreEmpty);
}

TEST(GameScriptTest, LinesCountFromTheGivenFirstLine) {
  // The third argument numbers the first line, so login gets 10 and logout 11.
  auto script = GameScript::parse("login\nlogout", nullptr, 10);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->steps[0].line, 10);
  EXPECT_EQ(script->steps[1].line, 11);
  // Empty text is a valid script without steps, not a failure.
  auto empty = GameScript::parse("", nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->steps.empty());
}

}  // namespace
}  // namespace host
