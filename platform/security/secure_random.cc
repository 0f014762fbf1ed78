#include "platform/security/secure_random.h"

#include <openssl/rand.h>

#include <climits>

namespace platform {

bool secureRandomFill(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!secureRandomFill(bytes.data(), count)) return std::nullopt;
  return bytes;
}

}  // namespace platform
