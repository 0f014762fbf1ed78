#pragma once
// Test-only: the core's integration fixture with a real message broker (mosquitto on a
// free loopback port, its own login files) and a player signed in as a guest, so the
// channel's settings fetch reaches the emulator with a session. The channel under test
// is the test's own MessageChannel, on the virtual clock.

#include <memory>
#include <string>

#include "platform/mqtt/mqtt_session.h"
#include "sdk/account/login_flows.h"
#include "sdk/message/message_channel.h"
#include "server/emulator/broker_link.h"
#include "server/emulator/broker_process.h"
#include "server/emulator/broker_publisher.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {

class ChannelIntegration : public CoreIntegration {
 protected:
  static constexpr const char* kPlayerLogin = "player";
  static constexpr const char* kPlayerPassword = "player-secret";
  static constexpr const char* kPublisherLogin = "publisher";
  static constexpr const char* kPublisherPassword = "publisher-secret";

  // Starts the broker with a player login (reads game/#) and a publisher login (writes #).
  void startBroker() {
    brokerDir = dir.path / "broker";
    std::filesystem::create_directories(brokerDir);
    logins.set(kPlayerLogin, {kPlayerPassword, {"game/#"}, {}});
    logins.set(kPublisherLogin, {kPublisherPassword, {}, {"#"}});
    std::string error;
    ASSERT_TRUE(logins.write(server::BrokerProcess::passwordFile(brokerDir), server::BrokerProcess::aclFile(brokerDir),
                             &error))
        << error;
    broker = server::BrokerProcess::start(brokerDir, 0, 10, &error);
    ASSERT_TRUE(broker) << error;
  }

  // The emulator's channel section for the broker: the player's own topic (mode quit:
  // dropped while the app is inactive) and the broadcast topic.
  platform::Json channelSection(const std::string& password = kPlayerPassword) {
    return {{"host", "127.0.0.1"},
            {"port", std::to_string(broker->port())},
            {"userName", kPlayerLogin},
            {"password", password},
            {"clientId", "client-{userId}"},
            {"keepAlive", 30},
            {"topics", platform::Json::array({{{"topic", "game/player/{userId}"}, {"qos", 1}, {"mode", "quit"}},
                                              {{"topic", "game/all"}, {"qos", 0}, {"mode", "keep"}}})}};
  }

  // The broker with the emulator's own login files: every player gets a login of its own.
  void startBrokerOfEmulator() {
    brokerDir = dir.path / "broker";
    std::filesystem::create_directories(brokerDir);
    server::BrokerLinkOptions options;
    options.port = server::freeLoopbackPort();
    options.dir = brokerDir;
    std::string error;
    link = server::BrokerLink::create(options, &error);
    ASSERT_TRUE(link) << error;
    broker = server::BrokerProcess::start(brokerDir, options.port, 10, &error);
    ASSERT_TRUE(broker) << error;
    link->setBrokerPid(broker->pid());
  }

  // Broker, emulator (with `changes` merged into the scenario), start-up and a guest login.
  // `emulatorLogins`: the emulator hands out the broker logins.
  void startAll(platform::Json changes = platform::Json::object(), const std::string& password = kPlayerPassword,
                bool emulatorLogins = false) {
    if (emulatorLogins)
      startBrokerOfEmulator();
    else
      startBroker();
    if (HasFatalFailure()) return;
    platform::Json patch = {{"channel", channelSection(password)}};
    patch.merge_patch(changes);
    startEmulator(scenarioWith(patch), link);
    if (HasFatalFailure()) return;
    startSdk();
    ASSERT_TRUE(waitForStartUp());
    bool done = false;
    core().loginFlows().guestLogin([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done && state().loginStatus() == 3; }));
    userId = sdk::AccountStore::currentAccount()->userId.value_or("");
    // The guest's credentials screen goes; the tests look at the screens messages open.
    sdk::ScreenRouter::closeAllScreens();
    advance(1.0);
    platform::MqttSessionOptions options;
    options.jitter = [] { return 0.5; };
    channel = std::make_unique<sdk::MessageChannel>(
        env, [options](platform::Environment& e) { return platform::MqttSession::make(e, options); });
  }

  // connect() and wait until subscribed and connected.
  bool connectChannel() {
    channel->connect();
    return waitFor([&] { return connected(); });
  }
  bool connected() {
    return channel->session() && channel->session()->state() == platform::MqttSessionState::connected;
  }

  // Publishes and waits until `arrived` holds. Subscriptions take a moment to reach the
  // broker after the connection: a message is published again until it arrives (the
  // checks look at what it did, once).
  bool publishUntil(const std::string& topic, const platform::Json& message, const std::function<bool()>& arrived) {
    server::BrokerPublisher publisher("127.0.0.1", broker->port(), link ? link->publisherLogin().userName : kPublisherLogin,
                                      link ? link->publisherLogin().password : kPublisherPassword);
    for (int i = 0; i < 50; ++i) {
      std::string error;
      if (!publisher.publish(topic, message.dump(), false, 5, &error)) {
        ADD_FAILURE() << error;
        return false;
      }
      if (loop().runUntil(arrived, 0.2)) {
        settle();
        return true;
      }
    }
    return false;
  }
  std::string ownTopic() const { return "game/player/" + userId; }

  // Runs `seconds` of virtual time one second at a time, letting each settings fetch and
  // connection attempt started meanwhile finish in real time (a fetch whose transport
  // waits on virtual time between its retries does not finish this way).
  void runVirtual(double seconds) {
    for (double t = 0; t < seconds; t += 1.0) {
      advance(1.0);
      loop().runUntil(
          [&] {
            return !channel->fetchInFlight() && (!channel->session() || !channel->session()->attemptInFlight());
          },
          5.0);
      settle();
    }
  }

  std::filesystem::path brokerDir;
  server::BrokerLogins logins;
  std::shared_ptr<server::BrokerLink> link;
  std::unique_ptr<server::BrokerProcess> broker;
  std::string userId;
  // Destroyed before the environment (declared after it in the fixture's bases).
  std::unique_ptr<sdk::MessageChannel> channel;
};

}  // namespace integration
