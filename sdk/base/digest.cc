/*
 * Turns bytes into lowercase hexadecimal digests through OpenSSL's EVP interface. The public
 * functions choose an algorithm and a byte range, and digestHex does the hashing with the calling
 * thread's own context, so threads share just the algorithm pointers. A request signature is two
 * MD5 passes with the key added between them.
 */
#include "sdk/base/digest.h"

#include <openssl/evp.h>

#include <memory>

namespace sdk {
namespace {

// Each algorithm is fetched once for the process; each thread keeps one context.
const EVP_MD* md5Algorithm() {
  // The static initialiser runs once even when threads race here. If the fetch gives null, the
  // library's built-in MD5 handle is used. The pointer is kept until the process ends, so callers
  // must not free it.
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
  }();
  return algorithm;
}

const EVP_MD* sha256Algorithm() {
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return algorithm;
}

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

EVP_MD_CTX* threadContext() {
  // The context is reused by later digests on this thread and freed when the thread exits.
  // Initialising it again in digestHex discards the state of the previous digest.
  thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  return context.get();
}

std::string digestHex(const EVP_MD* algorithm, const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = threadContext();
  // Only an exhausted or broken library fails here; the empty text says so to callers
  // comparing digests (it never equals a real one).
  if (!context || EVP_DigestInit_ex(context, algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context, data, size) != 1 || EVP_DigestFinal_ex(context, digest, &length) != 1)
    return {};
  std::string hex(length * 2, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0x9C is written as 9 and then c.
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::string md5Hex(std::span<const std::uint8_t> bytes) {
  return digestHex(md5Algorithm(), bytes.data(), bytes.size());
}

std::string md5Hex(std::string_view text) {
  // A text of abc, NUL, def is hashed as abc. Binary data needs the span overload, which hashes
  // the full length.
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return digestHex(md5Algorithm(), text.data(), text.size());
}

std::string sha256Hex(std::string_view bytes) { return digestHex(sha256Algorithm(), bytes.data(), bytes.size()); }

void prepareDigests() {
  // The results are dropped because the calls matter for running the static initialisers.
  md5Algorithm();
  sha256Algorithm();
}

std::string signature(std::span<const std::uint8_t> bytes, std::string_view key) {
  std::string inner = md5Hex(bytes);
  // The key follows the 32 hexadecimal digits, not the 16 raw digest bytes. The text overload then
  // hashes the joined string, so a key counts up to its first NUL.
  inner.append(key);
  return md5Hex(std::string_view(inner));
}

}  // namespace sdk
