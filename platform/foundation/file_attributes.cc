/*
 * Answers questions about files through stat, utimensat and a directory iterator, reporting failed
 * system calls as nullopt or false. The creation date is really the modification time, so the date
 * setter and getter must keep using the same field.
 */
#include "platform/foundation/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace platform {

std::optional<double> fileCreationDate(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

bool setFileCreationDate(const std::filesystem::path& path, double secondsSince1970) {
  // Beyond ±2^62 s the conversion to time_t would overflow.
  if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 4.0e18) return false;
  double whole = std::floor(secondsSince1970);
  // Flooring keeps the nanoseconds non-negative, as timespec requires, even before 1970: -86400.75
  // becomes -86401 s plus 250000000 ns.
  long nanos = std::lround((secondsSince1970 - whole) * 1e9);
  // Rounding can reach a full second: a fraction of 0.9999999999 gives 1000000000 ns, which is out
  // of range and is carried over.
  if (nanos >= 1000000000L) {
    whole += 1;
    nanos -= 1000000000L;
  }
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(whole);
  times[0].tv_nsec = nanos;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool fileExists(const std::filesystem::path& path, bool* isDirectory) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  // Written even when nothing exists, so the caller's old value never survives.
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

std::optional<std::vector<std::filesystem::path>> listDirectory(const std::filesystem::path& path,
                                                                bool skipHidden) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path& entry = it->path();
    if (skipHidden && entry.filename().native().starts_with('.')) continue;
    entries.push_back(entry);
  }
  // A failed increment turns the iterator into the end one and leaves the loop, so the error has
  // to be checked here too.
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform
