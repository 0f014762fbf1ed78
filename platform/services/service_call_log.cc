/*
 * Keeps recent service calls in a bounded queue and can mirror them to a file. record() builds the
 * line, runs the filter over it, then writes and stores that same filtered object. configure()
 * decides whether write() is used and restarts its byte and drop counts.
 */
#include "platform/services/service_call_log.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/foundation/environment.h"

namespace platform {

std::unique_ptr<ServiceCallLog> ServiceCallLog::create(Environment& env) {
  auto log = std::make_unique<ServiceCallLog>(env.containerDir());
  if (const char* file = std::getenv("GS_SERVICE_CALL_LOG"); file && *file) {
    std::size_t maxBytes = kDefaultMaxBytes;
    if (const char* cap = std::getenv("GS_SERVICE_CALL_LOG_MAX_BYTES"); cap && *cap) {
      char* end = nullptr;
      unsigned long long value = std::strtoull(cap, &end, 10);
      // The whole text must be a number above zero: "4096" sets the cap to 4096, while "64k" stops
      // at the k and, like "0", leaves the default.
      if (end && *end == '\0' && value > 0) maxBytes = static_cast<std::size_t>(value);
    }
    log->configure(file, maxBytes);
  }
  return log;
}

ServiceCallLog::ServiceCallLog(std::filesystem::path containerDir) : container_(std::move(containerDir)) {}

bool ServiceCallLog::configure(const std::filesystem::path& relativeFile, std::size_t maxBytes) {
  // The old file is let go first, so a refused name or a failed open leaves file writing off.
  file_.reset();
  written_ = 0;
  dropped_ = 0;
  maxBytes_ = maxBytes;
  if (relativeFile.empty()) return true;
  if (relativeFile.is_absolute()) return false;
  for (const auto& part : relativeFile)
    if (part == "..") return false;
  std::filesystem::path path = container_ / relativeFile;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Truncating keeps the file's size in step with written_, which was just set to zero.
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  file_ = path;
  return true;
}

void ServiceCallLog::record(std::string_view service, std::string_view call, Json args) {
  Json line = Json::object();
  line["service"] = std::string(service);
  line["call"] = std::string(call);
  line["args"] = std::move(args);
  if (filter_) filter_(line);
  if (calls_.size() >= kMemoryLines) calls_.pop_front();
  if (file_) write(line);
  calls_.push_back(std::move(line));
}

void ServiceCallLog::write(const Json& line) {
  std::string text;
  try {
    text = line.dump();
  } catch (const std::exception&) {
    ++dropped_;  // a text that is not UTF-8
    return;
  }
  text += '\n';
  // The newline counts too. With a cap of 100 and 90 bytes written, a line of 10 fits and one of
  // 11 is dropped, though a shorter one may still fit later.
  if (written_ + text.size() > maxBytes_) {
    ++dropped_;
    return;
  }
  std::ofstream out(*file_, std::ios::app | std::ios::binary);
  out << text;
  if (out) written_ += text.size();
}

std::vector<Json> ServiceCallLog::callsOf(std::string_view service) const {
  std::vector<Json> out;
  for (const Json& c : calls_)
    if (c.value("service", std::string()) == service) out.push_back(c);
  return out;
}

// A file that cannot be opened gives an empty list, and valid JSON that is not an object, such as
// [1], is skipped too.
std::vector<Json> readServiceCallFile(const std::filesystem::path& file) {
  std::vector<Json> lines;
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text)) {
    if (std::optional<Json> value = parseJson(text); value && value->is_object()) lines.push_back(*value);
  }
  return lines;
}

}  // namespace platform
