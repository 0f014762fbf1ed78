#pragma once
// Test-only: a file system that forwards to the real one and fails where a test says,
// the way a full disk, a read-only folder or a vanished file would. Knobs may be turned
// from the test's thread while the SDK's queues use the file system.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/file_system.h"

namespace testing_support {

class FaultInjectingFileSystem : public platform::FileSystemWrapper {
 public:
  static constexpr std::int64_t kUnlimited = -1;

  // Forwards to the environment's own backend (POSIX).
  explicit FaultInjectingFileSystem(platform::Environment& env) : FileSystemWrapper(platform::FileSystem::create(env)) {}

  // Bytes that appends may still write, over every open file; once used up, a write
  // writes what still fits and the next one fails with ENOSPC. kUnlimited: no limit.
  std::atomic<std::int64_t> appendableBytes{kUnlimited};
  // openForAppending, readFile, replaceFile, removeFile and listFolder fail with EACCES.
  std::atomic<bool> failOpens{false};
  std::atomic<bool> failReads{false};
  std::atomic<bool> failReplaces{false};
  std::atomic<bool> failRemoves{false};
  std::atomic<bool> failListing{false};
  // What was asked of it.
  std::atomic<int> opens{0};
  std::atomic<int> replaces{0};
  std::atomic<int> removes{0};

  std::unique_ptr<platform::AppendFile> openForAppending(const std::filesystem::path& path,
                                                         platform::Error* error = nullptr) override;
  std::optional<std::string> readFile(const std::filesystem::path& path, platform::Error* error = nullptr) override {
    if (failReads) {
      refuse(error, path);
      return std::nullopt;
    }
    return FileSystemWrapper::readFile(path, error);
  }
  bool replaceFile(const std::filesystem::path& path, std::string_view bytes,
                   platform::Error* error = nullptr) override {
    ++replaces;
    if (failReplaces) return refuse(error, path);
    return FileSystemWrapper::replaceFile(path, bytes, error);
  }
  bool removeFile(const std::filesystem::path& path, platform::Error* error = nullptr) override {
    ++removes;
    if (failRemoves) return refuse(error, path);
    return FileSystemWrapper::removeFile(path, error);
  }
  std::optional<std::vector<platform::FileInfo>> listFolder(const std::filesystem::path& folder,
                                                            platform::Error* error = nullptr) override {
    if (failListing) {
      refuse(error, folder);
      return std::nullopt;
    }
    return FileSystemWrapper::listFolder(folder, error);
  }

 private:
  class LimitedFile;
  static bool refuse(platform::Error* error, const std::filesystem::path& path) {
    if (error) *error = platform::fileError(EACCES, "injected fault at", path);
    return false;
  }
};

// Forwards to the real file and stops writing when the system's byte budget runs out.
class FaultInjectingFileSystem::LimitedFile final : public platform::AppendFile {
 public:
  LimitedFile(std::unique_ptr<platform::AppendFile> target, FaultInjectingFileSystem& owner)
      : target_(std::move(target)), owner_(owner) {}
  std::optional<std::size_t> write(std::string_view bytes, platform::Error* error) override {
    std::int64_t budget = owner_.appendableBytes.load();
    if (budget != kUnlimited) {
      if (budget <= 0 && !bytes.empty()) {
        if (error) *error = platform::fileError(ENOSPC, "injected fault at", "write");
        return std::nullopt;
      }
      if (static_cast<std::int64_t>(bytes.size()) > budget) bytes = bytes.substr(0, static_cast<std::size_t>(budget));
    }
    auto n = target_->write(bytes, error);
    if (n && budget != kUnlimited) owner_.appendableBytes -= static_cast<std::int64_t>(*n);
    return n;
  }
  std::optional<std::uint64_t> size(platform::Error* error) override { return target_->size(error); }
  bool truncate(std::uint64_t size, platform::Error* error) override { return target_->truncate(size, error); }
  bool sync(platform::Error* error) override { return target_->sync(error); }

 private:
  std::unique_ptr<platform::AppendFile> target_;
  FaultInjectingFileSystem& owner_;
};

inline std::unique_ptr<platform::AppendFile> FaultInjectingFileSystem::openForAppending(
    const std::filesystem::path& path, platform::Error* error) {
  ++opens;
  if (failOpens) {
    refuse(error, path);
    return nullptr;
  }
  auto file = FileSystemWrapper::openForAppending(path, error);
  if (!file) return nullptr;
  return std::make_unique<LimitedFile>(std::move(file), *this);
}

}  // namespace testing_support
