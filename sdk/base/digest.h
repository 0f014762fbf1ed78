#pragma once
// MD5 digests as 32 lowercase hexadecimal digits, and the request signature built on
// them (passwords travel and are stored only in this form); SHA-256 digests as 64 digits
// where a name must not reveal what it was made from (cache file names).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sdk {

// MD5 of the bytes. Safe from any thread.
std::string md5Hex(std::span<const std::uint8_t> bytes);
// MD5 of the text's UTF-8 bytes up to its first NUL character.
std::string md5Hex(std::string_view text);
// Keeps texts (std::string, literals) on the text overload.
inline std::string md5Hex(const std::string& text) { return md5Hex(std::string_view(text)); }
inline std::string md5Hex(const char* text) { return md5Hex(std::string_view(text ? text : "")); }

// SHA-256 of the bytes, in lowercase hexadecimal. Safe from any thread.
std::string sha256Hex(std::string_view bytes);

// Fetches the algorithms now, which starts the crypto library (its configuration file,
// its providers) on the calling thread: a few milliseconds the first digest would
// otherwise pay. Blocks until done; safe from any thread, and later calls return at once.
void prepareDigests();

// md5Hex(md5Hex(bytes) + key): the signature of a request body.
std::string signature(std::span<const std::uint8_t> bytes, std::string_view key);

}  // namespace sdk
