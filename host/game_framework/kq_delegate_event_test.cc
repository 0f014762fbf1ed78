/*
 * Tests which agent an environment gets and what the plain one answers. One test registers a
 * counting agent and uses two environments to show that each makes its own, once. The other goes
 * without a usable class and checks the default answers. The registration is process-wide, so the
 * fixture undoes it after each test.
 */
#include "host/game_framework/kq_delegate_event.h"

#include <gtest/gtest.h>

#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "tests/support/test_environment.h"

namespace host {
namespace {

class CountingAgent : public KQ_DelegateEvent {
 public:
  // Counts constructions across all environments; the test sets it back to zero because a static
  // keeps its value between tests.
  static inline int made = 0;
  CountingAgent() { ++made; }
  std::optional<std::string> KQ_InitUrl() override { return "from-agent"; }
};

class AgentClassTest : public ::testing::Test {
 protected:
  // Without this the factory would stay registered, and the test that expects no agent class could
  // fail depending on the order of the tests.
  void TearDown() override { KQ_DelegateEvent::registerAgentClass({}); }
};

TEST_F(AgentClassTest, RegisteredClassGivesOneAgentPerEnvironment) {
  CountingAgent::made = 0;
  KQ_DelegateEvent::registerAgentClass([] { return std::make_shared<CountingAgent>(); });
  ASSERT_TRUE(KQ_DelegateEvent::hasAgentClass());
  {
    testing_support::TestEnvironment env;
    KQ_DelegateEvent* agent = KQ_DelegateEvent::current();
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent, KQ_DelegateEvent::current());
    EXPECT_EQ(agent->KQ_InitUrl(), "from-agent");
  }
  testing_support::TestEnvironment other;
  KQ_DelegateEvent::current();
  // Two environments give two agents: the repeated current() calls in the first one made no more.
  EXPECT_EQ(CountingAgent::made, 2);
}

TEST_F(AgentClassTest, WithoutARegisteredClassThePlainAgentAnswersNeutrally) {
  EXPECT_FALSE(KQ_DelegateEvent::hasAgentClass());
  // A factory is registered here but returns null, which must lead to the plain agent just as no
  // factory does.
  KQ_DelegateEvent::registerAgentClass([] { return std::shared_ptr<KQ_DelegateEvent>(); });  // gives none
  testing_support::TestEnvironment env;
  KQ_DelegateEvent* agent = KQ_DelegateEvent::current();
  ASSERT_NE(agent, nullptr);
  auto& app = env->shared<platform::Application>();
  EXPECT_TRUE(agent->didFinishLaunchingWithOptions(app, platform::Json::object()));
  EXPECT_FALSE(agent->openUrl(app, "myapp://x", platform::Json::object()));
  EXPECT_EQ(agent->supportedInterfaceOrientationsForWindow(app, nullptr), platform::orientationMaskAllButUpsideDown);
  EXPECT_EQ(agent->KQ_InitUrl(), std::nullopt);
}

}  // namespace
}  // namespace host
