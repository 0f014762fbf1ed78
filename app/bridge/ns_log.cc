/*
 * Builds the whole line in memory, then passes it straight to the descriptor, with no stdio buffer
 * to flush.
 */
#include "app/bridge/ns_log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace app {
namespace {

std::string processName() {
  char buffer[256];
  // readlink adds no terminating null, so the string is built from the returned count.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "GameShell";
  std::string path(buffer, static_cast<std::size_t>(n));
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

void writeNsLogLine(const std::string& message) {
  static const std::string name = processName();
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // The fraction goes over strftime's null at offset 19: 7045 microseconds / 1000 gives ".007".
  std::snprintf(stamp + len, sizeof stamp - len, ".%03ld", static_cast<long>(now.tv_usec / 1000));
  std::string line = std::string(stamp) + " " + name + "[" + std::to_string(::getpid()) + "] " + message + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the line.
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

NsLogSink standardErrorNsLog() { return [](const std::string& message) { writeNsLogLine(message); }; }

}  // namespace app
