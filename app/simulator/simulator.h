#pragma once
// The simulator's window: shows the application's window stack as the renderer draws it,
// in a desktop window at the device's size, and turns the mouse into a finger and the
// keyboard into the on-screen keyboard. It lives in the environment (one per run) and
// drives itself from the main run loop: the loop sleeps in the window system's event
// wait, and a frame timer redraws what changed. Main thread only. SDL stays inside the
// .cc file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/simulator/simulator_options.h"

namespace platform {
class Environment;
}

namespace simulator {

// What the simulator was started with, recorded by its main before the engine makes the
// environment; what it asks of the process when it ends.
struct SimulatorProcess {
  SimulatorOptions options;
  // Set when the player asked for a relaunch (a language switch): the full command line.
  std::vector<std::string> relaunchArgs;
  static SimulatorProcess& instance();
};

class Simulator {
 public:
  // Environment::shared's factory: opens the window for SimulatorProcess::instance()'s
  // options. Without a display it says why on standard error and ends the application
  // with a non-zero status.
  static std::unique_ptr<Simulator> create(platform::Environment& env);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Saves the window's pixels as PNG (and, with --screenshot-reference, the renderer's
  // picture of the same moment beside it); the path, or nullopt with the reason.
  std::optional<std::filesystem::path> saveScreenshot(std::string* error = nullptr);

  struct Impl;

 private:
  explicit Simulator(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// The keys, one line each, for the start-up message and F1.
const char* keyHelp();

}  // namespace simulator
