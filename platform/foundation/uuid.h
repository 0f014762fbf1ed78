#pragma once
// Random (version 4) UUIDs in the platform's text form: 36 upper-case characters,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".

#include <string>
#include <string_view>

namespace platform {

// A new random UUID text, from the kernel's random generator. Safe from any thread.
std::string makeUuidString();

// True when `text` has the UUID text shape: 8-4-4-4-12 hexadecimal digits (either case).
bool isUuidString(std::string_view text);

}  // namespace platform
