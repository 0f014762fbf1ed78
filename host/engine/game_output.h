#pragma once
// Where the sample game writes what it receives: one JSON text a line, written through at
// once (a reader sees each line as soon as it happens, even if the process is killed).
// Apart from the SDK's console log (standard output) and NSLog (standard error).

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace host {

class GameOutput {
 public:
  // Opens the destination: "fd:N" (an open descriptor, not closed here), "-" (standard
  // output) or a file path (created or emptied, mode 0644). nullopt, with the reason in
  // `error`, when it cannot be opened.
  static std::optional<GameOutput> open(std::string_view destination, std::string* error = nullptr);
  // Standard error: the default when nothing was chosen.
  static GameOutput standardError();

  GameOutput(GameOutput&& other) noexcept;
  GameOutput& operator=(GameOutput&& other) noexcept;
  GameOutput(const GameOutput&) = delete;
  GameOutput& operator=(const GameOutput&) = delete;
  ~GameOutput();

  // Writes the value's compact JSON text and a newline. False when the write failed.
  bool write(const platform::Json& line);
  int descriptor() const { return fd_; }

 private:
  GameOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace host
