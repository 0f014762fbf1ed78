#pragma once
// The app's user defaults: a persistent dictionary of small JSON values by key (the
// platform's standard user defaults), with typed reads and a volatile registration layer
// of fallback values.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"

namespace platform {

class Environment;

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The SQLite backend at <container>/Library/Preferences/defaults.sqlite, so that
  // env.shared<UserDefaults>() is the app's standard defaults.
  static std::unique_ptr<UserDefaults> create(Environment& env);

  // The value stored under `key`, else the registered default, else nullopt. Never null:
  // a stored null is the same as no value. Any thread.
  virtual std::optional<Json> object(std::string_view key) const = 0;

  // Stores `value` under `key`, replacing what was there; a null value removes the key.
  // Returns true once the value is stored (it then survives a killed process); false, with
  // the stored value and the cache unchanged, when it could not be stored (lastError says
  // why) or when the value holds a number that is not finite or binary data. Any thread.
  virtual bool set(std::string_view key, const Json& value) = 0;

  // Removes the stored value (a registered default shows through again). True when the
  // key holds no stored value afterwards; false when the removal could not be stored.
  virtual bool remove(std::string_view key) = 0;

  // Puts every member of `defaults` (an object) into the registration layer: values read
  // when nothing is stored under their key. Not persisted; later calls add to it and
  // replace equal keys. Anything but an object is ignored.
  virtual void registerDefaults(const Json& defaults) = 0;

  // Makes every stored value durable on stable storage and reloads the cache from the
  // file, picking up writes of other processes. True on success; false when the store is
  // unusable (lastError says why).
  virtual bool synchronize() = 0;

  // Why the most recent set, remove or synchronize failed; nullopt when it succeeded.
  virtual std::optional<Error> lastError() const = 0;

  // Typed reads, converting as the platform does:
  // string: a text as is, a number in its shortest decimal form, a boolean as "1"/"0".
  std::optional<std::string> string(std::string_view key) const;
  // integer: numbers (doubles truncated toward zero, clamped), booleans as 0/1, texts by
  // their leading decimal integer; 0 when absent or anything else.
  std::int64_t integer(std::string_view key) const;
  // doubleValue: numbers, booleans as 0/1, texts by their leading decimal number; 0.
  double doubleValue(std::string_view key) const;
  // boolValue: booleans, numbers != 0, texts starting with Y, y, T, t or a non-zero digit
  // (after white space, sign and leading zeros); false when absent.
  bool boolValue(std::string_view key) const;

  bool setString(std::string_view key, std::string_view value) { return set(key, Json(std::string(value))); }
  bool setInteger(std::string_view key, std::int64_t value) { return set(key, Json(value)); }
  bool setDouble(std::string_view key, double value) { return set(key, Json(value)); }
  bool setBool(std::string_view key, bool value) { return set(key, Json(value)); }
};

// The error domain of values refused by set() (the storage's own failures keep the
// domain of the storage, e.g. kSqliteErrorDomain).
inline constexpr const char* kUserDefaultsErrorDomain = "UserDefaults";
enum UserDefaultsErrorCode : std::int64_t { kUserDefaultsValueNotStorable = 1 };

// User defaults kept in the SQLite database `file` (created when missing, with its
// folder). Writes go through to the file at once, each in its own synced transaction, so
// once set() returned the value survives a killed process and a power loss, and a kill
// during set() leaves the old value. Reads come from a cache loaded when the store opens;
// synchronize() reloads it. When the file
// cannot be opened (for example it is not a database) the file is left untouched, reads
// see only registered defaults, writes fail, and every later write or synchronize()
// tries to open it again.
std::unique_ptr<UserDefaults> newSqliteUserDefaults(const std::filesystem::path& file);

}  // namespace platform
