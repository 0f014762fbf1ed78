/*
 * Formats log records into console lines and passes them to the given output or, without one, to
 * standard output. A single record goes through write(), a batch through writeBatch(), which joins
 * its lines into one emit().
 */
#include "sdk/log/console_log_destination.h"

#include <array>
#include <cerrno>
#include <unistd.h>

#include "platform/foundation/string_format.h"

namespace sdk {

// The parameter has been moved into the base, so the format is read through this->texts(). The
// three text fields match the order of the values in consoleLine().
ConsoleLogDestination::ConsoleLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts,
                                             Output output)
    : LogDestination(env, std::move(texts)),
      output_(std::move(output)),
      consoleLine_(this->texts().logConsoleLineFormat,
                   {LineTemplate::Field::text, LineTemplate::Field::text, LineTemplate::Field::text}) {}

// Called here because output_, consoleLine_ and buffer_ are gone by the time the base destructor
// runs.
ConsoleLogDestination::~ConsoleLogDestination() { finishWriting(); }

std::string ConsoleLogDestination::consoleLine(const LogRecord& record) {
  std::string line;
  const std::array<LineTemplate::Value, 3> values{LineTemplate::Value{levelMark(record.level)},
                                                  LineTemplate::Value{lineDate(record.time)},
                                                  LineTemplate::Value{record.message.view()}};
  consoleLine_.fill(values, line);
  return line;
}

std::string ConsoleLogDestination::write(const LogRecord& record) {
  std::string line = consoleLine(record);
  if (!line.empty()) {
    std::string text = line;
    text += '\n';
    emit(text);
  }
  return line;
}

void ConsoleLogDestination::writeBatch(std::vector<LogRecord>& records) {
  buffer_.clear();
  for (const LogRecord& record : records) {
    std::string line = consoleLine(record);
    if (line.empty()) continue;
    buffer_ += line;
    buffer_ += '\n';
  }
  if (!buffer_.empty()) emit(buffer_);
  // clear() may keep the memory, so a buffer grown past 1 MiB by a large batch is released by the
  // swap.
  if (buffer_.capacity() > (1u << 20)) std::string().swap(buffer_);
}

void ConsoleLogDestination::emit(std::string_view lines) {
  if (output_) {
    output_(lines);
    return;
  }
  // A console that cannot be written loses the lines; the caller never hears of it.
  while (!lines.empty()) {
    // A write may take only part: of 100 bytes with 60 taken, the loop goes on with the last 40.
    ssize_t n = ::write(STDOUT_FILENO, lines.data(), lines.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    lines.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace sdk
