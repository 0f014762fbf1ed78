/*
 * Writes test resource bundles to disk and reads the built one back in the same form, so a test
 * can load, edit and rewrite it. Both directions take the names of the UI text and area code files
 * from the string table, which is why the reader loads that table first. Files pass through one
 * reader that accepts plain or enciphered JSON and one writer that aborts the process on failure.
 * The built bundle is cached for the life of the process.
 */
#include "tests/support/test_bundle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace testing_support {
namespace {

constexpr std::size_t kKeySize = 16;

// Falls back when there is no table, when it is not an object, or when the entry is missing or not
// a string, so a test may leave the name out.
std::string fileNameEntry(const TestBundleFiles& files, const char* entry, const char* fallback) {
  if (files.strings && files.strings->is_object()) {
    auto it = files.strings->find(entry);
    if (it != files.strings->end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plain JSON as it is, else the deciphered bytes when they are JSON.
std::optional<platform::Json> readBundleJson(const std::filesystem::path& path) {
  auto bytes = readWhole(path);
  if (!bytes) return std::nullopt;
  // The format has no marker for enciphered files, so parsing decides: bytes that are already JSON
  // are never deciphered.
  if (auto plain = platform::parseJson(*bytes)) return plain;
  if (bytes->size() < kKeySize) return std::nullopt;
  std::string data = bytes->substr(kKeySize);
  // The key stays at the front of the file and repeats every 16 bytes: data[17], which is file
  // byte 33, is XORed with key byte 1.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ (*bytes)[i % kKeySize]);
  return platform::parseJson(data);
}

}  // namespace

std::string encipherForTest(std::string_view plain) {
  std::random_device random;
  std::string out(kKeySize, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xFF);
  out.reserve(kKeySize + plain.size());
  // Only the first 16 bytes of out are read back as the key, so appending to it meanwhile does not
  // disturb them.
  for (std::size_t i = 0; i < plain.size(); ++i) out.push_back(static_cast<char>(plain[i] ^ out[i % kKeySize]));
  return out;
}

void writeTestFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered write errors may show up only at the flush. A failed open is caught here too, since
  // the stream stays in its failed state.
  if (!out.flush()) {
    std::fprintf(stderr, "writeTestFile: cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::filesystem::path writeTestBundle(const std::filesystem::path& appDir, const TestBundleFiles& files) {
  std::filesystem::path dir = appDir / (files.bundleName + ".bundle");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto write = [&](const std::string& name, const std::optional<platform::Json>& value) {
    if (!value) return;
    std::string text = platform::toPrettyJsonText(*value);
    writeTestFile(dir / name, files.enciphered ? encipherForTest(text) : text);
  };
  write(kTestStringTableFileName, files.strings);
  write(fileNameEntry(files, "uiTextsFileName", "ui_texts.json"), files.uiTexts);
  write(fileNameEntry(files, "areaCodesFileName", "area_codes.json"), files.areaCodes);
  if (files.iconsFrom) {
    std::filesystem::copy(*files.iconsFrom, dir / "icons",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "writeTestBundle: cannot copy %s: %s\n", files.iconsFrom->c_str(), ec.message().c_str());
      std::abort();
    }
  }
  return dir;
}

std::optional<std::filesystem::path> builtAppDir() {
#ifdef GS_APP_DIR
  std::filesystem::path dir(GS_APP_DIR);
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
#endif
  return std::nullopt;
}

namespace {

std::optional<TestBundleFiles> readBuiltBundleFiles() {
  auto app = builtAppDir();
  if (!app) return std::nullopt;
  // enciphered keeps its default of false, so a copy written from this result is plain even when
  // the built files were enciphered.
  TestBundleFiles files;
  std::filesystem::path dir = *app / (files.bundleName + ".bundle");
  files.strings = readBundleJson(dir / kTestStringTableFileName);
  if (!files.strings) return std::nullopt;
  // A missing or unreadable file leaves nullopt here, and writeTestBundle then writes no such
  // file; only the string table is required.
  files.uiTexts = readBundleJson(dir / fileNameEntry(files, "uiTextsFileName", "ui_texts.json"));
  files.areaCodes = readBundleJson(dir / fileNameEntry(files, "areaCodesFileName", "area_codes.json"));
  std::error_code ec;
  if (std::filesystem::is_directory(dir / "icons", ec)) files.iconsFrom = dir / "icons";
  return files;
}

}  // namespace

// The build made the bundle before any test ran: it is read once per test process, and
// each caller gets its own copy to change.
std::optional<TestBundleFiles> builtBundleFiles() {
  // A failed read is cached as well: later calls return nullopt without looking at the disk again.
  static const std::optional<TestBundleFiles> files = readBuiltBundleFiles();
  return files;
}

}  // namespace testing_support
