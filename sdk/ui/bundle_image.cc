#include "sdk/ui/bundle_image.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/foundation/environment.h"
#include "sdk/core/resource_bundle_loader.h"
#include "sdk/core/resource_cipher.h"

namespace sdk {

namespace {

// The scale a "@2x"/"@3x" suffix before the extension gives ("icon@2x.png" → 2).
double scaleOfName(const std::filesystem::path& name) {
  std::string stem = name.stem().string();
  if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
    char digit = stem[stem.size() - 2];
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return 1;
}

// A relative path that stays inside the folder it is read from.
bool staysInside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
  for (const auto& part : name)
    if (part == "..") return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

platform::ImagePtr decipherImage(std::span<const std::uint8_t> bytes, double scale) {
  if (bytes.size() <= kResourceKeySize) return nullptr;
  std::vector<std::uint8_t> plain = decipherResource(bytes);
  return platform::Image::fromPng(plain, scale);
}

platform::ImagePtr bundleImage(platform::Environment& env, std::string_view name) {
  std::filesystem::path relative(name);
  if (!staysInside(relative)) return nullptr;
  auto bundle = ResourceBundleLoader::bundlePath(&env);
  if (!bundle) return nullptr;
  std::filesystem::path path = *bundle / relative;
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  double scale = scaleOfName(relative);
  if (auto image = platform::Image::fromPng(*bytes, scale)) return image;
  return decipherImage(*bytes, scale);
}

platform::ImagePtr bundleImage(std::string_view name) {
  platform::Environment* env = platform::Environment::current();
  return env ? bundleImage(*env, name) : nullptr;
}

}  // namespace sdk
