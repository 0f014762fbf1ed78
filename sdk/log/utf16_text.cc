/*
 * Walks UTF-8 text one sequence at a time to check it, repair it, measure it or cut it.
 * sequenceLength alone decides what is well formed; on its 0 the check fails, while the other
 * functions step a single byte, so their loops always advance.
 */
#include "sdk/log/utf16_text.h"

#include <cstdint>
#include <cstring>

namespace sdk {
namespace {

// Length in bytes of the well-formed sequence starting at `i`, or 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  // Needs i below s.size(), which each caller's loop condition ensures.
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t n;
  // These bounds apply to the second byte only. ED A0 80, for example, would encode the surrogate
  // U+D800 and fails because A0 exceeds 9F.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (i + n > s.size()) return 0;
  std::uint8_t b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    std::uint8_t b = byte(i + k);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);  // one load; the byte order does not matter here
      // The mask picks the top bit of each byte, which ASCII never sets.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    std::size_t n = sequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void appendRepairedUtf8(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = sequenceLength(bytes, i);
    if (n == 0) {
      // A truncated E2 82 gives two replacement characters, one per byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequenceLength(text, i);
    if (n == 0) n = 1;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string_view utf16Prefix(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = sequenceLength(text, i);
    if (n == 0) n = 1;
    std::size_t u = n == 4 ? 2 : 1;
    // With a limit of 2, "a" followed by a four-byte character gives "a", since 1 + 2 exceeds 2.
    if (units + u > maxUnits) break;
    units += u;
    i += n;
  }
  return text.substr(0, i);
}

}  // namespace sdk
