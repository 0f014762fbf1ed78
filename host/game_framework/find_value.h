#pragma once
// The host game framework's configuration lookup on the main bundle (the class operation
// it adds to the bundle): reads the app's Info dictionary.

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The main bundle's Info value under `key` as text (a text as it stands, any other value
// as "%@" describes it); nullopt when the key is absent or there is no environment.
std::optional<std::string> findValue(std::string_view key);

}  // namespace host
