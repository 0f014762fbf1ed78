#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"

namespace platform {

// The error domain of file operations; codes are errno values.
inline constexpr const char* kFileErrorDomain = "File";

// The error of a failed file operation: code `err` (an errno value), a description naming
// the operation and the path, and the path in the user info.
Error fileError(int err, std::string_view operation, const std::filesystem::path& path);

// Replaces `path` with `bytes` so that, whatever happens (a kill, a power loss), the file
// holds either its old content or the new one, never a mix: the bytes go to a temporary
// file beside it, are synced, renamed over the target, and the folder is synced. The new
// file gets the permission bits `mode`. The folder must exist. True on success; on
// failure false, the target unchanged, no temporary file left, and `error` (when given)
// says why. Any thread; concurrent writers of one path each leave a whole file.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         unsigned mode = 0644, Error* error = nullptr);

// The whole content of the file at `path`; nullopt when it is missing, not a regular
// file or cannot be read (`error`, when given, says why).
std::optional<std::string> readFile(const std::filesystem::path& path, Error* error = nullptr);

}  // namespace platform
