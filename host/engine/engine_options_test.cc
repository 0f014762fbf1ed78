/*
 * Checks how command-line arguments and environment variables become options, and how the options
 * then yield a script and launch options. The parse helper feeds the cases an environment from a
 * map, so variables set on the machine cannot change a result. The script test skips parsing: it
 * fills the struct directly and reads real files from a temporary directory. Refusals are checked
 * by the empty result and by the reason left in the error string.
 */
#include "host/engine/engine_options.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

namespace host {
namespace {

struct Args {
  std::vector<std::string> list;
  // The pointers refer to the strings in `list`, so they hold only while this object lives and its
  // list is unchanged. The first entry takes the program name's place, so even an empty list gives
  // an argc of 1.
  std::vector<const char*> argv() const {
    std::vector<const char*> out{"GameShell"};
    for (const auto& a : list) out.push_back(a.c_str());
    return out;
  }
};

std::optional<EngineOptions> parse(const Args& args, std::map<std::string, std::string> env, std::string* error) {
  auto argv = args.argv();
  // The lambda holds its own copy of the map, which keeps the returned c_str() pointers valid
  // during the call. A name not in the map gives null, as the real getenv does.
  return EngineOptions::parse(static_cast<int>(argv.size()), argv.data(), [env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  }, error);
}

TEST(EngineOptionsTest, CommandLineWinsOverTheEnvironmentAndOtherArgumentsAreLeft) {
  std::string error;
  auto options = parse({{"-NSDebug", "--game-output=fd:5", "--game-step=login", "--game-step=wait 2",
                         "--launch-url=myapp://open?x=1", "--startup-hooks=off", "plain"}},
                       {{"GS_GAME_SCRIPT", "/tmp/s.txt"}, {"GS_GAME_OUTPUT", "/tmp/out.jsonl"},
                        {"GS_STARTUP_HOOKS", "on"}},
                       &error);
  ASSERT_TRUE(options) << error;
  // No argument names a script, so the environment's value stands, while the output and the hooks
  // setting have both sources and take the argument's.
  EXPECT_EQ(options->scriptFile, "/tmp/s.txt");
  EXPECT_EQ(options->output, "fd:5");
  EXPECT_EQ(options->steps, (std::vector<std::string>{"login", "wait 2"}));
  EXPECT_EQ(platform::toJsonText(options->launchOptions()),
            R"({"UIApplicationLaunchOptionsURLKey":"myapp://open?x=1"})");
  EXPECT_FALSE(options->startupHooks);

  auto plain = parse({}, {}, &error);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->output);
  EXPECT_TRUE(plain->launchOptions().empty());
  EXPECT_TRUE(plain->startupHooks);
  auto fromEnvironment = parse({}, {{"GS_STARTUP_HOOKS", "off"}}, &error);
  ASSERT_TRUE(fromEnvironment) << error;
  EXPECT_FALSE(fromEnvironment->startupHooks);
}

TEST(EngineOptionsTest, UnknownOrEmptyEngineOptionsAreRefused) {
  // A missing "=" and an empty value after it are both refused. "--startup-delay=1" shows that an
  // unknown name beginning with --startup- is an error too, not an argument left to the app.
  for (const char* bad : {"--game-speed=2", "--game-output", "--game-output=", "--launch-url", "--startup-hooks",
                          "--startup-hooks=no", "--startup-delay=1"}) {
    std::string error;
    EXPECT_FALSE(parse({{bad}}, {}, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(parse({}, {{"GS_STARTUP_HOOKS", "maybe"}}, &error));
  // The reason names the variable, not the flag, so the user knows which source to correct.
  EXPECT_NE(error.find("GS_STARTUP_HOOKS must be on or off"), std::string::npos) << error;
}

TEST(EngineOptionsTest, ScriptIsTheFileThenTheCommandLineSteps) {
  auto dir = testing_support::makeTempDir("gs-engine-options-");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // loadScript reads it.
  std::ofstream(dir / "script.txt") << "initialize\n# wait for it\nlogin";
  EngineOptions options;
  options.scriptFile = (dir / "script.txt").string();
  options.steps = {"quit 4"};
  std::string error;
  auto script = options.loadScript(&error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->steps.size(), 3u);
  EXPECT_EQ(script->steps[2].status, 4);
  EXPECT_EQ(script->steps[2].line, 4);

  options.steps = {"quit 4", "jump"};
  EXPECT_FALSE(options.loadScript(&error));
  EXPECT_NE(error.find("--game-step, line 5: unknown step 'jump'"), std::string::npos) << error;

  // The steps still hold the bad "jump", so this also shows that an unreadable file is reported
  // ahead of a bad step.
  options.scriptFile = (dir / "missing.txt").string();
  EXPECT_FALSE(options.loadScript(&error));
  EXPECT_NE(error.find("cannot read the game script"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(EngineOptionsTest, TheDevicesLanguageRegionAndTimeZoneCanBeChosen) {
  std::string error;
  auto defaults = parse({{}}, {}, &error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->locale.preferredLanguages, std::vector<std::string>{"en-US"});
  EXPECT_EQ(defaults->locale.region, "US");
  EXPECT_EQ(defaults->locale.timeZone, "UTC");

  auto chosen = parse({{"--language=ru-RU,en", "--region=ru", "--time-zone=Europe/Moscow"}},
                      {{"GS_LANGUAGE", "de"}, {"GS_TIME_ZONE", "Asia/Tokyo"}}, &error);
  ASSERT_TRUE(chosen) << error;
  EXPECT_EQ(chosen->locale.preferredLanguages, (std::vector<std::string>{"ru-RU", "en"}));
  // The region was given as "ru": lower case is accepted and stored in upper case.
  EXPECT_EQ(chosen->locale.region, "RU");
  EXPECT_EQ(chosen->locale.timeZone, "Europe/Moscow") << "the command line wins";

  auto fromEnvironment = parse({{}}, {{"GS_LANGUAGE", "zh-Hans-CN"}, {"GS_REGION", "CN"}, {"GS_TIME_ZONE", "UTC"}}, &error);
  ASSERT_TRUE(fromEnvironment) << error;
  EXPECT_EQ(fromEnvironment->locale.preferredLanguages, std::vector<std::string>{"zh-Hans-CN"});
  EXPECT_EQ(fromEnvironment->locale.region, "CN");

  struct Bad {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string errorPart;
  };
  // "en,,ru" splits into three tags, and the empty middle one is refused rather than skipped. The
  // "../" row makes sure that a path leading out of the zone directory does not count as a zone
  // name.
  const std::vector<Bad> bad = {
      {{"--language="}, {}, "--language needs a value"},
      {{"--language=en,,ru"}, {}, "'' is not a language tag"},
      {{"--language=e"}, {}, "'e' is not a language tag"},
      {{"--language=en US"}, {}, "'en US' is not a language tag"},
      {{"--region=USA"}, {}, "not a two-letter region code"},
      {{"--time-zone=Mars/Olympus"}, {}, "not a time zone"},
      {{"--time-zone=../../etc/passwd"}, {}, "not a time zone"},
      {{}, {{"GS_TIME_ZONE", "Nowhere/City"}}, "GS_TIME_ZONE"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.errorPart);
    // Without this, a reason left by the row before could satisfy the check below.
    error.clear();
    EXPECT_FALSE(parse({b.args}, b.env, &error));
    EXPECT_NE(error.find(b.errorPart), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
