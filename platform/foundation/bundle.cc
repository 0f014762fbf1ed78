/*
 * Reads a bundle folder's Info file once in the constructor and answers later lookups from that
 * copy, while resource lookups go to the disk on each call. The text getters share infoText, which
 * treats a value of another type like a missing one.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"

namespace platform {
namespace {

constexpr const char* kInfoFileName = "Info.json";

// Refuses ".." anywhere in the part, so a harmless "a..b" is turned down too.
bool isSafeComponentPart(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

}  // namespace

Bundle::Bundle(std::filesystem::path dir) : dir_(std::move(dir)), info_(Json::object()) {
  // info_ already holds an empty object and is replaced only by another object, so a failed read
  // or parse leaves lookups working.
  if (std::optional<std::string> bytes = readFile(dir_ / kInfoFileName)) {
    if (std::optional<Json> parsed = parseJson(*bytes); parsed && parsed->is_object())
      info_ = std::move(*parsed);
  }
}

std::unique_ptr<Bundle> Bundle::create(Environment& env) {
  return std::make_unique<Bundle>(env.bundleDir());
}

std::optional<Json> Bundle::objectForInfoKey(std::string_view key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> Bundle::infoText(std::string_view key) const {
  auto it = info_.find(key);
  if (it == info_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> Bundle::bundleIdentifier() const { return infoText("CFBundleIdentifier"); }
std::optional<std::string> Bundle::shortVersion() const { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> Bundle::buildVersion() const { return infoText("CFBundleVersion"); }

std::optional<std::string> Bundle::displayName() const {
  if (auto name = infoText("CFBundleDisplayName"); name && !name->empty()) return name;
  return infoText("CFBundleName");
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name,
                                                             std::string_view type) const {
  if (!isSafeComponentPart(name) || !isSafeComponentPart(type)) return std::nullopt;
  std::string fileName(name);
  if (!type.empty()) {
    fileName += '.';
    fileName += type;
  }
  // Checked again after joining: an empty name with type "." passes both part checks but forms
  // "..".
  if (fileName.empty() || fileName == "." || fileName == "..") return std::nullopt;
  std::filesystem::path candidate = dir_ / fileName;
  // With the error code, a failed lookup counts as not found instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec)) return std::nullopt;
  return candidate;
}

}  // namespace platform
