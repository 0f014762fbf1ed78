#pragma once
// A bundle directory and its Info dictionary (Info.json): the main bundle (the app's own
// folder) or any other bundle folder, such as the SDK's resource bundle.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace platform {

class Environment;

class Bundle {
 public:
  // The bundle at `dir`; its Info.json is read once, here. Missing, unreadable, not
  // strict JSON or not an object: the Info dictionary is empty.
  explicit Bundle(std::filesystem::path dir);

  // The main bundle: the environment's bundle directory.
  static std::unique_ptr<Bundle> create(Environment& env);

  const std::filesystem::path& path() const { return dir_; }
  // Where the resources live; the bundle folder itself, as on the device.
  const std::filesystem::path& resourcePath() const { return dir_; }

  // Always an object. The bundle is immutable after construction: safe from any thread.
  const Json& infoDictionary() const { return info_; }
  // The Info value under `key`, or nullopt.
  std::optional<Json> objectForInfoKey(std::string_view key) const;

  // Texts of the Info dictionary; nullopt when absent or not a text.
  std::optional<std::string> bundleIdentifier() const;  // "CFBundleIdentifier"
  std::optional<std::string> shortVersion() const;      // "CFBundleShortVersionString"
  std::optional<std::string> buildVersion() const;      // "CFBundleVersion"
  // "CFBundleDisplayName", else "CFBundleName" (an empty display name counts as absent).
  std::optional<std::string> displayName() const;

  // The path of the resource `name` (with "." and `type` appended when `type` is not
  // empty) directly inside the bundle folder, when it exists (a file or a folder).
  // nullopt when it does not, and for names that could point anywhere else: empty, "."
  // or "..", or containing "/", ".." or a NUL byte (in `name` or `type`).
  std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                       std::string_view type) const;

 private:
  std::optional<std::string> infoText(std::string_view key) const;

  std::filesystem::path dir_;
  Json info_;
};

}  // namespace platform
