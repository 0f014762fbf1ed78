#pragma once
// The standard folders of the app's container (the device's NSHomeDirectory and the
// folders inside it). Each call creates the folder when it is missing.

#include <filesystem>

namespace platform {

class Environment;

// The container itself.
std::filesystem::path homeDirectory(const Environment& env);
// <container>/Library
std::filesystem::path libraryDirectory(const Environment& env);
// <container>/Library/Caches
std::filesystem::path cachesDirectory(const Environment& env);
// <container>/Documents
std::filesystem::path documentsDirectory(const Environment& env);
// <container>/tmp
std::filesystem::path temporaryDirectory(const Environment& env);

}  // namespace platform
