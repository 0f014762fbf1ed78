/*
 * Turns JSON descriptions into faults and hands them out per path, first in, first out. fromJson
 * checks the whole description before a Fault comes back, and toJson writes one in the same form
 * using the same name table. The injector keeps a queue for each path: add() appends, take() works
 * on the front entry and counts it down, and pending() lists what is left without using anything
 * up.
 */
#include "server/emulator/fault_injector.h"

#include <array>
#include <utility>

namespace server {
namespace {

// The one table for both directions of the name mapping and for the list in error texts. A new
// Kind needs a row here and a larger array size; without the row it cannot be parsed and is
// written as "?".
constexpr std::array<std::pair<Fault::Kind, const char*>, 12> kKinds{{
    {Fault::Kind::httpStatus, "http_status"},
    {Fault::Kind::emptyBody, "empty_body"},
    {Fault::Kind::nonJson, "non_json"},
    {Fault::Kind::jsonArray, "json_array"},
    {Fault::Kind::corruptGzip, "corrupt_gzip"},
    {Fault::Kind::errorStatus, "error_status"},
    {Fault::Kind::reloginStatus, "relogin_status"},
    {Fault::Kind::redirectStatus, "redirect_status"},
    {Fault::Kind::tip, "tip"},
    {Fault::Kind::delay, "delay"},
    {Fault::Kind::dropConnection, "drop_connection"},
    {Fault::Kind::runThenDrop, "run_then_drop"},
}};

const char* nameOf(Fault::Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "?";
}

std::string kindList() {
  std::string out;
  for (const auto& [k, name] : kKinds) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

}  // namespace

// The first bad member ends parsing with nullopt and a reason, so no half-filled fault gets out.
// Members are checked by type and range but not against the kind: a "url" on an "empty_body" fault
// is accepted. Members left out keep the defaults of Fault.
std::optional<Fault> Fault::fromJson(const platform::Json& value, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<Fault> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (!value.is_object()) return fail("a fault must be a JSON dictionary with a \"kind\"");
  auto kindIt = value.find("kind");
  if (kindIt == value.end() || !kindIt->is_string()) return fail("a fault needs a \"kind\" text (" + kindList() + ")");
  Fault fault;
  bool known = false;
  for (const auto& [k, name] : kKinds)
    if (*kindIt == name) {
      fault.kind = k;
      known = true;
    }
  if (!known) return fail("unknown fault kind \"" + kindIt->get<std::string>() + "\" (" + kindList() + ")");

  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const platform::Json& v = it.value();
    if (key == "kind") continue;
    if (key == "status") {
      if (!v.is_number_integer() || v.get<int>() < 100 || v.get<int>() > 599)
        return fail("status: must be an HTTP status code (100-599)");
      fault.httpStatus = v.get<int>();
    } else if (key == "delayMs") {
      if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 600000)
        return fail("delayMs: must be a whole number of milliseconds (0-600000)");
      fault.delayMs = v.get<int>();
    } else if (key == "body" || key == "message" || key == "url") {
      if (!v.is_string()) return fail(key + ": must be a text");
      if (key == "body") fault.body = v.get<std::string>();
      if (key == "message") fault.message = v.get<std::string>();
      if (key == "url") fault.url = v.get<std::string>();
    } else {
      // Unknown members are refused, so a misspelt name such as "delayMS" is reported instead of
      // ignored.
      return fail("unknown fault member \"" + key + "\" (status, body, message, url, delayMs)");
    }
  }
  return fault;
}

platform::Json Fault::toJson() const {
  platform::Json out{{"kind", nameOf(kind)}};
  // The status is written only for the kind that uses it; empty texts and a zero delay are left
  // out too.
  if (kind == Kind::httpStatus) out["status"] = httpStatus;
  if (body) out["body"] = *body;
  if (!message.empty()) out["message"] = message;
  if (!url.empty()) out["url"] = url;
  if (delayMs) out["delayMs"] = delayMs;
  return out;
}

void FaultInjector::add(const std::string& path, Fault fault, int count) {
  // Every count below 1 is stored as 0, the mark for an entry that lasts until cleared.
  queues_[path].push_back(Entry{std::move(fault), count < 1 ? 0 : count});
}

std::optional<Fault> FaultInjector::take(const std::string& path) {
  auto it = queues_.find(path);
  if (it == queues_.end() || it->second.empty()) return std::nullopt;
  Entry& entry = it->second.front();
  // Copied before the entry may be popped, which would leave the reference dangling.
  Fault fault = entry.fault;
  // With a count of 2, the first take leaves 1 and the second reaches 0 and removes the entry. An
  // entry stored with 0 is never counted down, so it stays in front and holds back later faults of
  // that path until clear().
  if (entry.remaining > 0 && --entry.remaining == 0) it->second.pop_front();
  // Drops the path with its last entry, so used-up paths do not pile up in the map.
  if (it->second.empty()) queues_.erase(it);
  return fault;
}

void FaultInjector::clear() { queues_.clear(); }

platform::Json FaultInjector::pending() const {
  platform::Json out = platform::Json::array();
  for (const auto& [path, queue] : queues_)
    for (const Entry& entry : queue)
      out.push_back({{"path", path},
                     {"fault", entry.fault.toJson()},
                     {"remaining", entry.remaining > 0 ? platform::Json(entry.remaining) : platform::Json()}});
  return out;
}

}  // namespace server
