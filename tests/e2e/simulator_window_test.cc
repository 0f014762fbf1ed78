// The simulator (GameShellSimulator) as a player meets it: its window on a private X
// display, real pointer and key events sent through the X server (xdotool), the emulator
// on loopback as the peer. A click on the first-login screen's guest way logs the game
// in, the window's screenshot is the renderer's picture of the same moment, a drag moves
// the floating ball, typing reaches the focused field, F3 turns and F4 relaunches.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/simulator/simulator_options.h"
#include "platform/foundation/json.h"
#include "platform/uikit/image.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"

namespace e2e {
namespace {

using platform::Json;
using SimulatorClock = std::chrono::steady_clock;

const std::filesystem::path kSimulatorSourceRoot = GS_SOURCE_DIR;

std::string simulatorFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command; its standard output, or nullopt when it failed.
std::optional<std::string> runCommand(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Asks `probe` every 50 ms until it answers or `seconds` have passed (real time: the
// answer comes from other processes).
template <typename Probe>
auto pollFor(double seconds, Probe probe) -> decltype(probe()) {
  auto deadline = SimulatorClock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (auto got = probe()) return got;
    if (SimulatorClock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(SimulatorOptions, TakesItsOwnArgumentsAndLeavesTheRestToTheEngine) {
  const char* argv[] = {"sim", "--device=tablet", "--game-script=x.game", "--orientation=landscape",
                        "--zoom=2", "--language=ru", "--no-overlays", "--views-out=v.json"};
  std::string error;
  auto o = simulator::SimulatorOptions::parse(8, argv, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->device, simulator::DeviceKind::tablet);
  EXPECT_TRUE(o->landscape);
  EXPECT_EQ(o->zoom, 2);
  EXPECT_FALSE(o->overlays);
  EXPECT_EQ(o->viewsOut, "v.json");
  EXPECT_EQ(o->engineArgs, (std::vector<std::string>{"sim", "--game-script=x.game", "--language=ru"}));
  // A relaunch with the own arguments comes back to the same state.
  std::vector<std::string> again{"sim"};
  for (auto& a : o->ownArgs()) again.push_back(a);
  std::vector<const char*> againArgv;
  for (auto& a : again) againArgv.push_back(a.c_str());
  auto back = simulator::SimulatorOptions::parse(static_cast<int>(againArgv.size()), againArgv.data(), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->device, o->device);
  EXPECT_EQ(back->landscape, o->landscape);
  EXPECT_EQ(back->zoom, o->zoom);
  EXPECT_EQ(back->overlays, o->overlays);
  EXPECT_EQ(back->viewsOut, o->viewsOut);
}

TEST(SimulatorOptions, RefusesWhatItCannotShow) {
  for (const char* bad : {"--device=watch", "--device", "--orientation=sideways", "--zoom=0", "--zoom=9",
                          "--zoom=two", "--views-out", "--screenshot-dir"}) {
    const char* argv[] = {"sim", bad};
    std::string error;
    EXPECT_FALSE(simulator::SimulatorOptions::parse(2, argv, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(SimulatorOptions, TurnedDevicesSwapTheirSides) {
  for (auto kind : {simulator::DeviceKind::notchedPhone, simulator::DeviceKind::buttonPhone,
                    simulator::DeviceKind::tablet}) {
    platform::DeviceProfile up = simulator::deviceProfile(kind, false);
    platform::DeviceProfile turned = simulator::deviceProfile(kind, true);
    EXPECT_EQ(turned.screenSize.width, up.screenSize.height) << up.name;
    EXPECT_EQ(turned.screenSize.height, up.screenSize.width) << up.name;
    EXPECT_TRUE(platform::isLandscape(turned.orientation)) << up.name;
    EXPECT_EQ(turned.scale, up.scale) << up.name;
  }
}

#ifdef GS_SIMULATOR_APP_DIR

class SimulatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = testing_support::XvfbDisplay::forProcess(&error);
    ASSERT_NE(display_, nullptr) << error;
    ASSERT_TRUE(runCommand("command -v xdotool")) << "xdotool is missing (./dev.sh deps installs it)";

    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(strings) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    ASSERT_TRUE(texts);
    scenario_ = platform::parseJson(simulatorFileText(kSimulatorSourceRoot / "server/scenarios/guest_off.json"));
    ASSERT_TRUE(scenario_);
    server::EmulatorOptions options;
    options.databasePath = dir_.path / "emulator.sqlite";
    options.scenario = *scenario_;
    emulator_ = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator_) << error;

    // The app bundle pointed at this emulator, with the simulator as its executable.
    appDir_ = copyAppBundle(dir_.path / "GameShellSimulator.app");
    ASSERT_TRUE(testing_support::writeBundleForHost(appDir_, emulator_->baseUrl()));
    std::filesystem::copy_file(std::filesystem::path(GS_SIMULATOR_APP_DIR) / "GameShellSimulator",
                               appDir_ / "GameShell", std::filesystem::copy_options::overwrite_existing);
  }

  void startSimulator() {
    AppRunOptions run;
    run.script = simulatorFileText(kSimulatorSourceRoot / "app/simulator/play.game");
    ASSERT_FALSE(run.script.empty());
    run.appDir = appDir_;
    run.args = {"--views-out=" + views_.string(), "--screenshot-dir=" + shots_.string(), "--screenshot-reference"};
    run.env = {{"DISPLAY", display_->name()}};
    run.timeoutSeconds = 120;
    app_ = AppProcess::start(run);
    ASSERT_TRUE(app_->started()) << app_->startError();
    window_ = pollFor(60, [] { return runCommand("xdotool search --name '^GameShell Simulator'"); }).value_or("");
    ASSERT_FALSE(window_.empty()) << "no simulator window appeared\n" << simulatorFileText(app_->workDir() / "stderr.txt");
    window_ = window_.substr(0, window_.find('\n'));
  }

  // The views file's entry of the frontmost view whose identifier, else shown text, is
  // `target`; nullopt when there is none.
  std::optional<Json> viewEntry(const std::string& target) const {
    std::optional<Json> doc = platform::parseJson(simulatorFileText(views_));
    if (!doc || !doc->contains("views")) return std::nullopt;
    for (const Json& v : (*doc)["views"])
      if (v.value("id", "") == target) return v;
    for (const Json& v : (*doc)["views"])
      if (v.value("text", "") == target) return v;
    return std::nullopt;
  }

  // The window-pixel centre of that view once a tap there reaches it.
  std::optional<std::pair<int, int>> hittable(const std::string& target, double seconds = 30) {
    return pollFor(seconds, [&]() -> std::optional<std::pair<int, int>> {
      std::optional<Json> v = viewEntry(target);
      if (!v || !v->value("hittable", false)) return std::nullopt;
      return std::pair<int, int>{static_cast<int>((*v)["center"][0].get<double>()),
                                 static_cast<int>((*v)["center"][1].get<double>())};
    });
  }

  bool shows(const std::string& target) const { return viewEntry(target).has_value(); }

  // The window's size on the X display, "WxH".
  std::string windowSize() const {
    std::string out = runCommand("xdotool getwindowgeometry " + window_).value_or("");
    auto at = out.find("Geometry: ");
    return at == std::string::npos ? out : out.substr(at + 10, out.find('\n', at) - at - 10);
  }

  // A real click: the pointer moves into the window and the button goes down and up.
  void click(const std::string& target) {
    auto at = hittable(target);
    ASSERT_TRUE(at) << "'" << target << "' is not on the window\n" << simulatorFileText(views_);
    ASSERT_TRUE(runCommand("xdotool mousemove --window " + window_ + " " + std::to_string(at->first) + " " +
                    std::to_string(at->second) + " click 1"));
  }

  std::string guestTitle() const {
    for (const Json& way : (*scenario_)["loginWays"])
      if (way.value("type", "") == "guest") return way.value("title", "");
    return {};
  }

  std::string diagnostics() const {
    return simulatorFileText(app_->workDir() / "stderr.txt") + "\n" + platform::toJsonText(Json(app_->lines()));
  }

  testing_support::ScopedTempDir dir_{"gs-e2e-simulator-"};
  std::filesystem::path views_ = dir_.path / "views.json";
  std::filesystem::path shots_ = dir_.path / "shots";
  testing_support::XvfbDisplay* display_ = nullptr;
  std::optional<Json> scenario_;
  std::unique_ptr<server::PublisherEmulator> emulator_;
  std::filesystem::path appDir_;
  std::unique_ptr<AppProcess> app_;
  std::string window_;
};

TEST_F(SimulatorWindow, AClickOnTheGuestWayLogsInAndTheScreenshotIsTheRenderersPicture) {
  startSimulator();
  if (HasFatalFailure()) return;
  const std::string guest = guestTitle();
  ASSERT_FALSE(guest.empty());
  const std::string accept = builtUiText("agreementAcceptTitle");

  // The agreement is not ticked yet: the first click asks for it, its first button ticks it.
  click(guest);
  click(accept);
  ASSERT_TRUE(pollFor(30, [&] { return !shows(accept); })) << diagnostics();
  click(guest);
  std::optional<Json> login = app_->waitForEvent("login", 1, 60);
  ASSERT_TRUE(login) << diagnostics();
  std::optional<Json> data = platform::parseJson((*login)["data"].get<std::string>());
  ASSERT_TRUE(data && data->is_object()) << login->dump();
  EXPECT_FALSE((*data)["name"].get<std::string>().empty()) << login->dump();
  ASSERT_TRUE(app_->waitForEvent("texts", 1, 30)) << diagnostics();

  // F12, typed on the X keyboard with the pointer over the window.
  ASSERT_TRUE(runCommand("xdotool mousemove --window " + window_ + " 10 10"));
  ASSERT_TRUE(runCommand("xdotool windowfocus " + window_ + " key F12"));
  const std::filesystem::path shot = shots_ / "gameshell-1.png";
  ASSERT_TRUE(pollFor(30, [&] { return std::filesystem::exists(shot); })) << diagnostics();
  platform::ImagePtr window = platform::Image::fromFile(shot);
  platform::ImagePtr rendered = platform::Image::fromFile(shots_ / "gameshell-1.renderer.png");
  ASSERT_TRUE(window && rendered);
  // The default device at zoom 1: one window pixel a point.
  EXPECT_EQ(window->pixelWidth(), 390);
  EXPECT_EQ(window->pixelHeight(), 844);
  ASSERT_EQ(window->pixelWidth(), rendered->pixelWidth());
  ASSERT_EQ(window->pixelHeight(), rendered->pixelHeight());
  int differing = 0;
  std::vector<std::uint32_t> colours;
  for (int y = 0; y < window->pixelHeight(); ++y)
    for (int x = 0; x < window->pixelWidth(); ++x) {
      platform::Color a = window->pixel(x, y), b = rendered->pixel(x, y);
      // A window of 24-bit colour shows the renderer's bytes as they are.
      if (std::abs(a.red - b.red) > 2.0 / 255 || std::abs(a.green - b.green) > 2.0 / 255 || std::abs(a.blue - b.blue) > 2.0 / 255)
        ++differing;
      if (colours.size() < 16 && (x % 13 == 0) && (y % 17 == 0)) {
        std::uint32_t c = window->pixels()[static_cast<std::size_t>(y * window->pixelWidth() + x)];
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
      }
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(colours.size(), 2u) << "the window shows a blank picture";
  // GS_SCREEN_PICTURES=<folder>: the screenshot for the README (docs/screens).
  if (const char* folder = std::getenv("GS_SCREEN_PICTURES"); folder && *folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(shot, std::filesystem::path(folder) / "simulator_window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // A drag: the button goes down on the floating ball, the pointer moves across in steps,
  // the button comes up on the left half; the ball docks to the left edge.
  auto ball = hittable("floatingBall");
  ASSERT_TRUE(ball) << simulatorFileText(views_);
  ASSERT_GT(ball->first, 195);
  std::string drag = "xdotool mousemove --window " + window_ + " " + std::to_string(ball->first) + " " +
                     std::to_string(ball->second) + " mousedown 1";
  for (int x = ball->first - 40; x > 60; x -= 40)
    drag += " sleep 0.02 mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(ball->second);
  drag += " sleep 0.02 mouseup 1";
  ASSERT_TRUE(runCommand(drag));
  EXPECT_TRUE(pollFor(30, [&] {
    auto v = viewEntry("floatingBall");
    return v && v->value("hittable", false) && (*v)["center"][0].get<double>() < 195;
  })) << simulatorFileText(views_);

  app_->signal(SIGTERM);
  AppResult result = app_->finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
}

TEST_F(SimulatorWindow, TheKeyboardTypesIntoTheFocusedFieldAndF3TurnsTheDevice) {
  startSimulator();
  if (HasFatalFailure()) return;
  std::string account;
  for (const Json& way : (*scenario_)["loginWays"])
    if (way.value("type", "") == "account") account = way.value("title", "");
  ASSERT_FALSE(account.empty());
  const std::string accept = builtUiText("agreementAcceptTitle");
  click(account);
  click(accept);
  ASSERT_TRUE(pollFor(30, [&] { return !shows(accept); })) << diagnostics();
  click(account);
  ASSERT_TRUE(pollFor(30, [&] { return shows(builtUiText("passwordLoginTitle")); })) << diagnostics();

  // Typed on the X keyboard into the field the click focused; Backspace takes one back.
  click("nameField");
  ASSERT_TRUE(runCommand("xdotool type --delay 20 demo_playerx"));
  ASSERT_TRUE(runCommand("xdotool key BackSpace"));
  EXPECT_TRUE(pollFor(30, [&] {
    auto v = viewEntry("nameField");
    return v && v->value("text", "") == "demo_player";
  })) << simulatorFileText(views_);
  // A secure field's text never reaches the views file.
  click("passwordField");
  ASSERT_TRUE(runCommand("xdotool type --delay 20 pass-1"));
  EXPECT_TRUE(pollFor(30, [&] {
    auto v = viewEntry("passwordField");
    return v && v->value("secure", false);
  })) << simulatorFileText(views_);
  EXPECT_EQ(simulatorFileText(views_).find("pass-1"), std::string::npos);

  EXPECT_EQ(windowSize(), "390x844");
  ASSERT_TRUE(runCommand("xdotool key F3"));
  EXPECT_TRUE(pollFor(30, [&] { return windowSize() == "844x390"; })) << windowSize();
  EXPECT_TRUE(pollFor(30, [&] {
    std::optional<Json> doc = platform::parseJson(simulatorFileText(views_));
    return doc && doc->value("device", "").find("landscape") != std::string::npos;
  })) << simulatorFileText(views_);

  app_->signal(SIGTERM);
  AppResult result = app_->finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
}

TEST_F(SimulatorWindow, F4StartsTheAppAgainInTheNextLanguage) {
  startSimulator();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app_->waitForEvent("initialized", 1, 60)) << diagnostics();
  ASSERT_TRUE(hittable(guestTitle())) << diagnostics();
  std::optional<testing_support::TestBundleFiles> files = testing_support::builtBundleFiles();
  ASSERT_TRUE(files && files->uiTexts);
  std::vector<std::string> russian;
  for (const auto& [key, entry] : files->uiTexts->items())
    if (entry.is_object() && entry.contains("ru") && entry["ru"] != entry.value("en", Json()))
      russian.push_back(entry["ru"].get<std::string>());
  auto showsRussian = [&] {
    std::optional<Json> doc = platform::parseJson(simulatorFileText(views_));
    if (!doc || !doc->contains("views")) return false;
    for (const Json& v : (*doc)["views"])
      if (std::find(russian.begin(), russian.end(), v.value("text", "")) != russian.end()) return true;
    return false;
  };
  ASSERT_FALSE(showsRussian());

  ASSERT_TRUE(runCommand("xdotool mousemove --window " + window_ + " 10 10 key F4"));
  // The same process starts over (its game output goes on) with the device in Russian.
  ASSERT_TRUE(app_->waitForEvent("initialized", 2, 60)) << diagnostics();
  EXPECT_TRUE(pollFor(30, showsRussian)) << simulatorFileText(views_);

  app_->signal(SIGTERM);
  AppResult result = app_->finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
}

#endif

}  // namespace
}  // namespace e2e
