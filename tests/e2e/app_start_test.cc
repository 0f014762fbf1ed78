// The app bundle starts as a process: main loads the engine, the engine runs the sample
// game's script, and the process ends through the application's exit path with the
// status the script (or a signal) asked for; a bundle without its engine fails loudly.

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/app_process.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

// The other options keep their defaults: the built bundle, a fresh container and a bound of 60
// seconds.
AppRunOptions scripted(std::string script, std::vector<std::string> args = {}) {
  AppRunOptions options;
  options.script = std::move(script);
  options.args = std::move(args);
  return options;
}

TEST(AppStartTest, TheEngineRunsTheScriptAndTheAppEndsWithItsStatus) {
  struct Case {
    std::string script;
    // A negative status marks a script that does not quit; the test then ends the app with SIGTERM
    // and expects 128 plus that signal's number, 128 + 15 = 143.
    int status;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"orientations\nwait 0.2\nquit 0\n", 0, {"orientations"}},
      {"quit 7\n", 7, {}},
      {"tap Nowhere to be seen\n", 2, {"error"}},
      {"wait 0.1\n", -1, {"scriptDone"}},  // no quit: the app keeps running
  };
  for (const auto& c : cases) {
    auto app = AppProcess::start(scripted(c.script));
    ASSERT_TRUE(app->started()) << app->startError();
    if (c.status < 0) {
      // Waiting for the event first makes sure the signal does not arrive before the line that the
      // event check below expects.
      ASSERT_TRUE(app->waitForEvent("scriptDone")) << c.script;
      app->signal(SIGTERM);
    }
    AppResult result = app->finish();
    EXPECT_FALSE(result.timedOut) << c.script;
    EXPECT_EQ(result.status, c.status < 0 ? 128 + SIGTERM : c.status) << c.script << result.err;
    // The whole list is compared, so an extra line of output fails the case as well.
    EXPECT_EQ(result.events(), c.events) << c.script;
    // This has to run while app exists, because its destructor removes the work folder with the
    // container in it.
    EXPECT_TRUE(std::filesystem::is_directory(app->containerDir())) << c.script;
  }
}

TEST(AppStartTest, ScriptAndOptionErrorsStopTheEngineBeforeItStarts) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"login\nfly away\n", {}, "line 2: unknown step 'fly'"},
      {"", {"--game-speed=2"}, "unknown option --game-speed"},
      {"", {"--game-output=/no/such/folder/out.jsonl"}, "cannot open the game output"},
  };
  for (const auto& c : cases) {
    AppResult result = runApp(scripted(c.script, c.args));
    EXPECT_EQ(result.status, 64) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.lines.empty());
  }
}

TEST(AppStartTest, ABundleWithoutAWorkingEngineSaysSoAndFails) {
  auto dir = testing_support::makeTempDir("gs-e2e-bundle-");
  auto noEngine = copyAppBundle(dir / "NoEngine.app", /*withEngine=*/false);
  auto brokenEngine = copyAppBundle(dir / "BrokenEngine.app");
  // Truncating the file keeps the framework folder in place, so this copy fails at loading the
  // library and not, like the other one, at a missing folder.
  std::ofstream(brokenEngine / "Frameworks/UnityFramework.framework/UnityFramework", std::ios::trunc) << "not a library";
  struct Case {
    std::filesystem::path appDir;
    std::string reason;
  };
  for (const Case& c : {Case{noEngine, "no such folder"}, Case{brokenEngine, "UnityFramework"}}) {
    // The script would end a working app with 0, so the expected 1 cannot come from the script.
    AppRunOptions options = scripted("quit 0\n");
    options.appDir = c.appDir;
    AppResult result = runApp(options);
    EXPECT_EQ(result.status, 1) << c.appDir;
    EXPECT_NE(result.err.find("GameShell: cannot load the game engine framework"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_TRUE(result.lines.empty());
  }
  // Failed EXPECT checks do not leave the function, so the copies are removed after those too.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace e2e
