#pragma once
// MD5 digests as 32 lowercase hexadecimal digits, and the request signature built on
// them. Passwords travel and are stored only in this form.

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

// md5Hex(md5Hex(bytes) + key): the signature of a request body.
std::string signature(std::span<const std::uint8_t> bytes, std::string_view key);

}  // namespace sdk
