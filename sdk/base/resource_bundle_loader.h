#pragma once
// Finds the SDK's resource bundle and reads its three files (the string table, the UI
// texts and the dialling-code list), each stored as plain JSON or enciphered with the
// resource cipher. The files are read once per environment, on first use, and kept: the
// language is therefore chosen once and does not follow a change while the app runs.
//
// Class-level operations; each works on the given environment, by default the current
// one, and answers nothing (null, empty) without one. Nothing is reported: a missing
// bundle, a missing or unreadable file, or a file that is neither JSON nor enciphered
// JSON leaves that dictionary null, so every table entry read from it is empty.
// Safe from any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

class ResourceBundleLoader {
 public:
  // The string-table file's name inside the bundle (resources/CMakeLists.txt uses it).
  static constexpr const char* kStringTableFileName = "strings.json";

  ResourceBundleLoader() = delete;

  // <bundleName>.bundle in the app's main bundle, when it exists; bundleName comes from
  // the runtime state.
  static std::optional<std::filesystem::path> bundlePath(platform::Environment* env = platform::Environment::current());

  // The file's JSON object or list: the bytes as they are when they parse (strictly),
  // else the bytes deciphered when those parse; nullopt otherwise or when the file
  // cannot be read. Does not cache.
  static std::optional<platform::Json> loadResourceFile(const std::filesystem::path& path);
  // The same for a file's bytes already read.
  static std::optional<platform::Json> parseResourceData(std::string_view bytes);

  // The first code of the string table's supportedLanguages (split at ",") that occurs
  // inside the device's first preferred language, in list order (so "e,en" picks "e"
  // for de-DE); the list's first code when none does.
  static std::string languageCode(platform::Environment* env = platform::Environment::current());

  // The cached dictionaries, loaded on first use; null when missing or unusable.
  static const platform::Json& stringTableDictionary(platform::Environment* env = platform::Environment::current());
  // Already flattened to languageCode(): member -> text. Members whose value is not a
  // dictionary, and members without a text in that language, are left out.
  static const platform::Json& uiTextsDictionary(platform::Environment* env = platform::Environment::current());
  static const platform::Json& areaCodeList(platform::Environment* env = platform::Environment::current());

  // A new T (a string-table view) filled from the string-table dictionary; every entry
  // empty when there is none. Never null.
  template <class T>
  static std::shared_ptr<T> stringTableAs(platform::Environment* env = platform::Environment::current()) {
    return mapOrEmpty<T>(stringTableDictionary(env));
  }
  // A new T (a UI-texts view) filled from the flattened UI texts. Never null.
  template <class T>
  static std::shared_ptr<T> uiTextsAs(platform::Environment* env = platform::Environment::current()) {
    return mapOrEmpty<T>(uiTextsDictionary(env));
  }
  // One T per dictionary of the dialling-code list (empty without one).
  template <class T>
  static std::vector<std::shared_ptr<T>> areaCodesAs(platform::Environment* env = platform::Environment::current()) {
    return fromArray<T>(areaCodeList(env));
  }

  // Makes the models' key maps (dictionary entries of the string table) reach the
  // mapping of `env`, unless a key-map source is already in place. Every operation
  // above does it on first use, and so does the runtime state when it is created.
  static void attach(platform::Environment& env);
  // The string-table dictionary entry `name` of `env`'s bundle (a model's key map), or
  // nullopt when there is none. Loads the string table on first use.
  static std::optional<platform::Json> keyMapEntry(platform::Environment& env, std::string_view name);

 private:
  template <class T>
  static std::shared_ptr<T> mapOrEmpty(const platform::Json& dictionary) {
    if (auto mapped = fromDictionary<T>(dictionary)) return mapped;
    return std::make_shared<T>();
  }
};

}  // namespace sdk
