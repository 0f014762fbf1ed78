#include "sdk/base/resource_bundle_loader.h"

#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "sdk/base/core_hooks.h"
#include "sdk/base/resource_cipher.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"

namespace sdk {
namespace {

using platform::Json;

const Json& nullJson() {
  static const Json null;
  return null;
}

// One dictionary, built once. Everything a build needs that takes the environment's lock
// (the bundle's path, the string table's entries, the language) is worked out before
// the guard is entered: a thread that holds the environment's lock while creating some
// object may itself wait here, so the guarded part must never wait for that lock.
struct CachedJson {
  std::atomic<bool> ready{false};
  std::once_flag once;
  Json value;

  template <class Build>
  const Json& get(Build build) {
    if (!ready.load(std::memory_order_acquire)) {
      std::call_once(once, [&] {
        value = build();
        ready.store(true, std::memory_order_release);
      });
    }
    return value;
  }
};

// The three dictionaries of one environment.
struct LoadedResources {
  explicit LoadedResources(platform::Environment& e) : env(e) {}
  platform::Environment& env;
  CachedJson strings, uiTexts, areaCodes;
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

Json loadFile(const std::optional<std::filesystem::path>& dir, const std::string& fileName) {
  if (!dir || fileName.empty()) return nullJson();
  auto value = ResourceBundleLoader::loadResourceFile(*dir / fileName);
  return value ? std::move(*value) : nullJson();
}

const Json& stringsOf(LoadedResources& loaded) {
  if (loaded.strings.ready.load(std::memory_order_acquire)) return loaded.strings.value;
  auto dir = ResourceBundleLoader::bundlePath(&loaded.env);
  return loaded.strings.get([&] { return loadFile(dir, ResourceBundleLoader::kStringTableFileName); });
}

LoadedResources* resourcesOf(platform::Environment* env) {
  if (!env) return nullptr;
  ResourceBundleLoader::attach(*env);
  return env->shared<ResourceBundleCache>().loaded.get();
}

}  // namespace

void ResourceBundleLoader::attach(platform::Environment& env) {
  auto& hooks = env.shared<CoreHooks>();
  if (hooks.keyMapSource()) return;
  platform::Environment* envp = &env;
  hooks.setKeyMapSource([envp](std::string_view name) { return keyMapEntry(*envp, name); });
}

std::optional<Json> ResourceBundleLoader::keyMapEntry(platform::Environment& env, std::string_view name) {
  auto loaded = env.shared<ResourceBundleCache>().loaded;
  if (!loaded) return std::nullopt;
  const Json& strings = stringsOf(*loaded);
  if (!strings.is_object()) return std::nullopt;
  auto entry = strings.find(name);
  if (entry == strings.end() || !entry->is_object()) return std::nullopt;
  return *entry;
}

std::optional<std::filesystem::path> ResourceBundleLoader::bundlePath(platform::Environment* env) {
  if (!env) return std::nullopt;
  std::optional<std::string> name = env->shared<SdkRuntimeState>().bundleName();
  if (!name) return std::nullopt;
  auto path = env->shared<platform::Bundle>().pathForResource(*name, "bundle");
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
  return codes.front();
}

const Json& ResourceBundleLoader::stringTableDictionary(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  return loaded ? stringsOf(*loaded) : nullJson();
}

const Json& ResourceBundleLoader::uiTextsDictionary(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  if (!loaded) return nullJson();
  if (loaded->uiTexts.ready.load(std::memory_order_acquire)) return loaded->uiTexts.value;
  // The string table comes first: it names the file and the languages.
  std::string fileName = stringTableAs<StringTableBase>(env)->uiTextsFileName();
  std::string language = languageCode(env);
  auto dir = bundlePath(env);
  return loaded->uiTexts.get([&]() -> Json {
    Json file = loadFile(dir, fileName);
    if (!file.is_object()) return nullJson();
    Json flat = Json::object();
    for (const auto& [name, texts] : file.items()) {
      if (!texts.is_object()) continue;
      auto text = texts.find(language);
      if (text == texts.end() || text->is_null()) continue;
      flat[name] = *text;
    }
    return flat;
  });
}

const Json& ResourceBundleLoader::areaCodeList(platform::Environment* env) {
  LoadedResources* loaded = resourcesOf(env);
  if (!loaded) return nullJson();
  if (loaded->areaCodes.ready.load(std::memory_order_acquire)) return loaded->areaCodes.value;
  std::string fileName = stringTableAs<StringTableBase>(env)->areaCodesFileName();
  auto dir = bundlePath(env);
  return loaded->areaCodes.get([&] { return loadFile(dir, fileName); });
}

}  // namespace sdk
