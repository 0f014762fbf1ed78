#pragma once
// The console destination: one line per record on standard output, "mark date message"
// as the console line format says. The SDK's set-up shows levels 31 and above here.

#include <functional>
#include <string_view>

#include "sdk/log/log_destination.h"

namespace sdk {

class ConsoleLogDestination : public LogDestination {
 public:
  // Receives lines, each with its newline; may be handed several lines at once.
  using Output = std::function<void(std::string_view lines)>;

  // `output` empty: standard output.
  ConsoleLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts, Output output = {});
  ~ConsoleLogDestination() override;

  // The console line format filled with the level mark, the date and the message; it is
  // written followed by a newline (nothing is written for an empty line).
  std::string write(const LogRecord& record) override;

 protected:
  void writeBatch(std::vector<LogRecord>& records) override;

 private:
  std::string consoleLine(const LogRecord& record);
  void emit(std::string_view lines);

  Output output_;
  LineTemplate consoleLine_;
  std::string buffer_;  // queue thread only
};

}  // namespace sdk
