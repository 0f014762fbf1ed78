#pragma once
// A log destination for tests: keeps the message of every record, synchronously.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/log/log_destination.h"
#include "sdk/log/logger.h"

namespace sdk::testing {

// Keeps the message of every record of any level.
class CapturingLogDestination final : public LogDestination {
 public:
  explicit CapturingLogDestination(platform::Environment& env) : LogDestination(env, currentLogTexts()) {
    setMinLevel(0);
    setAsynchronous(false);
  }
  ~CapturingLogDestination() override { finishWriting(); }

  std::string write(const LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(std::string_view(record.message));
    return messages_.back();
  }
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::string all() const {
    std::string out;
    for (const auto& m : messages()) out += m + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace sdk::testing
