/*
 * Encodes and decodes Base64 with two tables built at compile time. The encoder turns 12-bit
 * groups into character pairs, first six bytes a round, then three, then a padded tail. The
 * decoder maps characters back to 6-bit values and handles the last four apart, since only they
 * may hold padding. The public functions size the output and leave the work to encodeInto() and
 * decodeInto(), which do not check the room themselves.
 */
#include "platform/foundation/base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group: one table lookup per two characters.
struct PairTable {
  // The high six bits of the index choose the first character, the low six the second. Entry 1 is
  // "AB": 0x4241 on a little-endian machine, which memcpy lays out as 'A', 'B'.
  std::array<std::uint16_t, 4096> pairs{};
  constexpr PairTable() {
    for (unsigned i = 0; i < 4096; ++i) {
      // Stored in memory order (first character first) whatever the byte order.
      unsigned char a = static_cast<unsigned char>(kAlphabet[i >> 6]);
      unsigned char b = static_cast<unsigned char>(kAlphabet[i & 63]);
      if constexpr (std::endian::native == std::endian::little) pairs[i] = static_cast<std::uint16_t>(a | (b << 8));
      else pairs[i] = static_cast<std::uint16_t>((a << 8) | b);
    }
  }
};
constexpr PairTable kPairs;

// Valid values are 0 to 63, so bit 7 is set only for a character outside the alphabet, and several
// lookups can be ORed and tested at once. '=' is outside it too, which makes early padding fail.
constexpr std::uint8_t kInvalid = 0xFF;
struct DecodeTable {
  std::array<std::uint8_t, 256> values{};
  constexpr DecodeTable() {
    for (auto& v : values) v = kInvalid;
    for (unsigned i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
};
constexpr DecodeTable kDecode;

void encodeInto(const std::uint8_t* in, std::size_t size, char* out) {
  std::size_t i = 0;
  // Six bytes at a time from one 8-byte load while eight bytes are left to read: four
  // pair lookups and one 8-byte store.
  for (; i + 8 <= size; i += 6, out += 8) {
    // The load reads eight bytes but uses six; the loop condition keeps it inside the input. With
    // the first byte swapped to the top, the four groups start at bits 52, 40, 28 and 16, and the
    // low 16 bits are read again later. Eight bytes of input take one round and leave two for the
    // tail.
    std::uint64_t v;
    std::memcpy(&v, in + i, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    const std::uint64_t a = kPairs.pairs[(v >> 52) & 0xFFF], b = kPairs.pairs[(v >> 40) & 0xFFF],
                        c = kPairs.pairs[(v >> 28) & 0xFFF], d = kPairs.pairs[(v >> 16) & 0xFFF];
    // Puts pair `a` at the lowest address on either byte order, so the single store writes the
    // characters in reading order.
    const std::uint64_t chars = std::endian::native == std::endian::little ? a | (b << 16) | (c << 32) | (d << 48)
                                                                           : (a << 48) | (b << 32) | (c << 16) | d;
    std::memcpy(out, &chars, 8);
  }
  for (; i + 3 <= size; i += 3, out += 4) {
    // "Man" is 0x4D616E: the groups 0x4D6 and 0x16E give "TW" and "Fu".
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::uint16_t hi = kPairs.pairs[v >> 12], lo = kPairs.pairs[v & 0xFFF];
    std::memcpy(out, &hi, 2);
    std::memcpy(out + 2, &lo, 2);
  }
  std::size_t rest = size - i;
  if (rest == 1) {
    // One byte fills 8 of the 12 bits two characters carry, and the rest stay zero. 'A' (0x41)
    // gives 16 and 16, so "QQ==".
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (rest == 2) {
    // Two bytes fill 16 of the 18 bits in three characters; the last two bits stay zero, as the
    // decoder demands.
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = '=';
  }
}

// Decodes canonical text into `out`, which has room for 3 bytes per 4 characters;
// returns the number of bytes written, or -1 when the text is not canonical.
std::ptrdiff_t decodeInto(std::string_view text, std::uint8_t* out) {
  std::size_t size = text.size();
  if (size % 4 != 0) return -1;
  // Must come before `size - 4`, which would wrap around for an empty text.
  if (size == 0) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto& t = kDecode.values;
  std::uint8_t* start = out;
  std::size_t full = size - 4;  // the last quantum may carry padding
  for (std::size_t i = 0; i < full; i += 4, out += 3) {
    std::uint32_t a = t[in[i]], b = t[in[i + 1]], c = t[in[i + 2]], d = t[in[i + 3]];
    if ((a | b | c | d) & 0x80) return -1;
    std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  const unsigned char* q = in + full;
  std::uint32_t a = t[q[0]], b = t[q[1]];
  if ((a | b) & 0x80) return -1;
  if (q[2] == '=' && q[3] == '=') {
    // One byte needs all of `a` and the top two bits of `b`. In "QR==" R is 17, whose low four
    // bits are 1, so it is refused; in "QQ==" they are 0 and the byte is 65.
    if (b & 0x0F) return -1;  // bits past the last byte must be zero
    *out++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  } else if (q[3] == '=') {
    std::uint32_t c = t[q[2]];
    // Three characters hold 18 bits for two bytes, so only the low two bits of `c` must be zero.
    if ((c & 0x80) || (c & 0x03)) return -1;
    std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    *out++ = static_cast<std::uint8_t>(v >> 16);
    *out++ = static_cast<std::uint8_t>(v >> 8);
  } else {
    // A '=' in third place with another character after it ends up here and is refused, as its
    // table value is invalid.
    std::uint32_t c = t[q[2]], d = t[q[3]];
    if ((c | d) & 0x80) return -1;
    std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    *out++ = static_cast<std::uint8_t>(v >> 16);
    *out++ = static_cast<std::uint8_t>(v >> 8);
    *out++ = static_cast<std::uint8_t>(v);
  }
  return out - start;
}

}  // namespace

char* base64EncodeInto(std::span<const std::uint8_t> bytes, char* out) {
  encodeInto(bytes.data(), bytes.size(), out);
  return out + base64EncodedLength(bytes.size());
}

// `bytes` must not point into `out`, because the resize may move the string's storage.
void base64EncodeAppend(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t old = out.size();
  out.resize(old + base64EncodedLength(bytes.size()));
  encodeInto(bytes.data(), bytes.size(), out.data() + old);
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64EncodeAppend(bytes, out);
  return out;
}

std::string base64Encode(std::string_view bytes) {
  return base64Encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out) {
  std::size_t old = out.size();
  // Makes room for the most the text can give. "QQ==" gets three bytes, decodes to one, and the
  // last resize drops the other two. A length that is not a multiple of 4 rounds down here, but
  // decodeInto() refuses it before writing.
  out.resize(old + text.size() / 4 * 3);
  std::ptrdiff_t n = decodeInto(text, out.data() + old);
  if (n < 0) {
    // A bad character may turn up after some bytes were written, so going back to the old size
    // removes them.
    out.resize(old);
    return false;
  }
  out.resize(old + static_cast<std::size_t>(n));
  return true;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!base64DecodeAppend(text, out)) return std::nullopt;
  return out;
}

}  // namespace platform
