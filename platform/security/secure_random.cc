#include "platform/security/secure_random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>

namespace platform {
namespace {

// The kernel's generator through getrandom(2): no file to open and no user-space pool to
// seed, so the first bytes cost one system call. Without flags it waits until the kernel
// pool is initialised, so the bytes are never weaker than /dev/random's. Answers false
// only when the call is missing (old kernels, filtered by a sandbox), so the caller can
// fall back; other failures (EFAULT) are failures.
enum class KernelFill { done, unavailable, failed };

KernelFill fillFromKernel(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    ssize_t got = ::getrandom(out, count, 0);
    if (got > 0) {
      out += got;
      count -= static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
      return KernelFill::unavailable;
    } else {
      return KernelFill::failed;
    }
  }
  return KernelFill::done;
}

// OpenSSL's generator, which seeds itself from the operating system.
bool fillFromOpenSsl(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace

bool secureRandomFill(std::uint8_t* out, std::size_t count) {
  switch (fillFromKernel(out, count)) {
    case KernelFill::done: return true;
    case KernelFill::unavailable: return fillFromOpenSsl(out, count);
    case KernelFill::failed: return false;
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!secureRandomFill(bytes.data(), count)) return std::nullopt;
  return bytes;
}

}  // namespace platform
