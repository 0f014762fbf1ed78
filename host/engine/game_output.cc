/*
 * Turns a destination text into a file descriptor and writes JSON lines straight to it, with no
 * buffer of its own. An ownership flag travels with the descriptor: files opened here by path are
 * closed by the object, borrowed descriptors are left open. A move hands over both and leaves -1
 * behind, which makes later writes on the source return false.
 */
#include "host/engine/game_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace host {

std::optional<GameOutput> GameOutput::open(std::string_view destination, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<GameOutput> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (destination.empty()) return fail("no destination given");
  if (destination == "-") return GameOutput(STDOUT_FILENO, false);
  if (destination.starts_with("fd:")) {
    std::string_view number = destination.substr(3);
    int fd = -1;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    // Parsing stops at the first character that is no digit, so "fd:5x" fails on the pointer
    // check, "fd:" on the error code and "fd:-1" on the sign.
    if (ec != std::errc() || ptr != number.data() + number.size() || fd < 0)
      return fail("'" + std::string(destination) + "' names no descriptor");
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return fail("descriptor " + std::to_string(fd) + " is not open");
    // The game's output is its own: programs the app starts do not inherit it.
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return GameOutput(fd, false);
  }
  std::string path(destination);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  return GameOutput(fd, true);
}

GameOutput GameOutput::standardError() { return GameOutput(STDERR_FILENO, false); }

GameOutput::GameOutput(GameOutput&& other) noexcept : fd_(other.fd_), owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
}

GameOutput& GameOutput::operator=(GameOutput&& other) noexcept {
  if (this != &other) {
    // The old file has to be closed before its number is overwritten, or it would leak.
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    owned_ = other.owned_;
    other.fd_ = -1;
    other.owned_ = false;
  }
  return *this;
}

GameOutput::~GameOutput() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool GameOutput::write(const platform::Json& line) {
  if (fd_ < 0) return false;
  std::string text = platform::toJsonText(line);
  text.push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    // A pipe may take only part of the text, so the loop sends what remains. A signal that
    // interrupts the call before any byte is written just means another try. After a failure, part
    // of the line may already be out.
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace host
