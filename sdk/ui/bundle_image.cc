/*
 * Loads images by name from the SDK's resource bundle. bundleImage() refuses names that could
 * leave the bundle, lists the files for the different scales in order of preference and returns
 * the first that decodes, either as it is or after deciphering. bundleSymbolImage() builds an
 * icon's path and goes through the same steps. The overloads without an environment use the
 * current one, and a failed lookup ends in a null pointer.
 */
#include "sdk/ui/bundle_image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/resource_cipher.h"

namespace sdk {

namespace {

// The scale a "@2x"/"@3x" suffix before the extension gives ("icon@2x.png" → 2), nullopt
// without a suffix.
std::optional<double> suffixScale(const std::filesystem::path& name) {
  std::string stem = name.stem().string();
  // For "icon@2x" the last three characters are '@', '2' and 'x'. The size must exceed 3, so a
  // file called just "@2x.png" counts as having no suffix.
  if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
    char digit = stem[stem.size() - 2];
    // Zero is left out, so a suffix never gives a scale of 0.
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return std::nullopt;
}

// The files that may hold `name`, best first, with the scale each gives: the name alone
// when it carries a scale suffix, else its 3x, 2x and 1x forms ordered by closeness to
// the preferred scale (ties to the larger).
std::vector<std::pair<std::filesystem::path, double>> candidates(const std::filesystem::path& name, double preferred) {
  if (auto scale = suffixScale(name)) return {{name, *scale}};
  std::vector<std::pair<std::filesystem::path, double>> out;
  for (int scale : {3, 2, 1}) {
    std::filesystem::path file = name;
    if (scale != 1) file.replace_filename(name.stem().string() + "@" + std::to_string(scale) + "x" + name.extension().string());
    out.emplace_back(file, scale);
  }
  // Only a stable sort keeps the larger scale first on a tie: for a preferred scale of 2 the order
  // is 2, 3, 1, as 3 and 1 are equally far away.
  std::stable_sort(out.begin(), out.end(), [preferred](const auto& a, const auto& b) {
    return std::fabs(a.second - preferred) < std::fabs(b.second - preferred);
  });
  return out;
}

// Falls back to 3 when there is no Application or its scale is not positive.
double screenScale(platform::Environment& env) {
  if (!env.has<platform::Application>()) return 3;
  double scale = env.shared<platform::Application>().screenScale();
  return scale > 0 ? scale : 3;
}

// A relative path that stays inside the folder it is read from.
bool staysInside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
  // Compares whole path parts: "a..b" passes, while "x/../y" is refused even though it would end
  // up inside.
  for (const auto& part : name)
    if (part == "..") return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form turns a file system error into "no file" instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

platform::ImagePtr decipherImage(std::span<const std::uint8_t> bytes, double scale) {
  // Input of kResourceKeySize bytes or fewer is turned away before decipherResource() sees it.
  if (bytes.size() <= kResourceKeySize) return nullptr;
  std::vector<std::uint8_t> plain = decipherResource(bytes);
  return platform::Image::fromPng(plain, scale);
}

platform::ImagePtr bundleImage(platform::Environment& env, std::string_view name) {
  std::filesystem::path relative(name);
  if (!staysInside(relative)) return nullptr;
  auto bundle = ResourceBundleLoader::bundlePath(&env);
  if (!bundle) return nullptr;
  for (const auto& [file, scale] : candidates(relative, screenScale(env))) {
    auto bytes = readFile(*bundle / file);
    if (!bytes) continue;
    // A file that decodes neither way does not end the search; the next scale is tried.
    if (auto image = platform::Image::fromPng(*bytes, scale)) return image;
    if (auto image = decipherImage(*bytes, scale)) return image;
  }
  return nullptr;
}

platform::ImagePtr bundleImage(std::string_view name) {
  platform::Environment* env = platform::Environment::current();
  return env ? bundleImage(*env, name) : nullptr;
}

platform::ImagePtr bundleSymbolImage(platform::Environment& env, std::string_view symbolName) {
  if (symbolName.empty()) return nullptr;
  // The joined path still goes through staysInside(), so a symbol name containing ".." as a path
  // part is refused there.
  std::string name = std::string(kBundleIconFolder) + "/" + std::string(symbolName) + ".png";
  auto image = bundleImage(env, name);
  // A template image is drawn in the view's tint colour, so only the shape in the PNG matters.
  return image ? image->withRenderingMode(platform::ImageRenderingMode::alwaysTemplate) : nullptr;
}

platform::ImagePtr bundleSymbolImage(std::string_view symbolName) {
  platform::Environment* env = platform::Environment::current();
  return env ? bundleSymbolImage(*env, symbolName) : nullptr;
}

}  // namespace sdk
