/*
 * Runs the whole application from one call that normally ends the process instead of returning. It
 * checks the executable's header, reads the options and script and opens the output, then builds
 * the environment, application, controller and game and runs the main loop until the termination
 * handler stops it. Signals take the same way out: a waiting thread posts exitProcess to the loop
 * while one is attached. The exit status is kept outside the environment's scope, so teardown is
 * complete before the process exits.
 */
#include "host/engine/unity_framework.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/engine/app_controller.h"
#include "host/engine/engine_options.h"
#include "host/engine/game_output.h"
#include "host/engine/sample_game.h"
#include "host/game_framework/class_load_hooks.h"
#include "host/game_framework/kq_delegate_event.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"

namespace host {
namespace {

// Exit statuses of an engine that cannot start (sysexits' usage and software errors).
constexpr int kUsageStatus = 64;
constexpr int kStartFailedStatus = 70;

// Turns SIGINT, SIGTERM and SIGHUP into the application's exit path (status 128 +
// signal), so the logs are written out as on any other end. The signals are blocked in
// every thread (the mask is set before the environment starts any) and taken by one
// waiting thread.
class SignalRelay {
 public:
  static SignalRelay& instance() {
    static SignalRelay relay;
    return relay;
  }

  void start() {
    sigset_t set = signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([this, set] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a loop, before attach or once teardown has begun, the process ends on the spot
        // with no cleanup; SIGINT, signal 2, gives status 130.
        if (!loop_) ::_exit(128 + sig);
        // Posted with the mutex held, so attach(nullptr) cannot return while the loop is still in
        // use here.
        loop_->async([sig] { platform::Application::exitProcess(128 + sig); });
      }
    }).detach();
  }

  void attach(platform::RunLoop* loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
  }

 private:
  static sigset_t signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
  }

  std::mutex mutex_;
  platform::RunLoop* loop_ = nullptr;
};

bool isElfHeader(const void* header) {
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  return header && std::memcmp(header, "\x7f" "ELF", 4) == 0;
}

[[noreturn]] void failStart(int status, const std::string& message) {
  std::fprintf(stderr, "UnityFramework: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

class Engine final : public UnityFramework {
 public:
  AppController* appController() const override { return controller_.get(); }

  void setExecuteHeader(const void* header) override { header_ = header; }

  void runUIApplicationMainWithArgc(int argc, char** argv) override {
    // The controller doubles as the running flag, which is how a second call returns at once.
    if (controller_) return;
    if (!isElfHeader(header_))
      failStart(kStartFailedStatus, "the executable's image header was not set (setExecuteHeader)");

    std::string error;
    auto options = EngineOptions::parse(argc, argv, [](const char* name) { return std::getenv(name); }, &error);
    if (!options) failStart(kUsageStatus, error);
    auto script = options->loadScript(&error);
    if (!script) failStart(kUsageStatus, error);
    std::optional<GameOutput> output =
        options->output ? GameOutput::open(*options->output, &error) : GameOutput::standardError();
    if (!output) failStart(kUsageStatus, "cannot open the game output: " + error);

    SignalRelay::instance().start();
    std::optional<int> status;
    {
      platform::EnvironmentOptions environment;
      environment.locale = options->locale;
      platform::Environment env(std::move(environment));
      auto& app = env.shared<platform::Application>();
      app.setTerminationHandler([&status, &env](int code) {
        // The first status wins; a later termination only stops the loop again.
        if (!status) {
          status = code;
          std::fprintf(stderr, "UnityFramework: the application ends with status %d\n", code);
        }
        env.mainLoop().stop();
      });
      SignalRelay::instance().attach(&env.mainLoop());
      if (options->startupHooks) ClassLoadHooks::runAll(env);

      // The agent is dereferenced here, so one must be current by now; the class-load hooks have
      // had their turn.
      controller_ = std::make_unique<AppController>(app, *KQ_DelegateEvent::current());
      auto game = std::make_unique<SampleGame>(*controller_, std::move(*script), *output);
      // The game listens before the launch, so nothing the launch answers is missed.
      game->start();
      controller_->launch(options->launchOptions());
      env.mainLoop().run();

      // Detached before anything is torn down, so a late signal cannot post to a loop that is
      // going away. The game then goes before the controller it was built on, and both before the
      // environment.
      SignalRelay::instance().attach(nullptr);
      game.reset();
      controller_.reset();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status.value_or(0));
  }

 private:
  const void* header_ = nullptr;
  std::unique_ptr<AppController> controller_;
};

UnityFramework* getInstance() {
  static Engine engine;
  return &engine;
}

}  // namespace
}  // namespace host

// The one entry point of the engine library: its principal class.
extern "C" __attribute__((visibility("default"))) const void* gs_principal_class() {
  // Static, so the pointer stays valid after the return. The caller gets it untyped and has to
  // cast it back to UnityFrameworkClass.
  static const host::UnityFrameworkClass principal{"UnityFramework", &host::getInstance};
  return &principal;
}
