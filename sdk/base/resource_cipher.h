#pragma once
// The resource cipher of the bundle's files and the log lines: a 16-byte random key in
// front of the data, every data byte XORed with key byte (index mod 16). It hides text
// from a casual look; it is not encryption.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

constexpr std::size_t kResourceKeySize = 16;

// Key + scrambled bytes. Empty input gives empty output; nullopt when the secure random
// generator fails.
std::optional<std::vector<std::uint8_t>> encipherResource(std::span<const std::uint8_t> bytes);
// The bytes after the key, unscrambled; empty when there are fewer than 16 bytes.
std::vector<std::uint8_t> decipherResource(std::span<const std::uint8_t> bytes);
// Deciphers, then parses with the strict JSON parser; nullopt when the bytes are absent
// or do not parse.
std::optional<platform::Json> decipherJson(std::span<const std::uint8_t> bytes);
std::optional<platform::Json> decipherJson(const std::optional<std::vector<std::uint8_t>>& bytes);
inline std::optional<platform::Json> decipherJson(const std::vector<std::uint8_t>& bytes) {
  return decipherJson(std::span<const std::uint8_t>(bytes));
}

// Variants writing into a caller's buffer (the log file writer scrambles every line),
// which must not overlap the input. Each returns the number of bytes written, or nullopt
// when `out` is too small (or, for encipher, the random generator fails).
// encipher writes bytes.size() + 16 bytes (0 for empty input); decipher writes
// bytes.size() - 16 (0 for fewer than 16).
std::optional<std::size_t> encipherResourceInto(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);
std::optional<std::size_t> decipherResourceInto(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);

// XORs `size` bytes of `in` with the 16-byte key into `out` (which may equal `in`, or not
// overlap it at all), key byte i mod 16 for byte i.
void xorWithResourceKey(const std::uint8_t* key, const std::uint8_t* in, std::uint8_t* out, std::size_t size);

}  // namespace sdk
