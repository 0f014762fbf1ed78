#pragma once
// The file seam: what the SDK asks of the file system for the files it keeps itself (the
// day logs, the image cache). FileSystem is the interface, PosixFileSystem
// (file_system_posix.cc) the backend the environment hands out, FileSystemWrapper a
// forwarding base, so that a test's fault injector overrides only the operation it
// breaks. The files and folders it creates are the app's own: files 0600, folders 0700.
//
// Errors: every operation that can fail takes an optional `error` and fills it with a
// kFileErrorDomain error (code: the errno value) when it fails; it is left alone on
// success. No operation throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

class Environment;

// One entry of a folder listing.
struct FileInfo {
  std::filesystem::path path;
  bool isDirectory = false;
  // Bytes of a regular file (0 for a folder).
  std::uint64_t size = 0;
  // The last write, seconds since 1970 (what fileCreationDate reads on this platform).
  double modified = 0;
};

// A file open for appending. Owned by whoever opened it; the file is closed when the
// object is destroyed. One thread at a time (the owner's); different AppendFile objects
// may be used on different threads at once.
class AppendFile {
 public:
  virtual ~AppendFile() = default;

  // Writes a prefix of `bytes` at the end of the file. Returns how many bytes were
  // written: all of them, or fewer when only part fit (a full disk, a size limit);
  // 0 only for empty `bytes`. nullopt when nothing could be written, with `error` set.
  // A short count is not an error: the next call says why the rest does not go.
  virtual std::optional<std::size_t> write(std::string_view bytes, Error* error = nullptr) = 0;
  // The file's size now; nullopt (and `error`) when it cannot be read.
  virtual std::optional<std::uint64_t> size(Error* error = nullptr) = 0;
  // Cuts the file back to its first `size` bytes. False (and `error`) on failure.
  virtual bool truncate(std::uint64_t size, Error* error = nullptr) = 0;
  // Flushes what was written to storage. False (and `error`) on failure.
  virtual bool sync(Error* error = nullptr) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // For env.shared<FileSystem>(): the POSIX backend.
  static std::unique_ptr<FileSystem> create(Environment& env);

  // Opens `path` for appending, creating the file (0600) and its missing folders (0700)
  // when needed. The caller owns the result. nullptr (and `error`) when the file cannot
  // be opened or created. Any thread.
  virtual std::unique_ptr<AppendFile> openForAppending(const std::filesystem::path& path,
                                                       Error* error = nullptr) = 0;
  // The whole content of the regular file at `path`; nullopt (and `error`) when it is
  // missing or cannot be read. Any thread.
  virtual std::optional<std::string> readFile(const std::filesystem::path& path, Error* error = nullptr) = 0;
  // Replaces the file at `path` with `bytes` (0600) so that a kill or a power loss
  // leaves the old content or the new one, never a mix; the folder must exist. False (and
  // `error`) on failure, the old file then unchanged. Any thread.
  virtual bool replaceFile(const std::filesystem::path& path, std::string_view bytes, Error* error = nullptr) = 0;
  // The size of the regular file at `path`; nullopt (and `error`) when there is none.
  // Any thread.
  virtual std::optional<std::uint64_t> fileSize(const std::filesystem::path& path, Error* error = nullptr) = 0;
  // Removes the file at `path`. True when it is gone (also when it was not there);
  // false (and `error`) when it stays. Any thread.
  virtual bool removeFile(const std::filesystem::path& path, Error* error = nullptr) = 0;
  // The entries of the folder, names starting with "." left out, sorted by name.
  // nullopt (and `error`) when the folder is missing or cannot be listed; an entry that
  // vanishes while listing is left out. Any thread.
  virtual std::optional<std::vector<FileInfo>> listFolder(const std::filesystem::path& folder,
                                                          Error* error = nullptr) = 0;
  // Creates the folder and its missing parents, each 0700. True when it exists
  // afterwards; false (and `error`) otherwise. Any thread.
  virtual bool createFolder(const std::filesystem::path& folder, Error* error = nullptr) = 0;
};

// Forwards every operation to `target`, which it owns. A test derives from it and
// overrides the operations it wants to break.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(std::unique_ptr<FileSystem> target) : target_(std::move(target)) {}
  FileSystem& target() { return *target_; }

  std::unique_ptr<AppendFile> openForAppending(const std::filesystem::path& path, Error* error = nullptr) override {
    return target_->openForAppending(path, error);
  }
  std::optional<std::string> readFile(const std::filesystem::path& path, Error* error = nullptr) override {
    return target_->readFile(path, error);
  }
  bool replaceFile(const std::filesystem::path& path, std::string_view bytes, Error* error = nullptr) override {
    return target_->replaceFile(path, bytes, error);
  }
  std::optional<std::uint64_t> fileSize(const std::filesystem::path& path, Error* error = nullptr) override {
    return target_->fileSize(path, error);
  }
  bool removeFile(const std::filesystem::path& path, Error* error = nullptr) override {
    return target_->removeFile(path, error);
  }
  std::optional<std::vector<FileInfo>> listFolder(const std::filesystem::path& folder,
                                                  Error* error = nullptr) override {
    return target_->listFolder(folder, error);
  }
  bool createFolder(const std::filesystem::path& folder, Error* error = nullptr) override {
    return target_->createFolder(folder, error);
  }

 private:
  std::unique_ptr<FileSystem> target_;
};

// Appends `lines` (whole lines, each ending in a newline) so that the file holds only
// whole lines afterwards, whatever fails: a write that stops part way is cut back to
// where it began, and the lines of this call are then lost. True when every byte was
// written; false (and `error`) otherwise.
bool appendWholeLines(AppendFile& file, std::string_view lines, Error* error = nullptr);

// Creates `folder` and its missing parents with mode 0700 (folders that exist keep their
// mode). True when it is a folder afterwards; false (and `error`) otherwise. Any thread.
bool createPrivateFolders(const std::filesystem::path& folder, Error* error = nullptr);

}  // namespace platform
