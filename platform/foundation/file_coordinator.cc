#include "platform/foundation/file_coordinator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/foundation/file_system.h"

namespace platform {
namespace {

constexpr const char* kLockFileName = ".file-coordination.lock";
// Entries not in use are dropped (closing their lock file) once there are more than this.
constexpr std::size_t kMaxIdleEntries = 64;

// FNV-1a: a hash that is the same in every process and build, so all processes pick the
// same lock byte for a file.
std::uint64_t stableHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool ofdLock(int fd, short type, off_t slot) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// One coordinated file: the in-process reader/writer lock and the cached lock file.
struct Entry {
  std::filesystem::path lockPath;
  off_t slot = 0;
  std::shared_mutex rw;

  // The lock file descriptor. Changed only by a writer (holding rw exclusively) or by the
  // first reader (holding rw shared and osMutex), so never while another thread relies on
  // it.
  int fd = -1;

  std::mutex osMutex;     // guards the readers' shared OS lock
  int osReaders = 0;      // in-process readers inside the span
  bool osReadHeld = false;

  // Threads between acquire and release: raised under the registry mutex, lowered
  // without it (the entry is no longer touched then).
  std::atomic<int> users{0};

  ~Entry() {
    if (fd >= 0) ::close(fd);
  }

  void closeFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool openFd(bool createFolder) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int opened = ::open(lockPath.c_str(), flags, 0600);
    if (opened < 0 && errno == ENOENT && createFolder) {
      createPrivateFolders(lockPath.parent_path());
      opened = ::open(lockPath.c_str(), flags, 0600);
    }
    if (opened < 0) return false;
    fd = opened;
    return true;
  }

  // Takes the OS lock of `type` on the current lock file, reopening it when the file the
  // descriptor holds was deleted (the folder was removed and made again, say): a lock on
  // a file nobody else can open would exclude nobody. False when no lock could be had.
  bool lockOs(short type, bool createFolder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (fd < 0 && !openFd(createFolder)) return false;
      if (!ofdLock(fd, type, slot)) {
        closeFd();
        return false;
      }
      // A lock file that was deleted (its folder removed, say) has no links left.
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return true;
      ofdLock(fd, F_UNLCK, slot);
      closeFd();
    }
    return false;
  }

  void unlockOs() {
    if (fd >= 0) ofdLock(fd, F_UNLCK, slot);
  }
};

class Registry {
 public:
  static Registry& instance() {
    // Never destroyed: threads still writing log files while the process exits must not
    // meet a destroyed registry.
    static Registry* const registry = std::make_unique<Registry>().release();
    return *registry;
  }

  Entry& acquire(const std::filesystem::path& path) {
    {
      // The path as given, for the calls after the first (no normalising, no allocation).
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto alias = aliases_.find(path.native()); alias != aliases_.end()) {
        ++alias->second->users;
        return *alias->second;
      }
    }
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::string key = absolute.lexically_normal().string();

    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      if (entries_.size() >= kMaxIdleEntries) dropIdleLocked();
      auto entry = std::make_unique<Entry>();
      std::filesystem::path normal(key);
      entry->lockPath = normal.parent_path() / kLockFileName;
      // Offsets up to 2^62: far inside off_t, and collisions are out of the question.
      entry->slot = static_cast<off_t>(stableHash(normal.filename().string()) >> 2);
      it = entries_.emplace(std::move(key), std::move(entry)).first;
    }
    // A relative path names another file once the working folder changes: not an alias.
    if (path.is_absolute()) aliases_.insert_or_assign(path.native(), it->second.get());
    ++it->second->users;
    return *it->second;
  }

  void release(Entry& entry) { entry.users.fetch_sub(1, std::memory_order_release); }

 private:
  void dropIdleLocked() {
    aliases_.clear();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second->users.load(std::memory_order_acquire) == 0) {
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;  // by normal absolute path
  std::unordered_map<std::string, Entry*> aliases_;                   // by absolute path as given
};

// Keeps an entry alive (not dropped as idle) for the span of one call.
class EntryUse {
 public:
  explicit EntryUse(const std::filesystem::path& path) : entry_(Registry::instance().acquire(path)) {}
  ~EntryUse() { Registry::instance().release(entry_); }
  EntryUse(const EntryUse&) = delete;
  EntryUse& operator=(const EntryUse&) = delete;
  Entry& entry() { return entry_; }

 private:
  Entry& entry_;
};

class WriteSpan {
 public:
  explicit WriteSpan(Entry& entry) : entry_(entry), lock_(entry.rw) {
    crossProcess_ = entry_.lockOs(F_WRLCK, /*createFolder=*/true);
  }
  ~WriteSpan() {
    if (crossProcess_) entry_.unlockOs();
  }
  bool crossProcess() const { return crossProcess_; }

 private:
  Entry& entry_;
  std::unique_lock<std::shared_mutex> lock_;
  bool crossProcess_ = false;
};

class ReadSpan {
 public:
  explicit ReadSpan(Entry& entry) : entry_(entry), lock_(entry.rw) {
    std::lock_guard<std::mutex> os(entry_.osMutex);
    if (entry_.osReaders++ == 0) entry_.osReadHeld = entry_.lockOs(F_RDLCK, /*createFolder=*/false);
    crossProcess_ = entry_.osReadHeld;
  }
  ~ReadSpan() {
    std::lock_guard<std::mutex> os(entry_.osMutex);
    if (--entry_.osReaders == 0 && entry_.osReadHeld) {
      entry_.unlockOs();
      entry_.osReadHeld = false;
    }
  }
  bool crossProcess() const { return crossProcess_; }

 private:
  Entry& entry_;
  std::shared_lock<std::shared_mutex> lock_;
  bool crossProcess_ = false;
};

}  // namespace

std::unique_ptr<FileCoordinator> FileCoordinator::create(Environment&) {
  return std::make_unique<FileCoordinator>();
}

bool FileCoordinator::coordinateWriting(const std::filesystem::path& path, const Accessor& accessor) {
  EntryUse use(path);
  WriteSpan span(use.entry());
  if (accessor) accessor(path);
  return span.crossProcess();
}

bool FileCoordinator::coordinateReading(const std::filesystem::path& path, const Accessor& accessor) {
  EntryUse use(path);
  ReadSpan span(use.entry());
  if (accessor) accessor(path);
  return span.crossProcess();
}

}  // namespace platform
