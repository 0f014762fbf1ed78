/*
 * Loads the SDK's string table, UI texts and area codes from the resource bundle and keeps them
 * per environment. A file is read as plain JSON first and deciphered only if that fails. Each
 * dictionary is built on its first request and kept, even when the result is null, so a failed
 * load is not repeated. The string table supplies the file names of the other two and the list of
 * languages. Every dictionary request also attaches the key-map source, which looks its maps up in
 * the string table.
 */
#include "sdk/core/resource_bundle_loader.h"

#include <mutex>
#include <string_view>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "sdk/core/core_hooks.h"
#include "sdk/core/resource_cipher.h"
#include "sdk/core/sdk_runtime_state.h"
#include "sdk/core/string_table.h"

namespace sdk {
namespace {

using platform::Json;

// A single lasting null, so the methods that return a reference have something valid to refer to
// when there is no environment.
const Json& nullJson() {
  static const Json null;
  return null;
}

// The three dictionaries of one environment, each built once.
struct LoadedResources {
  explicit LoadedResources(platform::Environment& e) : env(e) {}
  platform::Environment& env;
  std::once_flag stringsOnce, uiTextsOnce, areaCodesOnce;
  Json strings, uiTexts, areaCodes;
};

// Owned by the environment; the key-map source holds only a weak reference, so a
// mapping that runs after the cache is gone finds no key maps instead of freed memory.
class ResourceBundleCache {
 public:
  static std::unique_ptr<ResourceBundleCache> create(platform::Environment& env) {
    auto cache = std::make_unique<ResourceBundleCache>();
    cache->loaded = std::make_shared<LoadedResources>(env);
    return cache;
  }
  std::shared_ptr<LoadedResources> loaded;
};

// A missing name, bundle or file, or unreadable content, all end as null JSON. The empty name is
// caught first because joining it to the directory would give the directory itself.
Json loadFromBundle(platform::Environment& env, const std::string& fileName) {
  if (fileName.empty()) return nullJson();
  auto dir = ResourceBundleLoader::bundlePath(&env);
  if (!dir) return nullJson();
  auto value = ResourceBundleLoader::loadResourceFile(*dir / fileName);
  return value ? std::move(*value) : nullJson();
}

const Json& stringsOf(LoadedResources& loaded) {
  std::call_once(loaded.stringsOnce, [&] {
    loaded.strings = loadFromBundle(loaded.env, ResourceBundleLoader::kStringTableFileName);
  });
  return loaded.strings;
}

// Attaching here means the key-map source is installed before any dictionary is loaded.
LoadedResources* resourcesOf(platform::Environment* env) {
  if (!env) return nullptr;
  ResourceBundleLoader::attach(*env);
  return env->shared<ResourceBundleCache>().loaded.get();
}

}  // namespace

void ResourceBundleLoader::attach(platform::Environment& env) {
  auto& cache = env.shared<ResourceBundleCache>();
  auto& hooks = env.shared<CoreHooks>();
  // The first source stays, which makes repeated calls harmless and leaves one installed earlier
  // in place.
  if (hooks.keyMapSource()) return;
  std::weak_ptr<LoadedResources> weak = cache.loaded;
  hooks.setKeyMapSource([weak](std::string_view name) -> std::optional<Json> {
    auto loaded = weak.lock();
    if (!loaded) return std::nullopt;
    const Json& strings = stringsOf(*loaded);
    if (!strings.is_object()) return std::nullopt;
    auto entry = strings.find(name);
    // An entry that exists but is no object, such as an ordinary text, is not a key map and counts
    // as absent.
    if (entry == strings.end() || !entry->is_object()) return std::nullopt;
    return *entry;
  });
}

std::optional<std::filesystem::path> ResourceBundleLoader::bundlePath(platform::Environment* env) {
  if (!env) return std::nullopt;
  std::optional<std::string> name = env->shared<SdkRuntimeState>().bundleName();
  if (!name) return std::nullopt;
  auto path = env->shared<platform::Bundle>().pathForResource(*name, "bundle");
  // The overload with an error code reports a file-system error as false instead of throwing.
  std::error_code ec;
  if (!path || !std::filesystem::is_directory(*path, ec)) return std::nullopt;
  return path;
}

std::optional<Json> ResourceBundleLoader::loadResourceFile(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return std::nullopt;
  return parseResourceData(*bytes);
}

std::optional<Json> ResourceBundleLoader::parseResourceData(std::string_view bytes) {
  if (auto plain = platform::parseJson(bytes)) return plain;
  return decipherJson(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Looks only at the most preferred language and returns the first listed code found anywhere in
// it. With the list "en,zh", "zh-Hans" gives "zh" and "fr-FR" falls back to "en". List order
// decides: with "zh,zh-Hant", "zh-Hant-TW" gives "zh".
std::string ResourceBundleLoader::languageCode(platform::Environment* env) {
  if (!env) return {};
  std::vector<std::string> preferred = platform::preferredLanguages(*env);
  std::string language = preferred.empty() ? std::string() : preferred.front();
  std::string list = stringTableAs<StringTableBase>(env)->supportedLanguages();
  // Split as the platform does: empty pieces are kept (they match nothing).
  std::vector<std::string> codes;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    codes.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const auto& code : codes)
    if (!code.empty() && language.find(code) != std::string::npos) return code;
  // The split yields at least one piece, so front() is valid; an empty list gives an empty code.
  return codes.front();
}

const Json& ResourceBundleLoader::stringTableDictionary(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  return loaded ? stringsOf(*loaded) : nullJson();
}

const Json& ResourceBundleLoader::uiTextsDictionary(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  if (!loaded) return nullJson();
  std::call_once(loaded->uiTextsOnce, [&] {
    // The string table comes first: it names the file and the languages.
    auto strings = stringTableAs<StringTableBase>(env);
    Json file = loadFromBundle(*env, strings->uiTextsFileName());
    // Leaves uiTexts null, and the flag is spent all the same.
    if (!file.is_object()) return;
    std::string language = languageCode(env);
    Json flat = Json::object();
    // Flattens name → language → text to name → text: for "en", {"ok": {"en": "OK", "zh": "X"}}
    // becomes {"ok": "OK"}. A name without a text in that language is left out, not filled from
    // another one.
    for (const auto& [name, texts] : file.items()) {
      if (!texts.is_object()) continue;
      auto text = texts.find(language);
      if (text == texts.end() || text->is_null()) continue;
      flat[name] = *text;
    }
    loaded->uiTexts = std::move(flat);
  });
  return loaded->uiTexts;
}

const Json& ResourceBundleLoader::areaCodeList(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  if (!loaded) return nullJson();
  std::call_once(loaded->areaCodesOnce, [&] {
    auto strings = stringTableAs<StringTableBase>(env);
    // Stored as loaded, without a check of its shape, so callers must be ready for null or another
    // JSON type.
    loaded->areaCodes = loadFromBundle(*env, strings->areaCodesFileName());
  });
  return loaded->areaCodes;
}

}  // namespace sdk
