#pragma once
// What the outside-service stand-ins were asked to do: every call of every client, as one
// JSON object {"service", "call", "args"}. The most recent kMemoryLines calls stay in
// memory; when a file is set (the GS_SERVICE_CALL_LOG setting, a path inside the app
// container, or configure()), each call is also appended to it as one line, until the
// file would pass its size cap, after which further lines are counted and dropped.
// A filter (the SDK's credential list) is applied to every call before it is kept or
// written, so no secret reaches the file. One per environment
// (env.shared<ServiceCallLog>()). Main thread.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {

class Environment;

class ServiceCallLog {
 public:
  static constexpr std::size_t kMemoryLines = 256;
  static constexpr std::size_t kDefaultMaxBytes = 1 << 20;
  // Removes what must not be kept from a call, in place.
  using Filter = std::function<void(Json& call)>;

  // Reads GS_SERVICE_CALL_LOG (a file name relative to the container) and
  // GS_SERVICE_CALL_LOG_MAX_BYTES from the process environment.
  static std::unique_ptr<ServiceCallLog> create(Environment& env);
  explicit ServiceCallLog(std::filesystem::path containerDir);

  // Writes the calls to `relativeFile` inside the container from now on (empty: no
  // file). False, and no file, when the name leaves the container (absolute or "..").
  bool configure(const std::filesystem::path& relativeFile, std::size_t maxBytes = kDefaultMaxBytes);
  void setFilter(Filter filter) { filter_ = std::move(filter); }

  void record(std::string_view service, std::string_view call, Json args = Json::object());

  // The kept calls, oldest first.
  const std::deque<Json>& calls() const { return calls_; }
  // The kept calls of one service.
  std::vector<Json> callsOf(std::string_view service) const;
  void clear() { calls_.clear(); }
  // The file written to, when there is one.
  const std::optional<std::filesystem::path>& file() const { return file_; }
  std::size_t droppedLines() const { return dropped_; }

 private:
  void write(const Json& line);

  std::filesystem::path container_;
  std::optional<std::filesystem::path> file_;
  std::size_t maxBytes_ = kDefaultMaxBytes;
  std::size_t written_ = 0;
  std::size_t dropped_ = 0;
  Filter filter_;
  std::deque<Json> calls_;
};

// Reads a call file: one object per line; lines that are not JSON are skipped.
std::vector<Json> readServiceCallFile(const std::filesystem::path& file);

}  // namespace platform
