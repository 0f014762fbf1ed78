#pragma once
// The SDK's logger: hands each record to a set of destinations (the console and the day
// files after configureLogging), which filter by level and write on their own queues.
//
// One logger per environment (env.shared<Logger>()); the class-level operations work on
// the current environment's logger and do nothing without an environment. `log` may be
// called from any thread while the main thread replaces or empties the destination set:
// the set is published as an immutable snapshot that every call takes whole, so a
// record goes either to the old set or to the new one, and a destination lives as long as
// a call still uses it.
//
// Formats are string-table texts. SDK_LOG(level, context, entry, args...) logs with the
// format of the string-table entry `entry` and captures the source file, function and
// line; an absent or empty format writes nothing.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string_format.h"
#include "sdk/base/string_table.h"  // the entries SDK_LOG names
#include "sdk/log/log_level.h"
#include "sdk/log/log_texts.h"
#include "sdk/log/snapshot_cell.h"

namespace platform {
class Environment;
}

namespace sdk {

class CoreHooks;
class ConsoleLogDestination;
class FileLogDestination;
class LogDestination;

class Logger {
 public:
  using DestinationList = std::vector<std::shared_ptr<LogDestination>>;

  static std::unique_ptr<Logger> create(platform::Environment& env);
  explicit Logger(platform::Environment& env);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The current environment's logger (created on first use), or null without one.
  static Logger* current();

  // ---- class-level operations (on the current environment's logger) ----

  // Formats the message on the calling thread and hands the record to every destination
  // whose level filter passes. `file` and `function` must have static storage (string
  // literals, __FILE__, __PRETTY_FUNCTION__); the function is logged by its own name
  // (see functionBaseName) with "()" appended. An empty format writes nothing. Any thread.
  template <class... Args>
  static void log(LogLevel level, const char* file, const char* function, unsigned long line,
                  const void* context, std::string_view format, Args&&... args) {
    Logger* logger = current();
    if (!logger || format.empty()) return;
    if constexpr (sizeof...(Args) == 0) {
      logger->submit(level, file, function, line, context, format, {});
    } else {
      const platform::FormatArg list[] = {formatArg(std::forward<Args>(args))...};
      logger->submit(level, file, function, line, context, format, std::span<const platform::FormatArg>(list));
    }
  }

  // log() with the format of a string-table entry: `entry` reads it from the string table
  // (`[](const StringTable& t) -> const std::string& { return t.view<V>().name(); }`, what
  // SDK_LOG passes, V being the view that declares the entry: the caller includes that
  // view's header).
  template <class Entry, class... Args>
  static void logEntry(LogLevel level, const char* file, const char* function, unsigned long line,
                       const void* context, Entry&& entry, Args&&... args) {
    Logger* logger = current();
    if (!logger || !logger->acceptsAny(level)) return;
    std::shared_ptr<const StringTable> table = logger->stringTable();
    if (!table) return;
    const std::string& format = entry(*table);
    log(level, file, function, line, context, format, std::forward<Args>(args)...);
  }

  // Adds the destination unless it is in the set already; true when it was added.
  static bool addDestination(std::shared_ptr<LogDestination> destination);
  // True when the destination was in the set.
  static bool removeDestination(const std::shared_ptr<LogDestination>& destination);
  // Empties the set: later records go nowhere.
  static void removeAllDestinations();
  static std::size_t destinationCount();
  // "" on the main thread; elsewhere the label of the serial queue the thread runs, or
  // the thread's own name.
  static std::string threadName();
  // Waits until every destination of the set has written what it was handed. The logger
  // does it itself when the application object announces that the process ends
  // (will-terminate), so the SDK's own exits lose no line; tests call it too.
  static void flushAll();
  // The SDK's set-up: empties the set, adds a console destination showing levels 31 and
  // above and a file destination taking every level with scrambled lines kept seven days,
  // then removes day files older than that.
  static void configureLogging();

  // A C text becomes a text view here (null: an absent object), which is what the
  // formatter makes of it too; GCC's sanitizer builds otherwise warn inside the variant.
  template <class T>
  static platform::FormatArg formatArg(T&& value) {
    if constexpr (std::is_convertible_v<T, const char*> && !std::is_same_v<std::decay_t<T>, std::nullptr_t>) {
      const char* text = value;
      return text ? platform::FormatArg(std::string_view(text)) : platform::FormatArg();
    } else {
      return platform::FormatArg(std::forward<T>(value));
    }
  }

  // ---- instance operations behind them ----

  void submit(LogLevel level, const char* file, const char* function, unsigned long line, const void* context,
              std::string_view format, std::span<const platform::FormatArg> args);
  bool add(std::shared_ptr<LogDestination> destination);
  bool remove(const std::shared_ptr<LogDestination>& destination);
  void removeAll();
  std::size_t count() const;
  void flush();
  void configure();
  // The current set (an immutable snapshot). Any thread.
  std::shared_ptr<const DestinationList> destinations() const { return destinations_.load(); }
  // True when some destination of the set takes records of this level.
  bool acceptsAny(LogLevel level) const;

  // The destinations of the last configure() (null before it).
  std::shared_ptr<ConsoleLogDestination> consoleDestination() const;
  std::shared_ptr<FileLogDestination> fileDestination() const;

  // The string table the formats and texts come from: the resource bundle's, read when
  // the logger is created and again by configure(). useStringTable replaces it (tests,
  // tools); destinations made afterwards use its texts.
  void useStringTable(const platform::Json& dictionary);
  std::shared_ptr<const LogTexts> texts() const { return texts_.load(); }
  std::shared_ptr<const StringTable> stringTable() const { return table_.load(); }
  // The text of a string-table entry by name ("" when there is none).
  std::string formatNamed(std::string_view entryName) const;

  platform::Environment& environment() const { return env_; }

 private:
  using FormatIndex = std::unordered_map<std::string, std::string>;

  void publish(std::shared_ptr<const DestinationList> list);
  void loadBundleStrings();

  platform::Environment& env_;
  CoreHooks* hooks_ = nullptr;
  SnapshotCell<DestinationList> destinations_;
  SnapshotCell<LogTexts> texts_;
  SnapshotCell<StringTable> table_;
  SnapshotCell<FormatIndex> formats_;
  // Serialises changes of the set (readers never take it).
  mutable std::mutex changeMutex_;
  std::shared_ptr<ConsoleLogDestination> console_;
  std::shared_ptr<FileLogDestination> file_;
  platform::ScopedObserver terminationObserver_;
};

// The function name as a log line shows it: functionBaseName, then "()". A null name
// gives "()".
std::string strippedFunctionName(const char* function);
// The function's own name in `function` (a view into it): the part before its first "(",
// without a return type, scopes or template arguments in front ("void
// sdk::A<T>::f(int)::<lambda()>" gives "f"; "operator()" stays whole).
std::string_view functionBaseName(const char* function);

}  // namespace sdk

#define SDK_LOG(level, context, entry, ...)                                                          \
  ::sdk::Logger::logEntry((level), __FILE__, __PRETTY_FUNCTION__, __LINE__, (context),              \
                          [](const ::sdk::StringTable& table_) -> const std::string& {              \
                            return table_.view<::sdk::entry_view::entry>().entry();                 \
                          } __VA_OPT__(, ) __VA_ARGS__)
