#pragma once
// Faults the emulator puts into its next answers of a path, for testing how the SDK
// copes: HTTP statuses, empty, non-JSON, JSON-list and corrupt bodies, the refusal,
// relogin and redirect statuses, a tip on the normal answer, a delay, a dropped
// connection, and an answer dropped after the operation ran. Faults of one path are used in the order they were added. Not
// thread-safe: the emulator serialises all calls.

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace server {

struct Fault {
  enum class Kind {
    httpStatus,      // the status with `body` as plain text (default "Injected fault")
    emptyBody,       // 200 with no body
    nonJson,         // 200 with an encoded body that is not JSON
    jsonArray,       // 200 with an encoded JSON list
    corruptGzip,     // 200 with an encoded body cut and damaged after the header
    errorStatus,     // the refusal status with `message`
    reloginStatus,   // the log-in-again status
    redirectStatus,  // the redirect status to `url` (default: the same path again)
    tip,             // the normal answer with `message` as its tip
    delay,           // the normal answer, `delayMs` later
    dropConnection,  // the connection closes before the body is sent
    runThenDrop,     // the operation runs (and keeps what it did), then the connection
                     // closes before its answer is sent
  };

  Kind kind = Kind::httpStatus;
  int httpStatus = 500;
  std::optional<std::string> body;
  std::string message;
  std::string url;
  // A wait before the answer goes out (any kind).
  int delayMs = 0;

  // {"kind": "http_status", "status": 503, "body": "...", "message": "...", "url": "...",
  //  "delayMs": 200}; nullopt with a message for an unknown kind or a bad member.
  static std::optional<Fault> fromJson(const platform::Json& value, std::string* error);
  platform::Json toJson() const;
  // True for the kinds that replace the operation's answer (the operation does not run).
  bool replacesAnswer() const { return kind != Kind::tip && kind != Kind::delay && kind != Kind::runThenDrop; }
};

class FaultInjector {
 public:
  // Queues `fault` for the next `count` answers of `path` (count < 1: until cleared).
  void add(const std::string& path, Fault fault, int count = 1);
  // The fault for the next answer of `path`, used up (unless it lasts until cleared).
  std::optional<Fault> take(const std::string& path);
  void clear();
  // [{"path": ..., "fault": ..., "remaining": n or null}] in path order.
  platform::Json pending() const;

 private:
  struct Entry {
    Fault fault;
    int remaining;  // < 1: until cleared
  };
  std::map<std::string, std::deque<Entry>> queues_;
};

}  // namespace server
