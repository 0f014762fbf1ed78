/*
 * Keeps one process-wide list of hooks behind a mutex and replays it on the environment it is
 * handed.
 */
#include "host/game_framework/class_load_hooks.h"

#include <mutex>
#include <vector>

namespace host::ClassLoadHooks {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<Hook> hooks;
};

Registry& registry() {
  // Made on the first call, so add() also works from static initialisers of other source files,
  // whatever their order.
  static Registry r;
  return r;
}

}  // namespace

void add(Hook hook) {
  if (!hook) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().hooks.push_back(std::move(hook));
}

void runAll(platform::Environment& env) {
  // The hooks run from a copy with the lock released, so a hook may call add() or clear() without
  // a deadlock. What it adds waits for the next runAll().
  std::vector<Hook> hooks;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    hooks = registry().hooks;
  }
  for (auto& hook : hooks) hook(env);
}

void clear() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().hooks.clear();
}

}  // namespace host::ClassLoadHooks
