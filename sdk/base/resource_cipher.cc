/*
 * Scrambles byte buffers with a random 16-byte key stored in front of the data, and reverses this.
 * The buffer variants do the work through one shared XOR routine; the vector variants size a
 * buffer exactly and call them, and the JSON readers decipher before parsing. XOR undoes itself,
 * so both directions run the same loop and differ only in where the key comes from.
 */
#include "sdk/base/resource_cipher.h"

#include <cstring>

#include "platform/security/secure_random.h"

namespace sdk {

void xorWithResourceKey(const std::uint8_t* key, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  // Two 64-bit words per key period; the compiler turns this into vector code.
  std::uint64_t k0, k1;
  std::memcpy(&k0, key, 8);
  std::memcpy(&k1, key + 8, 8);
  std::size_t i = 0;
  // Adding on the left keeps sizes below 16 from wrapping, as an unsigned size - 16 would.
  for (; i + kResourceKeySize <= size; i += kResourceKeySize) {
    std::uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, in + i + 8, 8);
    a ^= k0;
    b ^= k1;
    // Both words are loaded before either store, which is what lets out equal in.
    std::memcpy(out + i, &a, 8);
    std::memcpy(out + i + 8, &b, 8);
  }
  // The tail starts at a multiple of 16, so it begins again at key[0]: for size 33, byte 32 uses
  // key[0].
  for (; i < size; ++i) out[i] = in[i] ^ key[i % kResourceKeySize];
}

std::optional<std::size_t> encipherResourceInto(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
  if (bytes.empty()) return 0;
  std::size_t total = bytes.size() + kResourceKeySize;
  if (out.size() < total) return std::nullopt;
  if (!platform::secureRandomFill(out.data(), kResourceKeySize)) return std::nullopt;
  // The key is read back from the front of out, so it must be in place before this call.
  xorWithResourceKey(out.data(), bytes.data(), out.data() + kResourceKeySize, bytes.size());
  return total;
}

std::optional<std::size_t> decipherResourceInto(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
  // Guards the unsigned subtraction below; exactly 16 bytes passes and gives 0.
  if (bytes.size() < kResourceKeySize) return 0;
  std::size_t total = bytes.size() - kResourceKeySize;
  if (out.size() < total) return std::nullopt;
  xorWithResourceKey(bytes.data(), bytes.data() + kResourceKeySize, out.data(), total);
  return total;
}

std::optional<std::vector<std::uint8_t>> encipherResource(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::vector<std::uint8_t>();
  std::vector<std::uint8_t> out(bytes.size() + kResourceKeySize);
  // Tests for presence, not for a zero count. The buffer fits exactly, so only the random
  // generator can fail here.
  if (!encipherResourceInto(bytes, out)) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> decipherResource(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kResourceKeySize) return {};
  std::vector<std::uint8_t> out(bytes.size() - kResourceKeySize);
  // The result can be ignored because out has exactly the size the call asks for.
  decipherResourceInto(bytes, out);
  return out;
}

std::optional<platform::Json> decipherJson(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> plain = decipherResource(bytes);
  return platform::parseJson(std::span<const std::uint8_t>(plain));
}

std::optional<platform::Json> decipherJson(const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return decipherJson(std::span<const std::uint8_t>(*bytes));
}

}  // namespace sdk
