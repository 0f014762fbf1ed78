// The app bundle as `cmake --install` lays it out: installed into a prefix, copied alone
// into another folder with the prefix gone, it still starts (its binaries find each other
// through $ORIGIN-relative run paths, none into the build tree) and logs a guest in
// against the publisher emulator, as the demo does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using platform::Json;

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isElf(const fs::path& path) { return fileBytes(path).rfind("\x7f" "ELF", 0) == 0; }

// What a shell command printed (standard output and error); `status` gets its exit status.
std::string commandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The run-path lines (RUNPATH or RPATH) of an ELF file's dynamic section.
std::string runPaths(const fs::path& binary) {
  int status = 0;
  std::string dynamic = commandOutput("readelf -d " + shellQuoted(binary), &status);
  std::string lines;
  std::istringstream in(dynamic);
  for (std::string line; std::getline(in, line);)
    if (line.find("RUNPATH") != std::string::npos || line.find("RPATH") != std::string::npos) lines += line + "\n";
  return lines;
}

TEST(InstalledBundleTest, ACopyOfTheInstalledBundleRunsOnItsOwnAndLogsAGuestIn) {
  testing_support::ScopedTempDir dir{"gs-e2e-install-"};
  const fs::path prefix = dir.path / "prefix";
  int status = 0;
  std::string log = commandOutput(std::string(GS_CMAKE_COMMAND) + " --install " + shellQuoted(GS_BUILD_DIR) +
                                      " --component bundle --prefix " + shellQuoted(prefix),
                                  &status);
  ASSERT_EQ(status, 0) << log;
  const fs::path installed = prefix / "lib/gameshell/GameShell.app";
  ASSERT_TRUE(fs::is_regular_file(installed / "GameShell")) << log;

  const fs::path app = dir.path / "elsewhere/Moved.app";
  fs::create_directories(app.parent_path());
  fs::copy(installed, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(prefix);

  // Every file of the built bundle is in the copy, the resources unchanged; every binary of
  // the copy (the executable, the engine, the shared libraries of ours beside it in
  // Frameworks/) has run paths relative to its own folder.
  const fs::path built = builtAppDir();
  for (const auto& entry : fs::recursive_directory_iterator(built)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), built);
    ASSERT_TRUE(fs::is_regular_file(app / relative)) << relative << " is not installed";
    if (!isElf(entry.path())) {
      EXPECT_EQ(fileBytes(app / relative), fileBytes(entry.path())) << relative;
    }
  }
  std::vector<std::string> binaries;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (!entry.is_regular_file() || !isElf(entry.path())) continue;
    const std::string relative = fs::relative(entry.path(), app).string();
    binaries.push_back(relative);
    const std::string paths = runPaths(entry.path());
    EXPECT_NE(paths.find("$ORIGIN"), std::string::npos) << relative << ":\n" << paths;
    EXPECT_EQ(paths.find(GS_BUILD_DIR), std::string::npos) << relative << ":\n" << paths;
  }
  for (const char* binary : {"GameShell", "Frameworks/UnityFramework.framework/UnityFramework",
                             "Frameworks/libhost_game_framework.so", "Frameworks/libplatform_foundation.so",
                             "Frameworks/libplatform_uikit.so", "Frameworks/libplatform_mqtt.so"})
    EXPECT_NE(std::find(binaries.begin(), binaries.end(), binary), binaries.end()) << binary << " is not installed";

  std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
  ASSERT_TRUE(strings) << "the build has no resource bundle";
  std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
  ASSERT_TRUE(texts);
  std::optional<Json> scenario = platform::parseJson(fileBytes(fs::path(GS_SOURCE_DIR) / "server/scenarios/demo.json"));
  ASSERT_TRUE(scenario);
  server::EmulatorOptions options;
  options.databasePath = dir.path / "emulator.sqlite";
  options.scenario = *scenario;
  std::string error;
  auto emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
  ASSERT_TRUE(emulator) << error;
  ASSERT_TRUE(testing_support::writeBundleForHost(app, emulator->baseUrl()));

  AppRunOptions run;
  run.script = "timeout 30\ninitialize\nwait-for initialized\nlogin\nwait-for login\nquit 0\n";
  run.appDir = app;
  AppResult result = runApp(run);
  ASSERT_EQ(result.status, 0) << result.err << platform::toJsonText(Json(result.lines));
  EXPECT_EQ(result.events(), (std::vector<std::string>{"initialized", "login"}));
  const Json* login = result.find("login");
  ASSERT_NE(login, nullptr);
  std::optional<Json> data = platform::parseJson((*login)["data"].get<std::string>());
  ASSERT_TRUE(data && data->is_object()) << login->dump();
  EXPECT_EQ((*data)["name"], "Guest1");
}

}  // namespace
}  // namespace e2e
