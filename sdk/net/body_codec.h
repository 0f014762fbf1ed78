#pragma once
// The wire form of request and answer bodies: JSON bytes compressed as gzip whose header
// bytes (except the flags byte) are replaced by random bytes, so two requests with the
// same content never share a body or a signature; the reader puts a plain gzip header
// back before inflating. Both directions are used by the SDK and by the publisher
// emulator. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdk::BodyCodec {

// Size of the gzip header part that is masked and restored.
inline constexpr std::size_t kHeaderSize = 8;
// Offset of the gzip flags byte, the one header byte the mask keeps.
inline constexpr std::size_t kFlagsOffset = 3;

// gzip (default level, window bits 31, memory level 8), then maskHeader. Empty input
// and input that already begins with the gzip magic are not compressed again (but still
// masked when longer than 8 bytes). nullopt when zlib or the secure random generator
// fails.
std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> json);

// When `bytes` is longer than 8 bytes, replaces the bytes at offsets 0, 1, 2, 4, 5, 6
// and 7 with secure random bytes (uniform over 0..255); shorter input is left alone.
// False (bytes unchanged) when the generator fails.
bool maskHeader(std::vector<std::uint8_t>& bytes);

// When `body` is longer than 8 bytes its first 8 bytes become 1F 8B 08 00 00 00 00 00;
// then, when it begins with 1F 8B, it is inflated (window bits 47). A stream that does
// not end cleanly gives the partly filled buffer (which then fails to parse as JSON);
// bytes without the magic (a short plain JSON answer) come back as they are. nullopt
// only when zlib cannot set up a stream.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> body);
// decode, but nullopt as soon as the result would be longer than `maxOutput` (an
// answer that inflates without end stops there).
std::optional<std::vector<std::uint8_t>> decodeAtMost(std::span<const std::uint8_t> body, std::size_t maxOutput);

}  // namespace sdk::BodyCodec
