#pragma once
// The small surface of the runtime state that the game may use: the two broadcast
// names, the two statuses, the SDK version and three setters. Each works on the current
// environment's runtime state; without an environment the readers answer 0 or "" and
// the setters do nothing.

#include <optional>
#include <string>

namespace sdk::SdkInfo {

// The broadcast names. Each operation answers its own name.
inline constexpr const char* kInitStatusDidChangeNotification = "initStatusDidChangeNotification";
inline constexpr const char* kLoginStatusDidChangeNotification = "loginStatusDidChangeNotification";
std::string initStatusDidChangeNotification();
std::string loginStatusDidChangeNotification();

unsigned initStatus();
unsigned loginStatus();
// The SDK version text (the string table's sdkVersionText).
std::string sdkVersion();

void setCloseButtonsHidden(bool hidden);
// Sets the runtime state's cached app key directly.
void setAppKey(std::optional<std::string> appKey);
// Sets gameAppKey, bundleIdOverride and appVersionOverride.
void configure(std::optional<std::string> gameAppKey, std::optional<std::string> bundleIdOverride,
               std::optional<std::string> appVersionOverride);

}  // namespace sdk::SdkInfo
