// The executable's start-up path: the class-load hooks of the app's classes, run when the
// executable's image is loaded, before main. They only record process-level values that
// every environment made afterwards picks up, or hooks the engine runs in each
// environment it makes. They live here, in the executable, so no library that a test
// binary links runs them.

#include <memory>

#include "app/bridge/main_agent.h"
#include "host/game_framework/class_load_hooks.h"
#include "host/game_framework/kq_delegate_event.h"
#include "sdk/base/sdk_bundle_marker.h"
#include "sdk/core/startup_sequence.h"
#include "sdk/services/service_adapters.h"

namespace {

__attribute__((constructor)) void runClassLoadHooks() {
  sdk::SdkBundleMarker::load();
  // The host game framework makes its agent from this class in every environment.
  host::KQ_DelegateEvent::registerAgentClass([] { return std::make_shared<app::MainAgent>(); });
  // The SDK core's hooks need the environment: the engine runs them as soon as it has made
  // it, before the launch.
  // The outside services' adapters (and the partner platform's stand-in) are found by
  // name from then on.
  host::ClassLoadHooks::add([](platform::Environment& env) {
    // What the SDK's start-up runs on threads of its own (the stores' opening, the crypto
    // library, the path monitor) starts first, so it overlaps the hooks below.
    sdk::startStartupBackgroundWork(env);
    sdk::registerServiceAdapters(env);
    sdk::registerPartnerPlatformStandIn(env);
    sdk::registerStartupHooks(env);
  });
}

}  // namespace
