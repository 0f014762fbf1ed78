#include "platform/foundation/file_system.h"

namespace platform {

bool appendWholeLines(AppendFile& file, std::string_view lines, Error* error) {
  if (lines.empty()) return true;
  std::optional<std::uint64_t> start = file.size(error);
  if (!start) return false;
  std::string_view rest = lines;
  while (!rest.empty()) {
    std::optional<std::size_t> n = file.write(rest, error);
    if (!n || *n == 0) break;  // 0 would be a backend fault: never spin on it
    rest.remove_prefix(*n);
  }
  if (rest.empty()) return true;
  // Cut back to where this call began, so no half line stays behind. Should that fail
  // too, nothing more can be done for the file; the write's error is the one reported.
  if (rest.size() != lines.size()) file.truncate(*start, nullptr);
  return false;
}

}  // namespace platform
