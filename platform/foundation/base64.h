#pragma once
// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding), without line breaks. The decoder
// is strict, as the platform's decoder without options: it takes only canonical text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The length of the Base64 text for `size` bytes.
constexpr std::size_t base64EncodedLength(std::size_t size) { return (size + 2) / 3 * 4; }

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
// Appends the Base64 text of `bytes` to `out` (no allocation when `out` has the room).
void base64EncodeAppend(std::span<const std::uint8_t> bytes, std::string& out);
// Writes the encoding (base64EncodedLength(bytes.size()) characters) at `out`, which has
// room for it; returns the end of what was written.
char* base64EncodeInto(std::span<const std::uint8_t> bytes, char* out);

// The bytes of canonical Base64 text, or nullopt when the text is not that: a length that
// is not a multiple of 4, a character outside the alphabet (white space and line breaks
// included), "=" anywhere but one or two at the very end, or padding bits that are not
// zero ("QR==" instead of "QQ=="). The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// Appends the decoded bytes to `out`; on failure returns false and leaves `out` as it was.
bool base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace platform
