#pragma once
// The day-file destination: one UTF-8 file per day in a folder of the caches directory,
// one line per record, each line optionally scrambled with a key of its own and stored as
// Base64. It also reads the files back for the log viewer and the decoding tool.
//
// Writing happens on the destination's queue in batches: the records waiting when the
// queue gets to them are formatted, encoded and written with one write per day file, so
// a batch that spans midnight puts every line into the file of its own day. Every write
// holds the file coordinator, and only whole lines are ever left in a file, so a
// coordinated reader never sees half a line.
//
// Files are reached through the environment's platform::FileSystem. Besides the age
// limit, each day file is capped in size: a write that would take it past maxFileBytes
// first drops the day's oldest lines, leaving the newest three quarters of the cap, so
// a logging storm costs at most the cap per day and the file stays whole lines.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/file_coordinator.h"
#include "sdk/log/log_destination.h"

namespace platform {
class FileSystem;
}  // namespace platform

namespace sdk {

class FileLogDestination : public LogDestination {
 public:
  // The folder's name under the caches directory: this type's name.
  static constexpr const char* kTypeName = "FileLogDestination";
  // Files older than this many days are removed by removeOldFiles (by default).
  static constexpr int kDefaultMaxAgeDays = 7;
  // A day file never grows past this many bytes (by default): 8 MiB.
  static constexpr std::uint64_t kDefaultMaxFileBytes = 8u << 20;

  // Files go to <caches>/FileLogDestination.
  FileLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts);
  FileLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts,
                     std::filesystem::path logDirectory);
  ~FileLogDestination() override;

  const std::filesystem::path& logDirectory() const { return logDirectory_; }

  // Flush each write to storage (fsync). Default false.
  bool syncAfterEachWrite() const { return syncAfterEachWrite_.load(std::memory_order_relaxed); }
  void setSyncAfterEachWrite(bool value) { syncAfterEachWrite_.store(value, std::memory_order_relaxed); }
  // Age limit of removeOldFiles in days; 0 or less keeps everything. Default 7.
  int maxAgeDays() const { return maxAgeDays_.load(std::memory_order_relaxed); }
  void setMaxAgeDays(int days) { maxAgeDays_.store(days, std::memory_order_relaxed); }
  // Size cap of each day file in bytes; 0 means none. Default kDefaultMaxFileBytes.
  std::uint64_t maxFileBytes() const { return maxFileBytes_.load(std::memory_order_relaxed); }
  void setMaxFileBytes(std::uint64_t bytes) { maxFileBytes_.store(bytes, std::memory_order_relaxed); }
  // Store lines scrambled and Base64-encoded (also how readFile reads them). Default false.
  bool encodeLines() const { return encodeLines_.load(std::memory_order_relaxed); }
  void setEncodeLines(bool value) { encodeLines_.store(value, std::memory_order_relaxed); }

  // The file-style line of the record, appended to the file of the record's day when not
  // empty; returns the line.
  std::string write(const LogRecord& record) override;

  // Appends one stored line (encoded when encodeLines is on) and a newline to the file,
  // creating its folder and the file when missing. False when there is no path, the line
  // cannot be encoded or the file cannot be opened for writing. Any thread.
  bool appendLine(std::string_view text, const std::filesystem::path& fileUrl);

  // Turns a day into a file name and a file name back into its day.
  const platform::DateFormatter& fileNameFormatter() const { return *fileNameFormatter_; }

  // The file that holds the lines of the day `date` falls on (device time zone); empty
  // when the file-name format gives no usable name.
  std::filesystem::path fileUrlForDate(double date) const;

  // The file's content as stored (encoded lines stay encoded), read under the file
  // coordinator; nullopt when it cannot be read. Any thread.
  std::optional<std::string> readStoredFile(const std::filesystem::path& fileUrl) const;
  // The file's lines in readable form, each followed by a newline; lines that cannot be
  // decoded are skipped. Empty when the file cannot be read. Any thread.
  std::string readFile(const std::filesystem::path& fileUrl) const;
  // The files of the folder (hidden files and folders skipped), newest creation date
  // first; empty when the folder is missing or cannot be listed.
  std::vector<std::filesystem::path> listFiles() const;
  // The days of the files whose names the file-name format reads, newest first.
  std::vector<double> availableDates() const;
  // readFile of that day's file; empty for no date.
  std::string fileTextForDate(std::optional<double> date) const;
  // Every file of listFiles with something to read: a header line (the header format
  // with the file name), its readable text, a newline.
  std::string allFilesText() const;
  // The same with each file's stored content (encoded lines stay encoded).
  std::string allFilesRaw() const;
  // Deletes every file created more than maxAgeDays days ago (nothing when maxAgeDays is
  // below 1). Errors are ignored.
  void removeOldFiles();

 protected:
  void writeBatch(std::vector<LogRecord>& records) override;

 private:
  std::string fileNameForDate(double date) const;
  const std::string& batchFileName(double date);
  // Appends the stored form of `text` and a newline to the batch; false (and the batch
  // unchanged) when the line cannot be encoded. `key` is the line's fresh key.
  bool appendStored(std::string_view text, const std::uint8_t* key);
  // Room for `bytes` more at the end of the batch (outUsed_ is not moved).
  char* outRoom(std::size_t bytes);
  bool nextPooledKey(std::uint8_t* key);
  // Appends whole lines to the file under the file coordinator; a write that fails part
  // way is cut back, so no half line stays behind. False when the file cannot be opened.
  bool writeLines(const std::filesystem::path& file, std::string_view lines);
  // Rewrites the file as its newest whole lines, `lines` included, within the size cap.
  // False, with nothing done, when the file cannot be read.
  bool replaceWithNewest(const std::filesystem::path& path, std::string_view lines, std::uint64_t cap);
  void writeOut();
  std::string readable(std::string content) const;

  platform::FileSystem& files_;
  std::filesystem::path logDirectory_;
  std::atomic<bool> syncAfterEachWrite_{false};
  std::atomic<int> maxAgeDays_{kDefaultMaxAgeDays};
  std::atomic<std::uint64_t> maxFileBytes_{kDefaultMaxFileBytes};
  std::atomic<bool> encodeLines_{false};
  std::unique_ptr<platform::DateFormatter> fileNameFormatter_;
  bool fileNameNeedsSubseconds_ = false;
  mutable platform::FileCoordinator coordinator_;

  // Queue thread only: the batch being written.
  std::vector<char> out_;  // the batch is its first outUsed_ bytes
  std::size_t outUsed_ = 0;
  std::string outFileName_;
  std::string line_;
  std::vector<std::uint8_t> scratch_;
  std::string safeText_;
  double cachedNameSecond_ = -1;
  std::string cachedName_;
  std::array<std::uint8_t, 4096> keyPool_{};
  std::size_t keyPoolUsed_ = 4096;
};

}  // namespace sdk
