#pragma once
// A resource bundle for tests that talk to a publisher emulator on a port chosen at run
// time: the bundle the build installed, with the string table's server host (and so the
// host list and the init URL built from it) pointing at the emulator.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace testing_support {

// The built string table with `defaultHost` replaced by `hostUrl` ("http://127.0.0.1:PORT");
// nullopt in a build without a bundle.
std::optional<platform::Json> stringTableForHost(const std::string& hostUrl);

// Writes the built bundle (string table changed as above, UI texts and dialling codes as
// built) into `appDir`; returns the bundle folder, or nullopt in a build without a bundle.
std::optional<std::filesystem::path> writeBundleForHost(const std::filesystem::path& appDir, const std::string& hostUrl);

}  // namespace testing_support
