#pragma once
// Test-only: a publisher emulator started in-process on a free loopback port (fresh
// database, the built string table), and a virtual-time SDK environment whose bundle
// points its server host at it. The SDK uses its real URL session.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "sdk/base/sdk_runtime_state.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace integration {

class EmulatorFixture : public ::testing::Test {
 protected:
  // `options` is completed with a database in a fresh folder; a log goes to the test's
  // output when GS_EMULATOR_LOG is set.
  void startEmulator(server::EmulatorOptions options = {}) {
    std::optional<platform::Json> strings = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(strings) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    ASSERT_TRUE(texts);
    options.databasePath = dir / "emulator.sqlite";
    if (std::getenv("GS_EMULATOR_LOG"))
      options.log = [](std::string_view line) { std::fprintf(stderr, "[emulator] %.*s\n", int(line.size()), line.data()); };
    std::string error;
    emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    ASSERT_TRUE(testing_support::writeBundleForHost(env->bundleDir(), emulator->baseUrl()));
    env->shared<sdk::SdkRuntimeState>().setBundleName("SdkBundleMarker");
  }

  platform::RunLoop& loop() { return env->mainLoop(); }
  sdk::SdkRuntimeState& state() { return env->shared<sdk::SdkRuntimeState>(); }
  const sdk::StringTable& strings() { return state().strings(); }
  // Runs main-queue tasks until `done` holds, for at most 10 s of real time.
  bool waitFor(const std::function<bool()>& done) { return loop().runUntil(done, 10.0); }

  // Removed last, after the emulator has closed its database.
  testing_support::ScopedTempDir tempDir{"gs-emulator-"};
  const std::filesystem::path& dir = tempDir.path;
  // Declared before the environment: destroyed after it, so the SDK's session goes first.
  std::unique_ptr<server::PublisherEmulator> emulator;
  testing_support::TestEnvironment env;
};

}  // namespace integration
