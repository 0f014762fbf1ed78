// One custom event of the game reaching AppsFlyer, Firebase, Facebook and the auxiliary
// service: through EventReporter and the service bridges (adapter classes found by name,
// operations called by dynamic invocation), beside the same work done through direct
// virtual calls to the same client stand-ins. The ratio is printed at the end (medians
// with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/services/apps_flyer_client.h"
#include "platform/services/facebook_client.h"
#include "platform/services/firebase_client.h"
#include "platform/services/service_call_log.h"
#include "sdk/base/account_record.h"
#include "sdk/base/dynamic_invocation.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/current_account_source.h"
#include "sdk/services/event_reporter.h"
#include "sdk/services/service_adapters.h"

namespace {

using platform::Json;

// {"uid": userId} with the game's parameters over it, as every adapter builds it.
Json withUser(const std::string& userId, const Json& params) {
  Json values = Json::object();
  values["uid"] = userId;
  // The parameters go in after the id, so a "uid" among them replaces the player's: user "100042"
  // with {"level": 12} gives both keys, but with {"uid": "x"} only "x" remains.
  for (auto it = params.begin(); it != params.end(); ++it) values[it.key()] = it.value();
  return values;
}

// The auxiliary service has no adapter in the program: this stand-in records into the
// same call log.
class AuxStandIn final : public sdk::DynamicObject {
 public:
  void logEvent(std::string name, std::string userId, Json params) {
    platform::Environment::current()->shared<platform::ServiceCallLog>().record(
        "Aux", "logEvent", Json{{"name", name}, {"values", withUser(userId, params)}});
  }
  static const sdk::DynamicClass& describe() {
    // The bridge reaches this class through these strings, which nothing checks at compile time.
    // If one stops matching, no "Aux" call is recorded, which is what BM_FanOut_Bridges looks for
    // after its loop.
    static const sdk::DynamicClass cls(
        "AuxAnalyticsAdapter",
        {sdk::classMethod("shared", [] { return std::make_shared<AuxStandIn>(); }),
         sdk::method("logEvent:userId:params:", &AuxStandIn::logEvent)});
    return cls;
  }
  const sdk::DynamicClass& dynamicClass() const override { return describe(); }
};

struct BenchWorld {
  // Static because the constructor's initialiser list calls it to build env, before the object is
  // complete.
  static platform::EnvironmentOptions options() {
    platform::EnvironmentOptions o;
    o.containerDir = std::filesystem::temp_directory_path() / "gs-services-bench";
    o.bundleDir = GS_APP_DIR;
    return o;
  }
  BenchWorld() : env(options()) {
    sdk::SdkRuntimeState& state = env.shared<sdk::SdkRuntimeState>();
    state.setBundleName("SdkBundleMarker");
    sdk::registerServiceAdapters(env);
    env.shared<sdk::ClassRegistry>().registerClass(AuxStandIn::describe());
    auto config = std::make_shared<sdk::ServerConfig>();
    config->facebookOn = config->appsFlyerOn = config->firebaseOn = config->auxOn = true;
    state.setServerConfig(config);
    state.setServiceSettings(std::make_shared<sdk::ServiceSettings>());
    auto account = std::make_shared<sdk::AccountRecord>();
    // BM_FanOut_Direct passes this same id by hand; change both together, or the two paths build
    // different payloads.
    account->userId = "100042";
    // The cast is to a reference, so an environment holding another kind of account source throws
    // std::bad_cast here instead of running on without an account.
    dynamic_cast<sdk::FixedCurrentAccountSource&>(env.shared<sdk::CurrentAccountSource>()).setAccount(account);
  }
  platform::Environment env;
};

platform::Environment& environment() {
  // Built on the first call and kept until exit, so both benchmarks and their repetitions share
  // one environment and one call log.
  static BenchWorld world;
  return world.env;
}

const Json& params() {
  // Made once, so neither timed loop pays for building the parameters again.
  static const Json value{{"level", 12}, {"zone", "eu-2"}, {"hero", "Ann"}};
  return value;
}

// The direct path: one interface, one implementation per service, the same client calls.
class CustomEventSink {
 public:
  virtual ~CustomEventSink() = default;
  virtual void logEvent(const std::string& name, const std::string& userId, const Json& params) = 0;
};
class FacebookSink final : public CustomEventSink {
 public:
  void logEvent(const std::string& name, const std::string& userId, const Json& params) override {
    // The client is looked up on every call, so the direct figure includes an environment lookup
    // besides the virtual call and the payload.
    environment().shared<platform::FacebookClient>().logEvent(name, withUser(userId, params));
  }
};
class AppsFlyerSink final : public CustomEventSink {
 public:
  void logEvent(const std::string& name, const std::string& userId, const Json& params) override {
    environment().shared<platform::AppsFlyerClient>().logEvent(name, withUser(userId, params));
  }
};
class FirebaseSink final : public CustomEventSink {
 public:
  void logEvent(const std::string& name, const std::string& userId, const Json& params) override {
    environment().shared<platform::FirebaseClient>().logEvent(name, withUser(userId, params));
  }
};
class AuxSink final : public CustomEventSink {
 public:
  void logEvent(const std::string& name, const std::string& userId, const Json& params) override {
    aux_.logEvent(name, userId, params);
  }

 private:
  AuxStandIn aux_;
};

void BM_FanOut_Bridges(benchmark::State& state) {
  // Fetched once, before timing starts. An iteration is then four calls, one per service, and the
  // reported time covers all four.
  sdk::EventReporterInterface& reporter = environment().shared<sdk::EventReporterInterface>();
  const std::string name = "level_up";
  for (auto _ : state) {
    reporter.logAppsFlyerEvent(name, params());
    reporter.logFirebaseEvent(name, params());
    reporter.logFacebookEvent(name, params());
    reporter.logAuxEvent(name, params());
  }
  if (environment().shared<platform::ServiceCallLog>().callsOf("Aux").empty())
    state.SkipWithError("the auxiliary stand-in was not reached");
}

void BM_FanOut_Direct(benchmark::State& state) {
  // Called for its effect alone: it builds the world outside the timed loop, which matters when a
  // filter leaves out the bridge benchmark and this one runs first.
  environment();
  std::unique_ptr<CustomEventSink> sinks[] = {std::make_unique<AppsFlyerSink>(), std::make_unique<FirebaseSink>(),
                                              std::make_unique<FacebookSink>(), std::make_unique<AuxSink>()};
  const std::string name = "level_up";
  const std::string userId = "100042";
  for (auto _ : state)
    for (auto& sink : sinks) sink->logEvent(name, userId, params());
}

// Benchmarks run in registration order by default. The direct one also records "Aux" calls in the
// shared log, so the check in BM_FanOut_Bridges tells something only while the bridges run first.
BENCHMARK(BM_FanOut_Bridges);
BENCHMARK(BM_FanOut_Direct);

void printRatios(const bench::Times& times) {
  auto bridges = times.find("BM_FanOut_Bridges");
  if (bridges != times.end()) std::printf("\nfan-out through the bridges: %.0f ns per event\n", bridges->second);
  // Empty when a filter left out either benchmark, and then no ratio is printed. With 6000 ns
  // through the bridges and 2000 ns direct, the line reads 3.00x.
  if (std::optional<double> r = bench::ratio(times, "BM_FanOut_Bridges", "BM_FanOut_Direct"))
    std::printf("BM_FanOut_Bridges / BM_FanOut_Direct = %.2fx (CPU time)\n", *r);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kCpu, printRatios);
  return bench::runBenchmarks(argc, argv, reporter);
}
