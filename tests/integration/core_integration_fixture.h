#pragma once
// Test-only: the core's fixture (application, game window, recording delegate and
// stand-ins, virtual time) with a publisher emulator started in-process on loopback as
// the SDK's server host, a network monitor the test drives, and the SDK
// started through its own start-up hooks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/path_monitor_fake.h"
#include "sdk/core/core_test_fixture.h"
#include "sdk/core/startup_sequence.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "sdk/net/server_host_list.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace integration {

// Holds the emulator and its folder. A base of the fixture, made before the SDK's
// environment and destroyed after it: the SDK's URL session closes its connections
// first, so the emulator stops without waiting for idle keep-alive connections, and its
// database is closed before its folder goes.
struct EmulatorSlot {
  struct Dir {
    std::filesystem::path path = testing_support::makeTempDir("gs-core-it-");
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  Dir dir;
  std::unique_ptr<server::PublisherEmulator> emulator;
};

class CoreIntegration : protected EmulatorSlot, public sdk::testing::CoreFixture {
 protected:
  CoreIntegration() = default;
  explicit CoreIntegration(bool recordingServices) : CoreFixture(recordingServices) {}

  // Starts the emulator with `scenario` (the built-in one when null) and makes it the
  // SDK's server host. Call before the SDK's start-up.
  void startEmulator(platform::Json scenario = nullptr, std::shared_ptr<server::BrokerLink> broker = nullptr) {
    std::optional<platform::Json> table = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(table) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> protocol = server::ProtocolTexts::fromDictionary(*table);
    ASSERT_TRUE(protocol);
    server::EmulatorOptions options;
    options.databasePath = dir.path / "emulator.sqlite";
    if (!scenario.is_null()) options.scenario = scenario;
    options.broker = std::move(broker);
    if (std::getenv("GS_EMULATOR_LOG"))
      options.log = [](std::string_view line) { std::fprintf(stderr, "[emulator] %.*s\n", int(line.size()), line.data()); };
    std::string error;
    emulator = server::PublisherEmulator::start(std::move(options), std::move(*protocol), &error);
    ASSERT_TRUE(emulator) << error;
    // The fixture's bundle was read already: the host list names the emulator instead.
    ASSERT_TRUE(env.install<sdk::ServerHostList>(
        std::make_unique<sdk::ServerHostList>(env, std::vector<std::string>{emulator->baseUrl()})));
  }

  // The built-in scenario with `changes` merged in (a JSON merge patch).
  static platform::Json scenarioWith(const platform::Json& changes) {
    platform::Json scenario = server::Scenario::defaultSource();
    scenario.merge_patch(changes);
    return scenario;
  }

  // Puts the test's network monitor in place and runs the SDK's start-up hooks.
  void startSdk(const platform::NetworkPath& path = platform::NetworkPath::wifi()) {
    auto fake = std::make_unique<platform::FakePathMonitor>(path);
    monitor = fake.get();
    ASSERT_TRUE(env.install<platform::PathMonitor>(std::move(fake)));
    sdk::registerStartupHooks(env);
  }

  // Runs the main queue until `done` holds (at most 10 s of real time); virtual time
  // moves only when the test says so.
  bool waitFor(const std::function<bool()>& done) {
    bool ok = loop().runUntil(done, 10.0);
    settle();
    return ok;
  }
  bool waitForStartUp() {
    return waitFor([&] { return state().initStatus() == 2; });
  }
  std::size_t requests(const std::string& operation) { return emulator->exchanges(operation).size(); }

  platform::FakePathMonitor* monitor = nullptr;
};

}  // namespace integration
