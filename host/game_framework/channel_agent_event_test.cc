/*
 * Checks the path of channel events from the static reporting calls to the receiver the game sets.
 * Events raised while no receiver is set wait in pending(), and they arrive ahead of later ones
 * once a receiver is there. The channel is a shared object of the environment, so each test builds
 * a TestEnvironment before it raises an event.
 */
#include "host/game_framework/channel_agent_event.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "tests/support/test_environment.h"

namespace host {
namespace {

// Comparing JSON texts checks the order of the events and their members in one expectation.
std::vector<std::string> lines(const std::vector<ChannelEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(platform::toJsonText(e.toJson()));
  return out;
}

TEST(ChannelAgentEventTest, ResultsBeforeTheGameListensAreKeptInOrder) {
  testing_support::TestEnvironment env;
  ChannelAgentEvent::initialized(true);
  ChannelAgentEvent::login(R"({"uid":"1"})");
  auto& channel = env->shared<ChannelAgentEvent>();
  EXPECT_EQ(channel.pending().size(), 2u);

  std::vector<ChannelEvent> got;
  channel.setReceiver([&](const ChannelEvent& e) { got.push_back(e); });
  ChannelAgentEvent::logout("");
  EXPECT_TRUE(channel.pending().empty());
  // The login data stays a string inside the event, hence the escaped quotes; it is not parsed
  // into an object.
  EXPECT_EQ(lines(got), (std::vector<std::string>{R"({"event":"initialized","success":true})",
                                                  R"({"event":"login","data":"{\"uid\":\"1\"}"})",
                                                  R"({"event":"logout","data":""})"}));

  // An empty receiver counts as none: the next event is queued again and `got` stays at three.
  channel.setReceiver({});
  ChannelAgentEvent::initialized(false);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(channel.pending().size(), 1u);
}

TEST(ChannelAgentEventTest, EachEnvironmentHasItsOwnChannel) {
  std::vector<ChannelEvent> first;
  {
    testing_support::TestEnvironment env;
    env->shared<ChannelAgentEvent>().setReceiver([&](const ChannelEvent& e) { first.push_back(e); });
    ChannelAgentEvent::initialized(true);
  }
  // The first environment has ended with its receiver, so this one's event has to wait in a
  // channel of its own.
  testing_support::TestEnvironment next;
  ChannelAgentEvent::initialized(true);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(next->shared<ChannelAgentEvent>().pending().size(), 1u);
}

}  // namespace
}  // namespace host
