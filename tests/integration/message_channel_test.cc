// The message channel against the real broker (mosquitto on loopback) and the publisher
// emulator: messages published to the player's topics become alerts, strips, screens,
// badges and review requests; the session survives a broker restart; a wrong password
// and a failing server cost a bounded number of attempts.

#include <gtest/gtest.h>

#include <algorithm>

#include <httplib.h>

#include "platform/foundation/atomic_file.h"

#include "platform/storekit/store_review.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/message/marquee_item_view.h"
#include "sdk/message/marquee_strip.h"
#include "tests/integration/channel_fixture.h"

namespace integration {
namespace {

using platform::Json;
using platform::MqttSessionState;

// Adds one count to the shared channel fixture, which the tests read before and after a step to
// tell whether it caused a settings fetch. Each test calls startAll() before it touches the
// channel, wrapped in ASSERT_NO_FATAL_FAILURE: a fatal assertion inside a helper returns only from
// that helper, and without the wrapper the test would run on with a half-started setup.
class MessageChannelIT : public ChannelIntegration {
 protected:
  // The count covers the whole test, so a test either compares it with an earlier reading or
  // expects an absolute number, such as 2 after two separate connects.
  std::size_t fetches() { return requests("channelConfigUrl"); }
};

TEST_F(MessageChannelIT, AnAlertShowsItsButtonsWhichOpenALinkOrQuitTheApp) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  Json alert = {{"type", "alert"},
                {"title", "Maintenance"},
                {"content", "Servers restart at noon"},
                {"buttons", Json::array({{{"title", "Quit"}, {"action", {{"action", "quit"}}}},
                                         {{"title", "News"},
                                          {"action", {{"action", "openUrl"}, {"url", "https://example.invalid/news"}}}},
                                         {{"title", "Later"}}})}};
  ASSERT_TRUE(publishUntil(ownTopic(), alert, [&] { return !alerts().empty(); }));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts().back()), "Maintenance");
  EXPECT_EQ(messageOf(*alerts().back()), "Servers restart at noon");
  ASSERT_EQ(alerts().back()->buttons().size(), 3u);

  // Buttons are addressed by their position in the message: 0 is Quit, 1 is News, 2 is Later.
  pressAlertButton(1);
  const auto& opened = app.openedUrls();
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://example.invalid/news"), opened.end());
  EXPECT_TRUE(terminations.empty());

  // A button without an action object does nothing; the quit button ends the app with 0.
  ASSERT_TRUE(publishUntil("game/all", alert, [&] { return !alerts().empty(); }));
  pressAlertButton(2);
  EXPECT_TRUE(terminations.empty());
  ASSERT_TRUE(publishUntil("game/all", alert, [&] { return !alerts().empty(); }));
  pressAlertButton(0);
  // Comparing the whole vector checks both the exit code and that the app was ended exactly once,
  // so the two earlier presses must have left it empty.
  EXPECT_EQ(terminations, std::vector<int>{0});
}

TEST_F(MessageChannelIT, AMarqueeStripCrossesInItsTimePassAfterPassAndIsRemovedAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  Json marquee = {{"type", "marquee"},    {"content", "Double gold this weekend"}, {"fontSize", 14},
                  {"textColor", "#FFFFFF"}, {"backgroundColor", "#000000"},       {"backgroundAlpha", 0.5},
                  {"crossingTime", 6},     {"repeatCount", 2},                    {"topOffset", 10},
                  {"linkUrl", "https://example.invalid/event"}};
  ASSERT_TRUE(publishUntil(ownTopic(), marquee, [&] { return !channel->strips().empty(); }));
  ASSERT_EQ(channel->strips().size(), 1u);
  // Holding a shared_ptr keeps the strip alive after the channel drops it, so the checks at the
  // end can still ask for its superview and its step timer.
  std::shared_ptr<sdk::MarqueeMessageStrip> strip = channel->strips().front();
  // Started before the passes were queued: the first enters at the next step.
  EXPECT_TRUE(strip->active().empty());
  advance(sdk::MarqueeStrip::kStepInterval);
  auto window = manager().firstWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(strip->superview().get(), window.get());
  // The message's topOffset of 10 counts from the window's safe area, not from the top of the
  // screen.
  EXPECT_DOUBLE_EQ(strip->frame().origin.y, window->safeAreaInsets().top + 10);
  EXPECT_DOUBLE_EQ(strip->frame().width(), app.screenBounds().width());
  ASSERT_EQ(strip->active().size(), 1u);
  std::shared_ptr<sdk::MarqueeItemView> first = strip->active().front();
  const double width = strip->bounds().size.width;

  // Half-way: half the distance (strip width + item width) travelled, linearly.
  advance(3.0);
  // An item starts with its left edge at the strip's right edge and ends fully outside on the
  // left, so it travels strip width plus item width. With a strip of 390 and an item of 190, 3 of
  // the 6 seconds cover 290 of 580, which puts x at 100.
  EXPECT_NEAR(first->presentationFrame().origin.x, width - (width + first->size.width) / 2, 1.0);
  EXPECT_EQ(strip->active().size(), 1u) << "the second pass waits for the first";
  // A tap on the moving text opens the link.
  const platform::Rect onScreen = first->presentationFrame();
  strip->tapAt({onScreen.midX(), onScreen.midY()});
  advance(0.1);
  const auto& opened = app.openedUrls();
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://example.invalid/event"), opened.end());

  // The first pass has now run 3.0 + 0.1 + 2.8 = 5.9 s, just short of its crossingTime of 6, so
  // the item must still be in place. The next 0.1 s completes it.
  advance(2.8);  // 0.1 s went to the tap
  EXPECT_NE(first->superview(), nullptr);
  advance(0.1);
  EXPECT_EQ(first->superview(), nullptr) << "the first pass has ended after its crossing time";
  advance(sdk::MarqueeStrip::kStepInterval);
  ASSERT_EQ(strip->active().size(), 1u) << "the second pass started at the next step";
  // The second pass needs its own full 6 s. As repeatCount is 2, its end is also the end of the
  // strip, which must leave both the channel's list and the window.
  advance(6.0);
  EXPECT_TRUE(channel->strips().empty());
  EXPECT_EQ(strip->superview(), nullptr);
  EXPECT_FALSE(strip->stepScheduled()) << "no step timer once the strip is gone";
}

TEST_F(MessageChannelIT, PageControlOpensAndClosesAndOtherTypesReachTheirTargets) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  Json open = {{"type", "webPage"}, {"subAction", "open"}, {"url", "https://example.invalid/page"}};
  ASSERT_TRUE(publishUntil(ownTopic(), open, [&] { return !screens().empty(); }));
  ASSERT_EQ(screenKinds(), std::vector<int>{3});
  // The page screen receives the bare URL as its parameter, whereas the popup screen below
  // receives the whole message object.
  EXPECT_EQ(jsonParams(screens().back()), Json("https://example.invalid/page"));

  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "webPage"}, {"subAction", "close"}},
                           [&] { return screens().empty(); }));

  Json popup = {{"type", "webPopup"}, {"url", "https://example.invalid/popup"}};
  ASSERT_TRUE(publishUntil(ownTopic(), popup, [&] { return !screens().empty(); }));
  ASSERT_EQ(screenKinds(), std::vector<int>{6});
  EXPECT_EQ(jsonParams(screens().back()), popup);

  Json badge = {{"type", "ball"}, {"count", 3}};
  ASSERT_TRUE(publishUntil(ownTopic(), badge, [&] { return ball().recorder.count("setBadgeMessage") > 0; }));
  // The badge call is handed the complete message, type included, not just the count.
  EXPECT_EQ(ball().recorder.calls().back().arguments, badge);

  auto& review = env.shared<platform::storekit::StoreReview>();
  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "storeReview"}}, [&] { return review.requestCount() > 0; }));
}

// A reconnectDelay of 0 means the channel stays closed until somebody calls connect() again. A
// positive value is the number of seconds until it reconnects by itself.
TEST_F(MessageChannelIT, ADisconnectMessageStaysDisconnectedOrReconnectsAfterItsDelay) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "disconnect"}, {"reconnectDelay", 0}},
                           [&] { return channel->session()->state() == MqttSessionState::closed; }));
  const std::size_t before = fetches();
  // 120 s is well beyond the longest back-off pause of 64 s, so a retry left scheduled by mistake
  // would have shown up as a new fetch or a changed state.
  runVirtual(120);
  EXPECT_EQ(channel->session()->state(), MqttSessionState::closed);
  EXPECT_EQ(fetches(), before);

  ASSERT_TRUE(connectChannel());
  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "disconnect"}, {"reconnectDelay", 5}},
                           [&] { return channel->session()->state() == MqttSessionState::closed; }));
  // Four of the five seconds must pass without a reconnect, and the fifth starts it. Connecting
  // involves a real broker, so the test then waits for the connection instead of expecting it at
  // once.
  runVirtual(4);
  EXPECT_EQ(channel->session()->state(), MqttSessionState::closed);
  runVirtual(1);
  ASSERT_TRUE(waitFor([&] { return connected(); }));
  // One of the two fetches belongs to the explicit connectChannel() above, the other to the
  // delayed reconnect, which therefore fetches settings afresh instead of reusing the old ones.
  EXPECT_EQ(fetches(), before + 2);
  // And a message arrives again.
  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "storeReview"}}, [&] {
    return env.shared<platform::storekit::StoreReview>().requestCount() > 0;
  }));
}

TEST_F(MessageChannelIT, LogoutCancelsTheDelayedReconnectOfADisconnectMessage) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  // Waiting for the pending flag, not just for the closed state, makes sure that disconnect()
  // below really has a scheduled reconnect to cancel.
  ASSERT_TRUE(publishUntil(ownTopic(), Json{{"type", "disconnect"}, {"reconnectDelay", 5}},
                           [&] { return channel->delayedConnectPending(); }));
  channel->disconnect();  // what the core's logout does
  const std::size_t before = fetches();
  runVirtual(30);
  EXPECT_EQ(channel->session()->state(), MqttSessionState::closed);
  EXPECT_EQ(fetches(), before);
}

TEST_F(MessageChannelIT, TheSessionComesBackAndSubscribesAgainAfterTheBrokerRestarts) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  const std::size_t before = fetches();
  std::string error;
  ASSERT_TRUE(broker->restart(10, &error)) << error;
  // The loss has to be noticed first. Otherwise connected() could still report the old connection,
  // and the loop below would end before any reconnect took place.
  ASSERT_TRUE(waitFor([&] { return channel->session()->state() != MqttSessionState::connected; }));
  // Going in steps of one second lets the loop stop soon after the session is back, and 70 steps
  // outlast the longest back-off pause of 64 s.
  for (int i = 0; i < 70 && !connected(); ++i) runVirtual(1);
  ASSERT_TRUE(connected());
  EXPECT_GT(fetches(), before) << "a reconnect of the session's own fetches fresh settings";
  // A delivery on the broadcast topic proves more than the connected state does: the subscription
  // must exist on the new connection as well.
  ASSERT_TRUE(publishUntil("game/all", Json{{"type", "storeReview"}}, [&] {
    return env.shared<platform::storekit::StoreReview>().requestCount() > 0;
  }));
}

TEST_F(MessageChannelIT, ASecondConnectUpdatesTheSessionInsteadOfMakingAnother) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  ASSERT_TRUE(connectChannel());
  platform::MqttSession* session = channel->session();
  const std::uint64_t attempts = session->connectionAttempts();
  channel->connect();
  ASSERT_TRUE(waitFor([&] { return !channel->fetchInFlight(); }));
  // The pointer is compared for identity, so a replaced session fails here even if it has the same
  // settings and state.
  EXPECT_EQ(channel->session(), session);
  EXPECT_EQ(session->connectionAttempts(), attempts) << "unchanged settings do not reconnect";
  EXPECT_EQ(session->state(), MqttSessionState::connected);
  EXPECT_EQ(fetches(), 2u);
  // Two connects at once share one fetch.
  channel->connect();
  channel->connect();
  ASSERT_TRUE(waitFor([&] { return !channel->fetchInFlight(); }));
  // The count was 2 before the two calls, so a shared fetch makes it 3, and separate ones would
  // make it 4.
  EXPECT_EQ(fetches(), 3u);
}

TEST_F(MessageChannelIT, SubscriptionsNarrowWhileInactiveOnlyWhenConnected) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  // Not connected yet: nothing changes.
  app.setApplicationState(platform::ApplicationState::inactive);
  app.setApplicationState(platform::ApplicationState::active);
  ASSERT_TRUE(connectChannel());
  const std::map<std::string, int> all = {{ownTopic(), 1}, {"game/all", 0}};
  // The switch to inactive and back before the connection left no trace: the session starts with
  // the full set. While the app is inactive, only the broadcast topic remains.
  EXPECT_EQ(channel->session()->subscriptions(), all);
  app.setApplicationState(platform::ApplicationState::inactive);
  EXPECT_EQ(channel->session()->subscriptions(), (std::map<std::string, int>{{"game/all", 0}}));
  app.setApplicationState(platform::ApplicationState::active);
  EXPECT_EQ(channel->session()->subscriptions(), all);
}

TEST_F(MessageChannelIT, AWrongPasswordFollowsTheBackOffWithoutAFetchStorm) {
  ASSERT_NO_FATAL_FAILURE(startAll(Json::object(), "wrong-password"));
  channel->connect();
  // The session is null until the first settings fetch has delivered, hence the null check before
  // asking whether the first attempt has ended.
  ASSERT_TRUE(waitFor([&] { return channel->session() && !channel->session()->attemptInFlight(); }));
  runVirtual(600);
  const std::uint64_t attempts = channel->session()->connectionAttempts();
  // With pauses of at most 64 s, ten minutes hold at least 9 full pauses, which with the first
  // attempt makes 10. The upper bound fails if the pauses stop growing: a fixed 2 s would give
  // about 300 attempts.
  EXPECT_GE(attempts, 10u);
  EXPECT_LE(attempts, 15u);
  EXPECT_LE(channel->session()->pendingRetryDelay(), 64.0);
  EXPECT_GE(channel->session()->pendingRetryDelay(), 57.0);
  // One fetch per reconnect of the session's own, at most.
  EXPECT_LE(fetches(), attempts + 1);
  EXPECT_NE(channel->session()->state(), MqttSessionState::connected);
}

TEST_F(MessageChannelIT, AFailingSettingsFetchIsRepeatedAfterGrowingPausesThenGivenUpOnRefusal) {
  ASSERT_NO_FATAL_FAILURE(startAll());
  std::string error;
  // An answer that is not JSON counts as a passing failure and is retried. The fault applies to
  // each fetch until clearFaults().
  ASSERT_TRUE(emulator->addFault("channelConfigUrl", Json{{"kind", "non_json"}}, 0, &error)) << error;
  channel->connect();
  channel->connect();  // one chain only
  runVirtual(600);
  const std::size_t failing = fetches();
  // Pauses of 2 s doubling to 64 s allow about 14 attempts in ten minutes.
  EXPECT_LE(failing, 15u);
  // Worked through: 2 + 4 + 8 + 16 + 32 + 64 = 126 s for the first six pauses, then seven more of
  // 64 s reach 574 s. That makes 13 pauses and 14 attempts.
  EXPECT_GE(failing, 10u);
  // Equality means that each fetch failed and was counted once.
  EXPECT_EQ(channel->fetchBackoff().repeats(), failing);
  EXPECT_TRUE(channel->fetchRepeatPending() || channel->fetchInFlight());

  // The server answers again: connected, and the pauses start again from 2 s.
  emulator->clearFaults();
  // 70 s outlasts whatever is left of a pause of up to 64 s, so the next repeat is certain to fall
  // into this stretch.
  runVirtual(70);
  ASSERT_TRUE(waitFor([&] { return connected(); }));
  EXPECT_EQ(channel->fetchBackoff().repeats(), 0u);

  // A refusal by the server ends the fetching until the next connect().
  channel->disconnect();
  ASSERT_TRUE(emulator->addFault("channelConfigUrl", Json{{"kind", "error_status"}, {"message", "no"}}, 0, &error))
      << error;
  const std::size_t before = fetches();
  channel->connect();
  ASSERT_TRUE(waitFor([&] { return !channel->fetchInFlight(); }));
  runVirtual(120);
  // Only the fetch made by connect() itself is added. Unlike the non-JSON answer, an error status
  // from the server schedules no repeat, even over 120 s.
  EXPECT_EQ(fetches(), before + 1);
  EXPECT_FALSE(channel->fetchRepeatPending());
}

// Records what a raw session receives.
struct Received final : platform::MqttSessionDelegate {
  std::vector<std::string> topics;
  // Only the topic is kept, as the test asks where a message came from and not what it says.
  void didReceiveMessage(const std::vector<std::uint8_t>&, const std::string& topic, bool) override {
    topics.push_back(topic);
  }
  void didReconnect() override {}
};

TEST_F(MessageChannelIT, EachPlayerGetsALoginOfItsOwnThatReadsOnlyItsOwnAndTheBroadcastTopics) {
  ASSERT_NO_FATAL_FAILURE(startAll(Json::object(), kPlayerPassword, true));
  ASSERT_TRUE(connectChannel());
  // A missing login becomes an empty string here, which the expectations below then reject without
  // reading an empty optional.
  const platform::MqttConnectSettings given = [&] {
    platform::MqttConnectSettings s;
    s.userName = channel->config()->userName.value_or("");
    s.password = channel->config()->password.value_or("");
    return s;
  }();
  EXPECT_EQ(given.userName, "player-" + userId) << "not the scenario's shared login";
  EXPECT_NE(given.password, kPlayerPassword);
  EXPECT_GE(given.password.size(), 16u);
  // The broker's password file holds the hashed form only.
  std::optional<std::string> file = platform::readFile(server::BrokerProcess::passwordFile(brokerDir));
  ASSERT_TRUE(file);
  const std::string& text = *file;
  EXPECT_NE(text.find(given.userName + ":$7$"), std::string::npos);
  EXPECT_EQ(text.find(given.password), std::string::npos);

  // Published through the admin interface, a message reaches the player.
  httplib::Client admin("127.0.0.1", emulator->port());
  auto& review = env.shared<platform::storekit::StoreReview>();
  bool arrived = false;
  // A message sent before the player's subscription is in place may be lost, so it is published
  // again each round, up to 50 times with 0.2 s of waiting, about 10 s in all.
  for (int i = 0; i < 50 && !arrived; ++i) {
    auto result = admin.Post("/admin/channel/publish",
                             Json{{"topic", ownTopic()}, {"message", {{"type", "storeReview"}}}}.dump(),
                             "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    arrived = loop().runUntil([&] { return review.requestCount() > 0; }, 0.2);
  }
  EXPECT_TRUE(arrived);
  auto bad = admin.Post("/admin/channel/publish", "{\"topic\": 3}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // With the same login, another player's topic stays silent while its own topic speaks.
  auto probe = platform::MqttSession::make(env);
  auto received = std::make_shared<Received>();
  probe->setDelegate(received);
  // The probe asks for a foreign topic next to its own, so it is the broker's access rules that
  // must keep the foreign one silent, not a missing subscription.
  probe->setSubscriptions({{"game/player/someone-else", 0}, {ownTopic(), 0}});
  platform::MqttConnectSettings settings = given;
  settings.host = "127.0.0.1";
  settings.port = broker->port();
  // The client id must differ from the channel's, because an MQTT broker drops an existing
  // connection when another one arrives with the same id.
  settings.clientId = "probe";
  probe->connect(settings);
  ASSERT_TRUE(waitFor([&] { return probe->state() == MqttSessionState::connected; }));
  std::string error;
  for (int i = 0; i < 50 && received->topics.empty(); ++i) {
    // The foreign topic is published first in each round, so a message that got through would have
    // had its chance to arrive before the own one ends the loop.
    ASSERT_TRUE(link->publish("game/player/someone-else", "{}", false, &error)) << error;
    ASSERT_TRUE(link->publish(ownTopic(), "{}", false, &error)) << error;
    loop().runUntil([&] { return !received->topics.empty(); }, 0.2);
  }
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(received->topics.empty());
  for (const std::string& topic : received->topics) EXPECT_EQ(topic, ownTopic());
}

TEST_F(MessageChannelIT, TheScenarioPublishesToAPlayerAfterItsFirstSettingsFetch) {
  // The {userId} placeholder has to be replaced by the player's id, as the channel listens only to
  // its own topic and game/all. The delay leaves the channel time to connect and subscribe after
  // the fetch that triggers the publish.
  Json changes = {{"channelPublish", Json::array({{{"topic", "game/player/{userId}"},
                                                   {"message", {{"type", "storeReview"}}},
                                                   {"delayMs", 300}}})}};
  ASSERT_NO_FATAL_FAILURE(startAll(changes, kPlayerPassword, true));
  ASSERT_TRUE(connectChannel());
  auto& review = env.shared<platform::storekit::StoreReview>();
  // The test publishes nothing itself, so a review request within 10 s can only come from the
  // scenario's message.
  EXPECT_TRUE(loop().runUntil([&] { return review.requestCount() > 0; }, 10.0));
}

}  // namespace
}  // namespace integration
