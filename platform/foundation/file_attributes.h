#pragma once
// File facts the SDK asks the file manager for. Dates are seconds since 1970 (UTC).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// The file's creation date. Linux keeps no settable creation date, so this is the
// modification time (nanosecond precision); nullopt when the file cannot be examined.
std::optional<double> fileCreationDate(const std::filesystem::path& path);
// Sets the date that fileCreationDate reads (the modification time; the access time is
// set to the same). False when the file is missing or the date cannot be set (also for a
// date that is not finite).
bool setFileCreationDate(const std::filesystem::path& path, double secondsSince1970);

// Size in bytes of a regular file (symlinks followed); nullopt otherwise.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);
// True when something exists at `path` (symlinks followed); `isDirectory`, when given,
// says whether it is a folder.
bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr);

// The entries of the folder (full paths, sorted by name), without names starting with "."
// when `skipHidden`. nullopt when the folder is missing or cannot be listed.
std::optional<std::vector<std::filesystem::path>> listDirectory(const std::filesystem::path& path,
                                                                bool skipHidden);

}  // namespace platform
