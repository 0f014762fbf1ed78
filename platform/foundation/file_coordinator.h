#pragma once
// File coordination: a reader of a file never sees half of a coordinated write to it.
// Readers of one file share it, a writer has it alone, within the process and across
// processes.
//
// Within the process every FileCoordinator shares one registry of per-file reader/writer
// locks, so two coordinators coordinate with each other. Across processes an advisory
// open-file-description lock (fcntl F_OFD_SETLKW) on a byte of the hidden lock file
// ".file-coordination.lock" in the file's folder is held for the span; the byte is chosen
// by the file's name, so files of one folder do not wait for each other. Lock files stay
// open between calls: a call costs three fcntl/fstat calls and the in-process locks.

#include <filesystem>
#include <functional>
#include <memory>

namespace platform {

class Environment;

class FileCoordinator {
 public:
  using Accessor = std::function<void(const std::filesystem::path&)>;

  FileCoordinator() = default;
  // For env.shared<FileCoordinator>(); any coordinator coordinates with every other.
  static std::unique_ptr<FileCoordinator> create(Environment& env);

  // Runs `accessor(path)` while no other coordinated reader or writer of `path` runs.
  // Creates the file's folder when it is missing (the writer is about to put the file
  // there). Blocks until the file is free. Returns true when other processes were locked
  // out as well; false when the folder's lock file could not be used (a read-only
  // folder, a file system without locks), in which case only this process was
  // coordinated. `accessor` always runs; an exception from it propagates after the locks
  // are released. It must not coordinate the same file again (that would wait forever).
  // Any thread.
  bool coordinateWriting(const std::filesystem::path& path, const Accessor& accessor);

  // Runs `accessor(path)` while no coordinated writer of `path` runs; readers run
  // together. Creates no folder: when the folder does not exist there is nothing to read,
  // and only this process is coordinated (the result is false). Otherwise as above.
  bool coordinateReading(const std::filesystem::path& path, const Accessor& accessor);
};

}  // namespace platform
