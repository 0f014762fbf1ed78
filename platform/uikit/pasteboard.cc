/*
 * Keeps one text and a change counter behind a single mutex, reached through the current
 * environment.
 */
#include "platform/uikit/pasteboard.h"

#include "platform/foundation/environment.h"

namespace platform {

std::unique_ptr<Pasteboard> Pasteboard::create(Environment&) { return std::make_unique<Pasteboard>(); }

Pasteboard* Pasteboard::general() {
  Environment* env = Environment::current();
  return env ? &env->shared<Pasteboard>() : nullptr;
}

// Returns a copy, or nullopt until the first setString().
std::optional<std::string> Pasteboard::string() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void Pasteboard::setString(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = std::move(text);
  // Counts calls, so setting the same text again also raises it.
  ++changeCount_;
}

int Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

}  // namespace platform
