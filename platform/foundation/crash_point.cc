/*
 * Parses the armed point from the environment, counts how often it is reached and kills the
 * process at the chosen hit. The first call to reached() loads the variable and publishes the
 * result through state; later calls compare names and count only matches. The kill then happens on
 * the spot or from a detached thread.
 */
#include "platform/foundation/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace crash_point_detail {

std::atomic<int> state{-1};

namespace {

CrashPointSpec armedSpec;
std::atomic<long> hits{0};

void say(const char* name, const char* how) {
  // Unbuffered: nothing of the process's own output is flushed on the way out.
  const char* parts[] = {"crash point ", name, how, "\n"};
  for (const char* part : parts) {
    std::size_t left = std::strlen(part);
    while (left > 0) {
      // write may accept only part of the text, so the loop goes on from where it stopped and
      // gives up on an error.
      ssize_t n = ::write(STDERR_FILENO, part, left);
      if (n <= 0) return;
      part += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

[[noreturn]] void killSelf() {
  ::kill(::getpid(), SIGKILL);
  // SIGKILL cannot be caught or ignored; this only waits for it to land.
  for (;;) ::pause();
}

void readVariable() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* value = std::getenv("GS_CRASH_POINT");
    if (value && *value) {
      armedSpec = parseCrashPointSpec(value);
      if (!armedSpec.valid) say(value, ": not a crash point (NAME, NAME@N or NAME@N+MS); none armed");
    }
    // Stored last, with release order, so a thread that loads 0 or 1 with acquire also sees the
    // finished armedSpec.
    state.store(armedSpec.valid ? 1 : 0, std::memory_order_release);
  });
}

}  // namespace

void reached(const char* name) {
  if (state.load(std::memory_order_acquire) < 0) readVariable();
  if (state.load(std::memory_order_relaxed) == 0 || std::strcmp(name, armedSpec.name) != 0) return;
  // fetch_add returns the old count, so for "@3" only the call that gets 2 goes on, even when
  // threads race.
  if (hits.fetch_add(1) + 1 != armedSpec.hit) return;
  if (armedSpec.delayMs < 0) {
    say(name, " reached: SIGKILL");
    killSelf();
  }
  say(name, " reached: SIGKILL shortly");
  std::thread([delay = armedSpec.delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    killSelf();
  }).detach();
}

}  // namespace crash_point_detail

CrashPointSpec parseCrashPointSpec(const char* text) {
  CrashPointSpec spec;
  if (!text) return spec;
  const char* at = std::strchr(text, '@');
  const std::size_t nameLength = at ? static_cast<std::size_t>(at - text) : std::strlen(text);
  // Equal length is refused too, since the last byte must stay zero to end the name.
  if (nameLength == 0 || nameLength >= sizeof spec.name) return spec;
  std::memcpy(spec.name, text, nameLength);
  if (at) {
    char* end = nullptr;
    spec.hit = std::strtol(at + 1, &end, 10);
    if (end == at + 1 || spec.hit < 1) return spec;
    if (*end == '+') {
      const char* delay = end + 1;
      spec.delayMs = std::strtol(delay, &end, 10);
      if (end == delay || spec.delayMs < 0 || spec.delayMs > 600000) return spec;
    }
    // Anything left after the numbers, such as the "ms" in "a@2+10ms", makes the value invalid.
    if (*end != '\0') return spec;
  }
  spec.valid = true;
  return spec;
}

}  // namespace platform
