// The file seam over POSIX calls: open/write/ftruncate/fsync on descriptors, the atomic
// whole-file writer, and directory listing with stat.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/file_system.h"

namespace platform {
namespace {

// The modes for new files and folders; the process's umask can take further bits away.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// The one place errno becomes an Error: `false`/nullopt/nullptr for the caller to return.
bool failed(Error* error, int err, std::string_view operation, const std::filesystem::path& path) {
  // `err` comes in as a value, so the code reported is the one the caller saw, even if building
  // the error changes errno.
  if (error) *error = fileError(err, operation, path);
  return false;
}

// Joins both parts into one number: 12 s and 500000000 ns give 12.5. For present-day times a
// double resolves only to a fraction of a microsecond, so writes a few nanoseconds apart can
// compare equal.
double modifiedTime(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Takes over an open descriptor and closes it on destruction. The descriptor must have been opened
// with O_APPEND, as no method here seeks; the path serves only the error texts.
class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixAppendFile() override { ::close(fd_); }

  std::optional<std::size_t> write(std::string_view bytes, Error* error) override {
    if (bytes.empty()) return 0;
    for (;;) {
      // One successful write ends the call, even a short one. If 300 of 1000 bytes fit, 300 is
      // returned, and the caller's next call with the other 700 gets the reason.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) return static_cast<std::size_t>(n);
      // A write interrupted by a signal with -1 has written nothing, so trying again repeats no
      // bytes.
      if (n < 0 && errno == EINTR) continue;
      // write() returns 0 only for a zero length; treat it as a full device.
      failed(error, n < 0 ? errno : ENOSPC, "write", path_);
      return std::nullopt;
    }
  }

  std::optional<std::uint64_t> size(Error* error) override {
    struct stat st {};
    // Asks the descriptor, not the path, so the answer is about the open file even after it was
    // renamed or deleted.
    if (::fstat(fd_, &st) != 0) {
      failed(error, errno, "examine", path_);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool truncate(std::uint64_t size, Error* error) override {
    // No seek is needed afterwards: with O_APPEND the next write goes to the new end. A size
    // beyond the current end would extend the file with zero bytes.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return failed(error, errno, "truncate", path_);
    return true;
  }

  bool sync(Error* error) override {
    if (::fsync(fd_) != 0) return failed(error, errno, "sync", path_);
    return true;
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

// Has no data members, so calls on different threads share nothing in this object.
class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<AppendFile> openForAppending(const std::filesystem::path& path, Error* error) override {
    // O_APPEND makes the kernel place every write at the current end, also when another descriptor
    // has appended since. O_CLOEXEC keeps the descriptor out of programs started by exec.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags, kFileMode);
    // Folders are made only after a failed open, so the usual case costs a single call. A bare
    // file name has no parent to create and goes straight to the error below.
    if (fd < 0 && errno == ENOENT && path.has_parent_path()) {
      // createPrivateFolders has already filled `error`, with the folder that failed.
      if (!createPrivateFolders(path.parent_path(), error)) return nullptr;
      fd = ::open(path.c_str(), kFlags, kFileMode);
    }
    if (fd < 0) {
      failed(error, errno, "open", path);
      return nullptr;
    }
    return std::make_unique<PosixAppendFile>(fd, path);
  }

  std::optional<std::string> readFile(const std::filesystem::path& path, Error* error) override {
    // The qualifier is needed: a plain readFile would find this method and call itself without
    // end.
    return platform::readFile(path, error);
  }

  bool replaceFile(const std::filesystem::path& path, std::string_view bytes, Error* error) override {
    return writeFileAtomically(path, bytes, kFileMode, error);
  }

  std::optional<std::uint64_t> fileSize(const std::filesystem::path& path, Error* error) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      failed(error, errno, "examine", path);
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      // stat succeeded, so errno holds no reason; the code is chosen here, EISDIR for a folder and
      // EINVAL for other kinds such as a pipe.
      failed(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "examine", path);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool removeFile(const std::filesystem::path& path, Error* error) override {
    // A file that is already gone counts as removed. unlink acts on a symbolic link itself and
    // leaves its target alone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failed(error, errno, "remove", path);
    return true;
  }

  std::optional<std::vector<FileInfo>> listFolder(const std::filesystem::path& folder, Error* error) override {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      failed(error, errno, "list", folder);
      return std::nullopt;
    }
    std::vector<FileInfo> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      // Drops "." and ".." as well as hidden files, among them the coordinator's lock file.
      if (entry->d_name[0] == '.') continue;
      // The name is looked up relative to the open folder, and flags of 0 follow symbolic links,
      // so kind, size and time are those of the link's target.
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;  // gone meanwhile
      FileInfo info;
      info.path = folder / entry->d_name;
      info.isDirectory = S_ISDIR(st.st_mode);
      info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
      info.modified = modifiedTime(st);
      entries.push_back(std::move(info));
      errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    if (err != 0) {
      failed(error, err, "list", folder);
      return std::nullopt;
    }
    // readdir promises no order. All paths share the same folder prefix, so comparing them orders
    // by name.
    std::sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) { return a.path < b.path; });
    return entries;
  }

  bool createFolder(const std::filesystem::path& folder, Error* error) override {
    return createPrivateFolders(folder, error);
  }
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::create(Environment&) { return std::make_unique<PosixFileSystem>(); }

// Works from the inside out: for /a/b/c with only /a present, the calls go up to /a, find it, then
// make /a/b and after it /a/b/c, as mkdir creates only the last part.
bool createPrivateFolders(const std::filesystem::path& folder, Error* error) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    return failed(error, ENOTDIR, "create folder", folder);
  }
  // Only a missing folder can be helped by creating it; other errors, such as no permission to
  // search a parent, are reported as they are.
  if (errno != ENOENT) return failed(error, errno, "create folder", folder);
  std::filesystem::path parent = folder.parent_path();
  // Two ends for the recursion: a relative name such as "logs" has an empty parent, and the root
  // is its own parent.
  if (!parent.empty() && parent != folder && !createPrivateFolders(parent, error)) return false;
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return failed(error, errno, "create folder", folder);
  // Another thread or process may have made it first; what matters is that it is one.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failed(error, ENOTDIR, "create folder", folder);
  return true;
}

}  // namespace platform
