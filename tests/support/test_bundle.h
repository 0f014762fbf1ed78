#pragma once
// Resource bundles for tests: writes <appDir>/<bundleName>.bundle/ with a string table,
// UI texts and a dialling-code list given as JSON, plain or enciphered, and reads the
// bundle the build installed (GameShell.app) so a test can change a few entries (say,
// a host that points at a loopback port) and write its own copy.
//
// The enciphering here is a separate, minimal writer of the resource cipher's file
// format (16 random key bytes, then every byte XORed with key byte i mod 16), so the
// SDK's reader is checked against the format rather than against itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace testing_support {

struct TestBundleFiles {
  // The string-table file; nullopt writes none.
  std::optional<platform::Json> strings = std::nullopt;
  // Written under the strings' uiTextsFileName (default "ui_texts.json").
  std::optional<platform::Json> uiTexts = std::nullopt;
  // Written under the strings' areaCodesFileName (default "area_codes.json").
  std::optional<platform::Json> areaCodes = std::nullopt;
  bool enciphered = false;
  std::string bundleName = "SdkBundleMarker";
  // A folder of images copied as they are into the bundle's icons/ folder (builtBundleFiles
  // sets it to the built bundle's icons); nullopt copies none.
  std::optional<std::filesystem::path> iconsFrom = std::nullopt;
};

// The string-table file's name in the bundle (the loader's fixed name).
inline constexpr const char* kTestStringTableFileName = "strings.json";

// Writes the bundle folder (created if needed, files replaced) and returns its path.
std::filesystem::path writeTestBundle(const std::filesystem::path& appDir, const TestBundleFiles& files);

// `plain` in the resource cipher's file format, with a fresh random key.
std::string encipherForTest(std::string_view plain);
// Writes bytes to a file, creating its folder; aborts the test binary on failure.
void writeTestFile(const std::filesystem::path& path, std::string_view bytes);

// The app bundle the build made (GameShell.app), or nullopt in a build without it.
std::optional<std::filesystem::path> builtAppDir();
// The three files of the built bundle as JSON (deciphered when needed), and its icons
// folder, ready to be changed and written with writeTestBundle; nullopt when the build
// has no bundle.
std::optional<TestBundleFiles> builtBundleFiles();

}  // namespace testing_support
