#pragma once
// The game engine's public face, as the executable sees it after loading the engine
// library from the app bundle: the principal class (reached through the library's one
// exported C entry point), whose getInstance gives the engine object, which then runs the
// application. The executable links nothing of the engine: it only calls through these
// types.

#include <string_view>

namespace host {

class AppController;

// The engine object (one per process).
class UnityFramework {
 public:
  virtual ~UnityFramework() = default;

  // The engine's application controller while the application runs; null before.
  virtual AppController* appController() const = 0;
  // The image header of the executable that hosts the engine (its ELF header), which
  // the engine needs before it can run. Not owned; it lives as long as the process.
  virtual void setExecuteHeader(const void* header) = 0;
  // Runs the application: creates the environment (real clock) and the application
  // object, runs the class-load hooks (host/game_framework/class_load_hooks.h), creates
  // the game window, delivers the launch to the host game framework's agent, starts
  // the sample game and runs the main run loop. It does not return: the process ends
  // through the application's exit path with the status given there (after the
  // will-terminate broadcast and an orderly teardown), or with a non-zero status and a
  // message on standard error when the engine cannot start. A second call while the
  // application runs returns at once.
  virtual void runUIApplicationMainWithArgc(int argc, char** argv) = 0;
};

// The engine's principal class: its name and its class-level operation.
struct UnityFrameworkClass {
  const char* name;
  UnityFramework* (*getInstance)();
};

// The name of the C entry point that every loadable framework of the app bundle exports:
// `extern "C" const void* <name>()`, answering the framework's principal class.
inline constexpr std::string_view kPrincipalClassEntryPoint = "gs_principal_class";

// The class name of the engine's game window (the SDK tells the game's window from its
// own by it).
inline constexpr std::string_view kGameWindowClassName = "GameEngineWindow";

}  // namespace host
