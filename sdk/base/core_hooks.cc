/*
 * Holds the two replaceable callbacks, key-map source and log sink, behind one mutex. The static
 * keyMap and log calls find the current environment's hooks, copy the callback out and run the
 * copy, so a missing environment or callback turns the call into a quiet no-op. A fresh instance
 * from create already has a key-map source but no log sink.
 */
#include "sdk/base/core_hooks.h"

#include "platform/foundation/environment.h"
#include "sdk/base/resource_bundle_loader.h"

namespace sdk {

std::unique_ptr<CoreHooks> CoreHooks::create(platform::Environment& env) {
  // Models find their key maps in the bundle's string table from the first mapping on,
  // whichever part of the SDK maps first.
  auto hooks = std::make_unique<CoreHooks>();
  // The source captures a bare pointer, so the environment must outlive these hooks and the copies
  // of the source handed out.
  platform::Environment* envp = &env;
  hooks->setKeyMapSource([envp](std::string_view name) { return ResourceBundleLoader::keyMapEntry(*envp, name); });
  return hooks;
}

CoreHooks* CoreHooks::current() {
  platform::Environment* env = platform::Environment::current();
  return env ? &env->shared<CoreHooks>() : nullptr;
}

void CoreHooks::setKeyMapSource(KeyMapSource source) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A caller that has already copied the old source finishes with it; later calls get the new one.
  keyMapSource_ = std::move(source);
}

void CoreHooks::setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  logSink_ = std::move(sink);
}

CoreHooks::KeyMapSource CoreHooks::keyMapSource() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyMapSource_;
}

CoreHooks::LogSink CoreHooks::logSink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logSink_;
}

std::optional<platform::Json> CoreHooks::keyMap(std::string_view entryName) {
  if (entryName.empty()) return std::nullopt;
  CoreHooks* hooks = current();
  if (!hooks) return std::nullopt;
  KeyMapSource source = hooks->keyMapSource();
  if (!source) return std::nullopt;
  std::optional<platform::Json> map = source(entryName);
  // An entry of another JSON type counts as missing, so callers can treat the result as an object
  // without checking.
  if (!map || !map->is_object()) return std::nullopt;
  return map;
}

void CoreHooks::log(unsigned level, const char* file, const char* function, int line,
                    std::string_view formatEntryName, std::vector<platform::Json> args) {
  CoreHooks* hooks = current();
  if (!hooks) return;
  LogSink sink = hooks->logSink();
  // The arguments are moved into the sink, which spares a copy of the JSON values.
  if (sink) sink(level, file, function, line, formatEntryName, std::move(args));
}

}  // namespace sdk
