/*
 * Holds the process-wide agent factory and makes one agent from it for each environment that asks.
 * registerAgentClass() stores the factory under a mutex. The first current() in an environment
 * creates its AgentSlot, which calls the factory and keeps the result; later calls return that
 * same agent.
 */
#include "host/game_framework/kq_delegate_event.h"

#include <mutex>

#include "platform/foundation/environment.h"
#include "platform/uikit/view_controller.h"

namespace host {
namespace {

struct AgentClass {
  std::mutex mutex;
  KQ_DelegateEvent::Factory factory;
};

// A function-local static is ready on first use, so registration works before main, in any order
// of static initialisers.
AgentClass& agentClass() {
  static AgentClass c;
  return c;
}

// Returns a copy, so the factory is called with the mutex released and may itself use
// registerAgentClass() or hasAgentClass() without a deadlock.
KQ_DelegateEvent::Factory registeredFactory() {
  std::lock_guard<std::mutex> lock(agentClass().mutex);
  return agentClass().factory;
}

// The environment's agent instance; the framework owns it for the environment's life.
struct AgentSlot {
  static std::unique_ptr<AgentSlot> create(platform::Environment&) {
    auto slot = std::make_unique<AgentSlot>();
    if (auto factory = registeredFactory()) slot->agent = factory();
    // Covers both a missing factory and one that returned null, so a slot never holds an empty
    // agent.
    if (!slot->agent) slot->agent = std::make_shared<KQ_DelegateEvent>();
    return slot;
  }
  std::shared_ptr<KQ_DelegateEvent> agent;
};

}  // namespace

void KQ_DelegateEvent::registerAgentClass(Factory factory) {
  std::lock_guard<std::mutex> lock(agentClass().mutex);
  agentClass().factory = std::move(factory);
}

bool KQ_DelegateEvent::hasAgentClass() {
  std::lock_guard<std::mutex> lock(agentClass().mutex);
  return static_cast<bool>(agentClass().factory);
}

KQ_DelegateEvent* KQ_DelegateEvent::current() {
  platform::Environment* env = platform::Environment::current();
  // The pointer is borrowed from the slot; callers must not delete it or keep it beyond the
  // environment.
  return env ? env->shared<AgentSlot>().agent.get() : nullptr;
}

bool KQ_DelegateEvent::didFinishLaunchingWithOptions(platform::Application&, const platform::Json&) { return true; }

bool KQ_DelegateEvent::openUrl(platform::Application&, const std::string&, const platform::Json&) { return false; }

unsigned KQ_DelegateEvent::supportedInterfaceOrientationsForWindow(platform::Application&, platform::Window*) {
  return platform::orientationMaskAllButUpsideDown;
}

}  // namespace host
