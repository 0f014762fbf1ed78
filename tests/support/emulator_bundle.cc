/*
 * Both functions load the built bundle and put the given host into its string table: one returns
 * just that table and writes nothing, the other writes a whole bundle. Without a bundle or string
 * table both return nullopt.
 */
#include "tests/support/emulator_bundle.h"

#include "tests/support/test_bundle.h"

namespace testing_support {

std::optional<platform::Json> stringTableForHost(const std::string& hostUrl) {
  std::optional<TestBundleFiles> files = builtBundleFiles();
  if (!files || !files->strings) return std::nullopt;
  platform::Json strings = *files->strings;
  strings["defaultHost"] = hostUrl;
  return strings;
}

std::optional<std::filesystem::path> writeBundleForHost(const std::filesystem::path& appDir,
                                                        const std::string& hostUrl) {
  std::optional<TestBundleFiles> files = builtBundleFiles();
  if (!files || !files->strings) return std::nullopt;
  (*files->strings)["defaultHost"] = hostUrl;
  return writeTestBundle(appDir, *files);
}

}  // namespace testing_support
