// The channel's handling of what arrives, without a broker: bad payloads are logged and
// dropped, marquee passes are bounded, the topic list is read defensively.

#include <gtest/gtest.h>

#include "sdk/base/sdk_runtime_state.h"
#include "sdk/message/channel_actions.h"
#include "sdk/message/marquee_strip.h"
#include "sdk/message/message_channel.h"
#include "sdk/message/message_strings.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::Json;

class MessageChannelTest : public testing::UiFixture {
 protected:
  MessageChannelTest() {
    auto recorded = std::make_unique<RecordingChannelActions>();
    actions = recorded.get();
    env.install<ChannelActions>(std::move(recorded));
    auto ballStandIn = std::make_unique<RecordingFloatingBall>();
    ball = ballStandIn.get();
    env.install<FloatingBallInterface>(std::move(ballStandIn));
  }
  // The payload is copied by its full length, so NUL bytes inside it reach the channel. settle()
  // then lets the work caused by the message finish before the test looks.
  void receive(const std::string& payload) {
    channel.handleMessage(std::vector<std::uint8_t>(payload.begin(), payload.end()), "game/all");
    settle();
  }
  std::size_t alertCount() {
    return ui.findAll([](const platform::View& v) { return v.className() == "AlertView"; }).size();
  }

  MessageChannel channel{env};
  RecordingChannelActions* actions = nullptr;
  RecordingFloatingBall* ball = nullptr;
};

TEST_F(MessageChannelTest, BadPayloadsAreLoggedAndDroppedWithoutEffect) {
  // The case with an explicit length needs it: the object is 16 characters and two NULs make 18.
  // Without the length the string would end at the first NUL and become a valid alert.
  const std::string cases[] = {
      "not json",
      "",
      "[1, 2]",
      "42",
      std::string("{\"type\":\"alert\"}\0\0", 18),
      R"({"type": 5})",
      R"({"type": "unknown", "title": "x"})",
      R"({"type": "webPage", "subAction": {"open": 1}, "url": ["x"]})",
      R"({"type": "marquee", "content": "x", "repeatCount": "many"})",
      R"({"type": "marquee", "content": "x", "repeatCount": 0})",
      R"({"type": "marquee", "content": "x", "repeatCount": -3})",
      R"({"type": "disconnect", "reconnectDelay": "soon"})",
      R"({"type": "disconnect", "reconnectDelay": -5})",
  };
  // All payloads go through the same channel, so the checks below cover their combined effect, and
  // a failure there does not tell which payload caused it.
  for (const std::string& payload : cases) receive(payload);
  EXPECT_EQ(alertCount(), 0u);
  EXPECT_TRUE(channel.strips().empty());
  EXPECT_FALSE(channel.delayedConnectPending());
  EXPECT_EQ(ball->recorder.count("setBadgeMessage"), 0);
  // The page message without the open value closes the top screen, as any other value.
  EXPECT_EQ(actions->recorder.callNames(), std::vector<std::string>{"closeTopScreen"});
  EXPECT_NE(log->all().find("is not a JSON object"), std::string::npos);
}

TEST_F(MessageChannelTest, AnAlertWithWrongMemberTypesStillShowsAndItsButtonsDoNothingWrong) {
  receive(R"({"type": "alert", "title": 3, "content": null, "buttons": [7, {"title": {"x": 1}}, {"title": "Go",
            "action": "quit"}, {"title": "Link", "action": {"action": "openUrl", "url": 9}}]})");
  ASSERT_EQ(alertCount(), 1u);
  auto alert = std::dynamic_pointer_cast<AlertView>(
      ui.findAll([](const platform::View& v) { return v.className() == "AlertView"; }).front());
  ASSERT_TRUE(alert);
  // The 7 is dropped, which moves the others up: index 0 has an object as title, 1 is "Go", 2 is
  // "Link".
  ASSERT_EQ(alert->buttons().size(), 3u) << "the entry that is no object is left out";
  alert->buttonPressed(1);  // an action that is no object: nothing
  // Moving the clock on by a second brings out anything the press has scheduled, so a wrongly
  // accepted "quit" would show in the termination status.
  loop().advance(1);
  settle();
  EXPECT_FALSE(app.terminationStatus().has_value());
  receive(R"({"type": "alert", "buttons": [{"title": "Link", "action": {"action": "openUrl", "url": 9}}]})");
  auto second = std::dynamic_pointer_cast<AlertView>(
      ui.findAll([](const platform::View& v) { return v.className() == "AlertView"; }).front());
  second->buttonPressed(0);
  loop().advance(1);
  settle();
  EXPECT_EQ(actions->recorder.calls().back().name, "openLink");
  EXPECT_EQ(actions->recorder.calls().back().arguments, Json::array({""})) << "a URL that is no text is blank";
}

TEST_F(MessageChannelTest, MarqueePassesAreCappedAndEachMessageGetsItsOwnStrip) {
  receive(R"({"type": "marquee", "content": "Many", "crossingTime": 2, "repeatCount": 100000})");
  ASSERT_EQ(channel.strips().size(), 1u);
  // This refers to an element inside the channel's vector, which the next marquee message may
  // reallocate. It must not be used after the second receive().
  const auto& strip = channel.strips().front();
  EXPECT_EQ(strip->count(), 100);
  EXPECT_EQ(strip->superview().get(), manager().firstWindow().get());
  receive(R"({"type": "marquee", "content": "Another", "crossingTime": 2, "repeatCount": 1, "topOffset": 30})");
  ASSERT_EQ(channel.strips().size(), 2u);
  // One pass takes the 2 s crossing time; two extra timer steps leave room for the last step and
  // the removal. The strip with 100 passes is still running then.
  loop().advance(2.0 + 2 * MarqueeStrip::kStepInterval);
  settle();
  EXPECT_EQ(channel.strips().size(), 1u) << "the one-pass strip went at its end";
}

TEST_F(MessageChannelTest, TheTopicListIsReadDefensively) {
  const MessageStrings& strings = state().strings().view<MessageStrings>();
  ChannelConfig config;
  config.topics = Json::parse(R"([
    {"topic": "a", "qos": 1, "mode": "quit"},
    {"topic": "b"},
    {"qos": 1},
    {"topic": 5, "qos": 0},
    {"topic": "c", "qos": 3},
    {"topic": "d", "qos": "2"},
    {"topic": "e", "qos": "high"},
    "f",
    {"topic": "", "qos": 0}
  ])");
  // A missing QoS counts as 0 ("b") and a text of digits is converted ("d" gives 2). The numeric
  // topic, the empty topic, the entry without a topic, the bare text, QoS 3 and "high" are left
  // out.
  EXPECT_EQ(MessageChannel::subscriptionsOf(strings, config, false),
            (std::map<std::string, int>{{"a", 1}, {"b", 0}, {"d", 2}}));
  // "a" goes because its mode is "quit"; entries without a mode count as active.
  EXPECT_EQ(MessageChannel::subscriptionsOf(strings, config, true), (std::map<std::string, int>{{"b", 0}, {"d", 2}}));
  config.topics = Json("not a list");
  EXPECT_TRUE(MessageChannel::subscriptionsOf(strings, config, false).empty());
}

}  // namespace
}  // namespace sdk
