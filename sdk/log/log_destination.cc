#include "sdk/log/log_destination.h"

#include <array>

#include "platform/foundation/date_format.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/serial_queue.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/uuid.h"

namespace sdk {
namespace {

// Records waiting for the queue may hold this many bytes before submit() waits for the
// queue to take them: a burst never grows memory without bound, and in normal use (a few
// lines a second) nobody ever waits.
constexpr std::size_t kMaxPendingBytes = 8u << 20;

std::size_t recordBytes(const LogRecord& record) {
  return sizeof(LogRecord) + record.message.capacity() + record.thread.capacity() + record.function.capacity();
}

}  // namespace

LogDestination::LogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts)
    : env_(env),
      texts_(texts ? std::move(texts) : emptyLogTexts()),
      lineDateFormatter_(std::make_unique<platform::DateFormatter>(texts_->logLineDateFormat)),
      queueLabel_(platform::format(texts_->logQueueLabelFormat, platform::makeUuidString())),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel_)) {}

LogDestination::~LogDestination() {
  finishWriting();
  queue_.reset();
}

std::string LogDestination::write(const LogRecord& record) { return fileStyleLine(record); }

void LogDestination::writeBatch(std::vector<LogRecord>& records) {
  for (const LogRecord& record : records) write(record);
}

void LogDestination::submit(LogRecord record) {
  {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    if (finished_) return;
    if (pendingBytes_ >= kMaxPendingBytes && !queue_->isCurrent()) {
      roomForRecords_.wait(lock, [&] { return finished_ || pendingBytes_ < kMaxPendingBytes; });
      if (finished_) return;
    }
    pendingBytes_ += recordBytes(record);
    pending_.push_back(std::move(record));
    // Queued under the lock, so finishWriting() (which also takes it) always finds this
    // drain queued ahead of its own.
    if (!drainQueued_) {
      drainQueued_ = true;
      queue_->async([this] { drain(); });
    }
  }
  if (!asynchronous()) flush();
}

void LogDestination::flush() {
  queue_->sync([this] { drain(); });
}

void LogDestination::finishWriting() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (finished_) return;
    finished_ = true;
  }
  roomForRecords_.notify_all();
  flush();
}

void LogDestination::drain() {
  // A write that flushes its own destination runs this again inline; the outer call is
  // still writing batch_, which takes everything pending once it returns.
  if (draining_) return;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    drainQueued_ = false;
    if (pending_.empty()) return;
    batch_.swap(pending_);
    pendingBytes_ = 0;
  }
  roomForRecords_.notify_all();
  draining_ = true;
  writeBatch(batch_);
  batch_.clear();
  draining_ = false;
}

std::string LogDestination::fileStyleLine(const LogRecord& record) {
  const std::string& format = texts_->logFileLineFormat;
  if (format.empty()) return {};
  const std::array<platform::FormatArg, 5> args{
      platform::FormatArg(levelMark(record.level)), platform::FormatArg(lineDate(record.time)),
      platform::FormatArg(record.function), platform::FormatArg(static_cast<std::uint64_t>(record.line)),
      platform::FormatArg(record.message)};
  return platform::formatString(format, args);
}

const std::string& LogDestination::lineDate(double time) {
  if (time != cachedDateTime_) {
    cachedDate_ = lineDateFormatter_->format(time);
    cachedDateTime_ = time;
  }
  return cachedDate_;
}

}  // namespace sdk
