#pragma once
// Cryptographically secure random bytes (the platform's SecRandomCopyBytes).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// `count` bytes from the operating system's secure generator; nullopt when it fails.
std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count);
// Fills `out` with secure random bytes; false when the generator fails.
bool secureRandomFill(std::uint8_t* out, std::size_t count);

}  // namespace platform
