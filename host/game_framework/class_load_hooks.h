#pragma once
// Work the executable's start-up path asks for in every environment the engine starts:
// the stand-in for the class-load hooks that, on the device, run before main inside the
// process's one runtime. Here the runtime (the environment) only exists once the engine
// has made it, so the hooks are recorded before main and the engine runs them there,
// after making the application object and before the agent and the launch.

#include <functional>

namespace platform {
class Environment;
}

namespace host::ClassLoadHooks {

using Hook = std::function<void(platform::Environment& env)>;

// Records a hook for every environment started afterwards. Any thread; an empty hook is
// ignored.
void add(Hook hook);
// Runs the recorded hooks on `env`, in the order they were added (the engine, on the
// main thread).
void runAll(platform::Environment& env);
// Forgets every hook (tests).
void clear();

}  // namespace host::ClassLoadHooks
