/*
 * Turns sixteen random bytes into version 4 UUID text, and checks text for the same shape. The
 * bytes come from the kernel, or from a mixed seed of time, process id and counter when the kernel
 * gives none; both sources pass through the same bit setting and formatting.
 */
#include "platform/foundation/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Loops because a call may deliver fewer bytes than asked, and repeats calls interrupted by a
// signal.
bool fillFromKernel(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (done == size) return true;
  // Kernels without getrandom(2): the device file gives the same generator.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Starts over, overwriting whatever getrandom had delivered.
  done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return done == size;
}

// Advances the caller's state, so consecutive calls give different words; overflow wraps, as
// unsigned arithmetic defines.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::string makeUuidString() {
  unsigned char bytes[16];
  if (!fillFromKernel(bytes, sizeof bytes)) {
    // No kernel randomness at all (a sandbox without /dev): still unique within the
    // process (the counter) and across processes (time and pid), though not unguessable.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t state = static_cast<std::uint64_t>(
                              std::chrono::system_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(::getpid()) << 40) ^
                          counter.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull;
    std::uint64_t a = splitMix(state), b = splitMix(state);
    std::memcpy(bytes, &a, 8);
    std::memcpy(bytes + 8, &b, 8);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Fixes the top two bits at 10, so 0xFF becomes 0xBF and the digit is 8, 9, A or B.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes land at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// Version and variant digits are not examined.
bool isUuidString(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
