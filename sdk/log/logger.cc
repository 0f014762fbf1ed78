#include "sdk/log/logger.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/serial_queue.h"
#include "platform/foundation/string_format_append.h"
#include "platform/uikit/application.h"
#include "sdk/base/core_hooks.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/string_table.h"
#include "sdk/log/console_log_destination.h"
#include "sdk/log/file_log_destination.h"

namespace sdk {
namespace {

// The logger of the most recently used environment, so that a log call does not take
// the environment's singleton lock every time. Cleared when that logger goes.
std::atomic<Logger*> g_lastLogger{nullptr};

std::shared_ptr<const Logger::DestinationList> emptyList() {
  static const auto empty = std::make_shared<const Logger::DestinationList>();
  return empty;
}

}  // namespace

std::string_view functionBaseName(const char* function) {
  std::string_view name = function ? std::string_view(function) : std::string_view();
  // A compiler's full name (__PRETTY_FUNCTION__: return type, scopes, template
  // arguments) keeps only the function's own name. Inside a lambda the first "(" that
  // opens a parameter list closes the enclosing function's name, so a callback's line
  // names that function; clang's "(anonymous namespace)" scopes are not such a "(".
  constexpr std::string_view kAnonymous = "(anonymous ";
  std::size_t paren = name.find('(');
  while (paren != std::string_view::npos && name.substr(paren).starts_with(kAnonymous)) {
    std::size_t close = name.find(')', paren);
    paren = close == std::string_view::npos ? close : name.find('(', close);
  }
  if (paren != std::string_view::npos) name = name.substr(0, paren);
  if (std::size_t op = name.rfind("operator"); op != std::string_view::npos &&
                                                (op == 0 || name[op - 1] == ':' || name[op - 1] == ' '))
    return name.substr(op);
  int depth = 0;
  for (std::size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '>') ++depth;
    else if (c == '<') --depth;
    else if (depth == 0 && (c == ':' || c == ' ')) return name.substr(i);
  }
  return name;
}

std::string strippedFunctionName(const char* function) {
  std::string_view name = functionBaseName(function);
  std::string out;
  out.reserve(name.size() + 2);
  out += name;
  out += "()";
  return out;
}

std::shared_ptr<const LogTexts> currentLogTexts() {
  Logger* logger = Logger::current();
  return logger ? logger->texts() : emptyLogTexts();
}

std::unique_ptr<Logger> Logger::create(platform::Environment& env) { return std::make_unique<Logger>(env); }

Logger::Logger(platform::Environment& env) : env_(env) {
  destinations_.store(emptyList());
  texts_.store(emptyLogTexts());
  table_.store(std::make_shared<const StringTable>());
  formats_.store(std::make_shared<const FormatIndex>());
  loadBundleStrings();
  // The day files are written through the environment's file system: made before the
  // logger, it is destroyed after the destinations have written what they still hold.
  env.shared<platform::FileSystem>();
  // The core utilities log through this hook (mapping, dynamic invocation): their
  // records take the same road as everyone else's.
  hooks_ = &env.shared<CoreHooks>();
  hooks_->setLogSink([this](unsigned level, const char* file, const char* function, int line,
                            std::string_view formatEntryName, std::vector<platform::Json> args) {
    std::string format = formatNamed(formatEntryName);
    if (format.empty()) return;
    std::vector<platform::FormatArg> list;
    list.reserve(args.size());
    for (const platform::Json& arg : args) list.emplace_back(arg);
    submit(logLevelFromUnsigned(level), file, function, line > 0 ? static_cast<unsigned long>(line) : 0, nullptr,
           format, list);
  });
  // Ending the process goes through the application object, which announces it first:
  // whatever the destinations still hold is written before the process goes.
  terminationObserver_ = platform::ScopedObserver(env.notificationCenter(),
                                                  platform::Application::willTerminateNotification, nullptr,
                                                  [this](const platform::Notification&) { flush(); });
}

Logger::~Logger() {
  terminationObserver_.reset();
  if (hooks_) hooks_->setLogSink(nullptr);
  Logger* self = this;
  g_lastLogger.compare_exchange_strong(self, nullptr);
  // Destinations still held elsewhere keep writing; the rest write what they have now.
  publish(emptyList());
  std::lock_guard<std::mutex> lock(changeMutex_);
  console_.reset();
  file_.reset();
}

Logger* Logger::current() {
  platform::Environment* env = platform::Environment::current();
  if (!env) return nullptr;
  Logger* last = g_lastLogger.load(std::memory_order_acquire);
  if (last && &last->env_ == env) return last;
  Logger* logger = &env->shared<Logger>();
  g_lastLogger.store(logger, std::memory_order_release);
  return logger;
}

// ---- strings ----

void Logger::loadBundleStrings() {
  const platform::Json& dictionary = ResourceBundleLoader::stringTableDictionary(&env_);
  if (dictionary.is_object()) useStringTable(dictionary);
}

void Logger::useStringTable(const platform::Json& dictionary) {
  auto texts = std::make_shared<const LogTexts>(LogTexts::fromDictionary(dictionary));
  std::shared_ptr<StringTable> table = fromDictionary<StringTable>(dictionary);
  if (!table) table = std::make_shared<StringTable>();
  auto formats = std::make_shared<FormatIndex>();
  if (dictionary.is_object()) {
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
      if (it->is_string()) formats->emplace(it.key(), it->get<std::string>());
  }
  texts_.store(std::move(texts));
  table_.store(std::move(table));
  formats_.store(std::move(formats));
}

std::string Logger::formatNamed(std::string_view entryName) const {
  std::shared_ptr<const FormatIndex> formats = formats_.load();
  auto it = formats->find(std::string(entryName));
  return it == formats->end() ? std::string() : it->second;
}

// ---- the destination set ----

void Logger::publish(std::shared_ptr<const DestinationList> list) {
  // The old snapshot is released outside any lock: when it was the last reference to a
  // removed destination, that destination writes its pending lines now.
  std::shared_ptr<const DestinationList> old = destinations_.exchange(std::move(list));
  (void)old;
}

bool Logger::add(std::shared_ptr<LogDestination> destination) {
  if (!destination) return false;
  std::shared_ptr<const DestinationList> old;
  {
    std::lock_guard<std::mutex> lock(changeMutex_);
    old = destinations_.load();
    if (std::find(old->begin(), old->end(), destination) != old->end()) return false;
    auto list = std::make_shared<DestinationList>(*old);
    list->push_back(std::move(destination));
    destinations_.store(std::move(list));
  }
  return true;
}

bool Logger::remove(const std::shared_ptr<LogDestination>& destination) {
  std::shared_ptr<const DestinationList> old;
  {
    std::lock_guard<std::mutex> lock(changeMutex_);
    old = destinations_.load();
    auto it = std::find(old->begin(), old->end(), destination);
    if (it == old->end()) return false;
    auto list = std::make_shared<DestinationList>(*old);
    list->erase(list->begin() + (it - old->begin()));
    destinations_.store(std::move(list));
  }
  return true;
}

void Logger::removeAll() {
  std::shared_ptr<const DestinationList> old;
  {
    std::lock_guard<std::mutex> lock(changeMutex_);
    old = destinations_.exchange(emptyList());
  }
}

std::size_t Logger::count() const { return destinations_.load()->size(); }

bool Logger::acceptsAny(LogLevel level) const {
  std::shared_ptr<const DestinationList> list = destinations_.load();
  return std::any_of(list->begin(), list->end(), [&](const auto& d) { return d->accepts(level); });
}

void Logger::flush() {
  std::shared_ptr<const DestinationList> list = destinations_.load();
  for (const auto& destination : *list) destination->flush();
}

std::shared_ptr<ConsoleLogDestination> Logger::consoleDestination() const {
  std::lock_guard<std::mutex> lock(changeMutex_);
  return console_;
}

std::shared_ptr<FileLogDestination> Logger::fileDestination() const {
  std::lock_guard<std::mutex> lock(changeMutex_);
  return file_;
}

void Logger::configure() {
  loadBundleStrings();
  std::shared_ptr<const LogTexts> texts = texts_.load();
  removeAll();
  auto console = std::make_shared<ConsoleLogDestination>(env_, texts);
  console->setMinLevel(kLogLevelCore);
  add(console);
  auto file = std::make_shared<FileLogDestination>(env_, texts);
  file->setMinLevel(0);
  file->setMaxAgeDays(FileLogDestination::kDefaultMaxAgeDays);
  file->setEncodeLines(true);
  add(file);
  {
    std::lock_guard<std::mutex> lock(changeMutex_);
    console_ = console;
    file_ = file;
  }
  file->removeOldFiles();
}

// ---- logging ----

void Logger::submit(LogLevel level, const char* file, const char* function, unsigned long line,
                    const void* context, std::string_view format, std::span<const platform::FormatArg> args) {
  if (format.empty()) return;
  std::shared_ptr<const DestinationList> list = destinations_.load();
  const LogDestination* last = nullptr;
  for (const auto& destination : *list)
    if (destination->accepts(level)) last = destination.get();
  if (!last) return;

  LogRecord record;
  record.level = level;
  record.time = env_.clock().wallTime();
  {
    // Formatted into a buffer the thread keeps, so a line costs no allocation of its own;
    // a description that logs while it is being formatted gets a buffer of its own.
    static thread_local std::string kept;
    static thread_local bool keptInUse = false;
    std::string own;
    const bool useKept = !keptInUse;
    std::string& buffer = useKept ? kept : own;
    keptInUse = true;
    buffer.clear();
    platform::appendFormatted(buffer, format, args);
    record.message.assign(buffer);
    if (useKept) {
      if (kept.capacity() > 4096) std::string().swap(kept);  // keeps no huge line's memory
      keptInUse = false;
    }
  }
  if (!platform::isMainThread()) record.thread.assign(threadName());
  record.file = file ? file : "";
  {
    // A call site logs again and again with the same static name: its base name is kept
    // per thread for the last one seen.
    static thread_local const char* lastFunction = nullptr;
    static thread_local std::string_view lastBaseName;
    if (function != lastFunction || !function) {
      lastBaseName = functionBaseName(function);
      lastFunction = function;
    }
    record.function = lastBaseName;
  }
  record.line = line;
  record.context = context;
  for (const auto& destination : *list) {
    if (destination.get() == last) {
      destination->submit(std::move(record));
      break;
    }
    if (destination->accepts(level)) destination->submit(LogRecord(record));
  }
}

// ---- class-level operations ----

bool Logger::addDestination(std::shared_ptr<LogDestination> destination) {
  Logger* logger = current();
  return logger && logger->add(std::move(destination));
}

bool Logger::removeDestination(const std::shared_ptr<LogDestination>& destination) {
  Logger* logger = current();
  return logger && logger->remove(destination);
}

void Logger::removeAllDestinations() {
  if (Logger* logger = current()) logger->removeAll();
}

std::size_t Logger::destinationCount() {
  Logger* logger = current();
  return logger ? logger->count() : 0;
}

std::string Logger::threadName() {
  if (platform::isMainThread()) return {};
  if (std::optional<std::string> label = platform::currentQueueLabel()) return std::move(*label);
  return platform::currentThreadName();
}

void Logger::flushAll() {
  if (Logger* logger = current()) logger->flush();
}

void Logger::configureLogging() {
  if (Logger* logger = current()) logger->configure();
}

}  // namespace sdk
