#pragma once
// Seams through which the core utilities reach services built on top of them: the key
// maps of the models (string-table entries) and the logger. Both start unset, which
// means "no key maps, every field uses its own name" and "nothing is logged"; the string
// table and the logger fill them when they start.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {
class Environment;
}

namespace sdk {

class CoreHooks {
 public:
  // Answers the dictionary stored under a key-map entry name (property name -> key path),
  // or nullopt when there is none.
  using KeyMapSource = std::function<std::optional<platform::Json>(std::string_view keyMapEntryName)>;
  // Receives one log record: its level, where it was written, the string-table entry
  // naming its format, and the format's arguments.
  using LogSink = std::function<void(unsigned level, const char* file, const char* function, int line,
                                     std::string_view formatEntryName, std::vector<platform::Json> args)>;

  static std::unique_ptr<CoreHooks> create(platform::Environment&);

  // The hooks of the current environment, or null when there is no environment.
  static CoreHooks* current();

  // Setters and readers may be called from any thread; a hook is copied out under the
  // lock, so it runs without the lock held and may itself log or map models.
  void setKeyMapSource(KeyMapSource source);
  void setLogSink(LogSink sink);
  KeyMapSource keyMapSource() const;
  LogSink logSink() const;

  // The key map stored under `entryName` in the current environment: nullopt when the
  // name is empty, there is no environment or no source, or the source has no object
  // under that name.
  static std::optional<platform::Json> keyMap(std::string_view entryName);

  // Hands a record to the current environment's log sink; does nothing without one.
  static void log(unsigned level, const char* file, const char* function, int line,
                  std::string_view formatEntryName, std::vector<platform::Json> args);

 private:
  mutable std::mutex mutex_;
  KeyMapSource keyMapSource_;
  LogSink logSink_;
};

}  // namespace sdk
