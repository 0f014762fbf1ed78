/*
 * Encodes by compressing and then masking, and decodes by restoring the header and then inflating.
 * Both directions use the same limit, so a body too short to be masked is not restored either.
 */
#include "sdk/net/body_codec.h"

#include <array>

#include "platform/security/secure_random.h"
#include "sdk/base/gzip.h"

namespace sdk::BodyCodec {
namespace {

// The gzip magic, method 8 (deflate), no flags and a zero time stamp. The last two bytes of the
// ten-byte gzip header are outside the mask.
constexpr std::array<std::uint8_t, kHeaderSize> kPlainHeader{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

bool maskHeader(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() <= kHeaderSize) return true;
  // Filled before any byte of the body changes, so a failing generator cannot leave a half-masked
  // header.
  std::array<std::uint8_t, kHeaderSize - 1> random{};
  if (!platform::secureRandomFill(random.data(), random.size())) return false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < kHeaderSize; ++i)
    if (i != kFlagsOffset) bytes[i] = random[next++];
  return true;
}

std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> json) {
  std::optional<std::vector<std::uint8_t>> compressed = gzipDefault(json);
  if (!compressed) return std::nullopt;
  if (!maskHeader(*compressed)) return std::nullopt;
  return compressed;
}

std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> body) {
  return decodeAtMost(body, SIZE_MAX);
}

std::optional<std::vector<std::uint8_t>> decodeAtMost(std::span<const std::uint8_t> body, std::size_t maxOutput) {
  if (body.size() <= kHeaderSize) return gunzip(body, maxOutput);
  std::vector<std::uint8_t> restored(body.begin(), body.end());
  std::copy(kPlainHeader.begin(), kPlainHeader.end(), restored.begin());
  return gunzip(restored, maxOutput);
}

}  // namespace sdk::BodyCodec
