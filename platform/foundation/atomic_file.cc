#include "platform/foundation/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

Error fileError(int err, std::string_view operation, const std::filesystem::path& path) {
  std::string description(operation);
  description += " ";
  description += path.string();
  description += ": ";
  description += std::strerror(err);
  return Error::make(kFileErrorDomain, err, std::move(description), Json{{"path", path.string()}});
}

namespace {

bool fail(Error* out, int err, std::string_view operation, const std::filesystem::path& path) {
  if (out) *out = fileError(err, operation, path);
  return false;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                         Error* error) {
  if (path.filename().empty()) return fail(error, EISDIR, "write", path);
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // A hidden, unique name in the same folder, so the rename never crosses file systems.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, errno, "create temporary file for", path);
  auto abandon = [&](int err, std::string_view operation) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(error, err, operation, path);
  };
  if (::fchmod(fd, mode) != 0) return abandon(errno, "set mode of");
  if (!writeAll(fd, bytes)) return abandon(errno, "write");
  if (::fsync(fd) != 0) return abandon(errno, "sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(error, err, "close", path);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(error, err, "rename over", path);
  }
  // The rename itself is durable once the folder is synced.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fail(error, errno, "open folder of", path);
  int rc = ::fsync(dirFd);
  int err = errno;
  ::close(dirFd);
  if (rc != 0 && err != EINVAL) return fail(error, err, "sync folder of", path);
  return true;
}

std::optional<std::string> readFile(const std::filesystem::path& path, Error* error) {
  // O_NONBLOCK: opening a FIFO or device must not hang; it is refused below anyway.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    fail(error, errno, "open", path);
    return std::nullopt;
  }
  struct stat st {};
  int statRc = ::fstat(fd, &st);
  if (statRc != 0 || !S_ISREG(st.st_mode)) {
    int err = statRc != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    fail(error, err, "read", path);
    return std::nullopt;
  }
  // Read straight into the string, sized to the file (and grown should it grow meanwhile):
  // a large file is not copied a second time through a buffer. One byte more than the
  // file lets the read that finds its end do so without growing the string.
  constexpr std::size_t kChunk = 64 * 1024;
  std::string content(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : kChunk, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() + kChunk);
    ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      fail(error, err, "read", path);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(filled);
  return content;
}

}  // namespace platform
