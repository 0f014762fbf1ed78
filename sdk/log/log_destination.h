#pragma once
// Where log records go. Each destination filters by level, formats one line per record
// and writes on its own serial queue, so the lines of one destination keep the order in
// which records were handed to it. The console and the day files are the two kinds the
// SDK configures; the base kind formats file-style lines and writes them nowhere.

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/log/line_template.h"
#include "sdk/log/log_level.h"
#include "sdk/log/log_texts.h"

namespace platform {
class DateFormatter;
class Environment;
class SerialQueue;
}  // namespace platform

namespace sdk {

// A text kept inside its owner up to N bytes, on the heap beyond: records of ordinary
// length cost no allocation on the caller's thread and no free on the writer's.
template <std::size_t N>
class InlineText {
 public:
  InlineText() = default;
  explicit InlineText(std::string_view text) { assign(text); }
  InlineText(const InlineText& other) { assign(other.view()); }
  InlineText& operator=(const InlineText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  InlineText(InlineText&& other) noexcept { *this = std::move(other); }
  InlineText& operator=(InlineText&& other) noexcept {
    if (this == &other) return *this;
    size_ = other.size_;
    heap_ = std::move(other.heap_);
    if (!heap_ && size_) std::memcpy(inline_, other.inline_, size_);
    other.size_ = 0;
    return *this;
  }

  void assign(std::string_view text) {
    size_ = text.size();
    if (size_ <= N) {
      heap_.reset();
      if (size_) std::memcpy(inline_, text.data(), size_);
    } else {
      heap_ = std::make_unique<char[]>(size_);
      std::memcpy(heap_.get(), text.data(), size_);
    }
  }
  std::string_view view() const { return {heap_ ? heap_.get() : inline_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const InlineText& a, std::string_view b) { return a.view() == b; }

 private:
  std::size_t size_ = 0;
  std::unique_ptr<char[]> heap_;
  char inline_[N];
};

// One record as the logger hands it to its destinations. The message is already
// formatted (on the caller's thread); `time` is the wall-clock time of the call.
struct LogRecord {
  LogLevel level = 0;
  double time = 0;  // seconds since 1970
  InlineText<200> message;
  InlineText<48> thread;  // threadName() of the caller
  const char* file = "";  // source file (static storage, as __FILE__)
  // The caller's function up to its first "(" (it points into the caller's static
  // name); lines show it with "()" appended, see strippedFunction().
  std::string_view function;
  unsigned long line = 0;
  const void* context = nullptr;

  std::string strippedFunction() const {
    std::string out(function);
    out += "()";
    return out;
  }
};

class LogDestination {
 public:
  // `texts` supply the level marks, the line formats and the date pattern. The queue's
  // label is the queue-label format filled with a fresh UUID. Dates are formatted in the
  // environment's time zone.
  LogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts);
  // Writes what is still pending (subclasses: see finishWriting) and ends the queue.
  virtual ~LogDestination();
  LogDestination(const LogDestination&) = delete;
  LogDestination& operator=(const LogDestination&) = delete;

  platform::SerialQueue& queue() { return *queue_; }
  const std::string& queueLabel() const { return queueLabel_; }

  // True (the default): submit() returns at once and the queue writes later. False: the
  // caller waits until its record is written.
  bool asynchronous() const { return asynchronous_.load(std::memory_order_relaxed); }
  void setAsynchronous(bool value) { asynchronous_.store(value, std::memory_order_relaxed); }

  // Records with a level below this are dropped (default 31). Any thread.
  LogLevel minLevel() const { return minLevel_.load(std::memory_order_relaxed); }
  void setMinLevel(LogLevel level) { minLevel_.store(level, std::memory_order_relaxed); }
  bool accepts(LogLevel level) const { return minLevel() <= level; }

  const LogTexts& texts() const { return *texts_; }
  // The mark that starts a line of this level ("" for levels other than the six).
  const std::string& levelMark(LogLevel level) const { return texts_->levelMark(level); }

  // Formats the record's line and writes it (each kind its own way); returns the line.
  // The base kind returns the file-style line and writes nothing. Runs on the queue.
  virtual std::string write(const LogRecord& record);

  // Hands a record over (the logger calls this on the caller's thread). Asynchronous:
  // returns at once; the queue writes the records that have collected within at most a
  // couple of milliseconds, as one batch. Only when the records waiting already hold
  // several megabytes does it wait until the queue has taken them (never on the queue's
  // own thread). Synchronous: returns once the record is written. Records handed over
  // after finishWriting() are dropped.
  void submit(LogRecord&& record);
  // Waits until every record handed over before the call has been written. Any thread.
  void flush();

 protected:
  // Writes records in the order they were handed over; runs on the queue. The default
  // calls write() for each.
  virtual void writeBatch(std::vector<LogRecord>& records);

  // Writes what is pending and drops later records. A subclass that overrides write or
  // writeBatch calls this first thing in its destructor, while its own part still exists.
  void finishWriting();

  // The file-style line: the file line format filled with the level mark, the date, the
  // stripped function, the line number and the message. Empty when the format is empty.
  // Queue thread only.
  std::string fileStyleLine(const LogRecord& record);
  void appendFileStyleLine(const LogRecord& record, std::string& out);
  // The record's time with the line date format. Queue thread only (the last result is
  // kept, so lines within the pattern's finest unit share one formatting).
  const std::string& lineDate(double time);
  // The record's function with "()" appended. Queue thread only (a reused buffer).
  const std::string& lineFunction(const LogRecord& record);

  platform::Environment& environment() { return env_; }

 private:
  void drain();

  platform::Environment& env_;
  std::shared_ptr<const LogTexts> texts_;
  std::unique_ptr<platform::DateFormatter> lineDateFormatter_;
  LineTemplate fileLine_;
  std::int64_t dateUnitMicros_ = 1;  // the finest unit the line date pattern shows
  bool dateCached_ = false;
  std::int64_t cachedDateKey_ = 0;
  std::string cachedDate_;
  std::string functionBuffer_;
  std::string queueLabel_;
  std::atomic<bool> asynchronous_{true};
  std::atomic<LogLevel> minLevel_{kLogLevelCore};

  std::mutex pendingMutex_;
  std::condition_variable roomForRecords_;
  std::condition_variable batchReady_;
  int flushRequests_ = 0;
  std::vector<LogRecord> pending_;
  std::size_t pendingBytes_ = 0;
  bool drainQueued_ = false;
  bool finished_ = false;
  std::vector<LogRecord> batch_;  // queue thread only
  bool draining_ = false;         // queue thread only

  // Last member: destroyed (drained and joined) before everything its tasks use.
  std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace sdk
