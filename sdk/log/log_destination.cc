#include "sdk/log/log_destination.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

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
// A drain waits up to this long (real time) for a burst to collect, unless this many
// records are already waiting or someone flushes: a burst is written in few large writes
// and nobody's line waits longer than a couple of milliseconds.
constexpr auto kBatchDelay = std::chrono::milliseconds(2);
constexpr std::size_t kBatchRecords = 1024;

std::size_t recordBytes(const LogRecord& record) {
  std::size_t bytes = sizeof(LogRecord);
  if (record.message.size() > 200) bytes += record.message.size();
  if (record.thread.size() > 48) bytes += record.thread.size();
  return bytes;
}

// The finest unit, in microseconds, that a date pattern shows: fractions of a second
// ("SSS": 1000), milliseconds in the day ("A": 1000), else whole seconds. Two dates in
// the same unit format alike.
std::int64_t finestUnitMicros(std::string_view pattern) {
  std::int64_t unit = 1'000'000;
  bool quoted = false;
  std::size_t run = 0;
  char previous = 0;
  for (char c : pattern) {
    if (c == '\'') quoted = !quoted;
    run = (!quoted && c == previous) ? run + 1 : 1;
    previous = quoted ? 0 : c;
    if (quoted) continue;
    if (c == 'S') {
      std::int64_t u = 1'000'000;
      for (std::size_t i = 0; i < run && u > 1; ++i) u /= 10;
      unit = std::min(unit, u);
    } else if (c == 'A') {
      unit = std::min<std::int64_t>(unit, 1000);
    }
  }
  return unit;
}

std::int64_t floorDivide(std::int64_t a, std::int64_t d) { return a / d - ((a % d != 0) && ((a < 0) != (d < 0))); }

}  // namespace

LogDestination::LogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts)
    : env_(env),
      texts_(texts ? std::move(texts) : emptyLogTexts()),
      lineDateFormatter_(std::make_unique<platform::DateFormatter>(texts_->logLineDateFormat)),
      fileLine_(texts_->logFileLineFormat,
                {LineTemplate::Field::text, LineTemplate::Field::text, LineTemplate::Field::text,
                 LineTemplate::Field::number, LineTemplate::Field::text}),
      queueLabel_(platform::format(texts_->logQueueLabelFormat, platform::makeUuidString())),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel_)) {
  dateUnitMicros_ = finestUnitMicros(texts_->logLineDateFormat);
}

LogDestination::~LogDestination() {
  finishWriting();
  queue_.reset();
}

std::string LogDestination::write(const LogRecord& record) { return fileStyleLine(record); }

void LogDestination::writeBatch(std::vector<LogRecord>& records) {
  for (const LogRecord& record : records) write(record);
}

void LogDestination::submit(LogRecord&& record) {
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
    } else if (pending_.size() == kBatchRecords) {
      batchReady_.notify_one();
    }
  }
  if (!asynchronous()) flush();
}

void LogDestination::flush() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    ++flushRequests_;
  }
  batchReady_.notify_all();
  queue_->sync([this] { drain(); });
  std::lock_guard<std::mutex> lock(pendingMutex_);
  --flushRequests_;
}

void LogDestination::finishWriting() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (finished_) return;
    finished_ = true;
  }
  roomForRecords_.notify_all();
  batchReady_.notify_all();
  flush();
}

void LogDestination::drain() {
  // A write that flushes its own destination runs this again inline; the outer call is
  // still writing batch_, which takes everything pending once it returns.
  if (draining_) return;
  {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    if (!pending_.empty()) {
      batchReady_.wait_for(lock, kBatchDelay, [&] {
        return pending_.size() >= kBatchRecords || flushRequests_ > 0 || finished_ ||
               pendingBytes_ >= kMaxPendingBytes;
      });
    }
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
  std::string line;
  appendFileStyleLine(record, line);
  return line;
}

void LogDestination::appendFileStyleLine(const LogRecord& record, std::string& out) {
  if (fileLine_.empty()) return;
  const std::array<LineTemplate::Value, 5> values{
      LineTemplate::Value{levelMark(record.level)}, LineTemplate::Value{lineDate(record.time)},
      LineTemplate::Value{lineFunction(record)}, LineTemplate::Value{{}, static_cast<std::uint64_t>(record.line)},
      LineTemplate::Value{record.message.view()}};
  fileLine_.fill(values, out);
}

const std::string& LogDestination::lineDate(double time) {
  // The formatter takes a date to the microsecond (rounded); dates that agree down to
  // the pattern's finest unit give the same text.
  if (!std::isfinite(time) || std::fabs(time) > 9e12) {
    dateCached_ = false;
    cachedDate_ = lineDateFormatter_->format(time);
    return cachedDate_;
  }
  double whole = std::floor(time);
  auto micros = static_cast<std::int64_t>(whole) * 1'000'000 + std::llround((time - whole) * 1e6);
  std::int64_t key = floorDivide(micros, dateUnitMicros_);
  if (!dateCached_ || key != cachedDateKey_) {
    cachedDate_ = lineDateFormatter_->format(time);
    cachedDateKey_ = key;
    dateCached_ = true;
  }
  return cachedDate_;
}

const std::string& LogDestination::lineFunction(const LogRecord& record) {
  functionBuffer_.assign(record.function);
  functionBuffer_ += "()";
  return functionBuffer_;
}

}  // namespace sdk
