// The simulator's entry: the app's own start (the engine loaded from the bundle folder,
// the app's start-up hooks), with the simulator's window made in every environment the
// engine starts. Its options are taken off the command line; the rest go to the engine.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/bridge/framework_bundle.h"
#include "app/simulator/simulator.h"
#include "host/game_framework/class_load_hooks.h"
#include "platform/foundation/environment.h"

// The linker's symbol for the first byte of this executable's image: its ELF header.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

constexpr int kUsageStatus = 64;

// After the application's exit path has run (logs written, environment gone): a
// language switch starts the simulator again with its new command line.
void relaunchIfAsked() {
  auto& args = simulator::SimulatorProcess::instance().relaunchArgs;
  if (args.empty()) return;
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
    // A game output on an inherited descriptor goes on to the new image (the engine
    // marked it close-on-exec).
    if (a.rfind("--game-output=fd:", 0) == 0) {
      int fd = std::atoi(a.c_str() + std::strlen("--game-output=fd:"));
      int flags = ::fcntl(fd, F_GETFD);
      if (fd > 2 && flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
  }
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::perror("GameShellSimulator: cannot start again");
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string error;
  auto options = simulator::SimulatorOptions::parse(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "GameShellSimulator: %s\n", error.c_str());
    return kUsageStatus;
  }
  auto& process = simulator::SimulatorProcess::instance();
  process.options = std::move(*options);
  std::atexit(relaunchIfAsked);
  host::ClassLoadHooks::add([](platform::Environment& env) { env.shared<simulator::Simulator>(); });

  // The engine keeps pointers into the arguments for the life of the process.
  static std::vector<std::string> engineArgs = process.options.engineArgs;
  static std::vector<char*> engineArgv;
  for (auto& a : engineArgs) engineArgv.push_back(a.data());
  engineArgv.push_back(nullptr);

  return app::runGameEngine("GameShellSimulator", &__ehdr_start, static_cast<int>(engineArgs.size()),
                            engineArgv.data());
}
