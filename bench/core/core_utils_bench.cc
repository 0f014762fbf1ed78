// gzip, gunzip, md5Hex and signature of a 2 KB JSON body, each beside the best raw use
// of zlib and OpenSSL on the same bytes: a reused stream with a preallocated output
// buffer, a digest fetched once with a reused context. The ratios are printed at the end
// (medians with --benchmark_repetitions; add --benchmark_enable_random_interleaving=true
// on a busy machine).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/ratio_report.h"
#include "platform/foundation/json.h"
#include "sdk/base/digest.h"
#include "sdk/base/gzip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request body as the SDK sends it: about 2 KB of JSON.
const Bytes& body() {
  // Built once, on the first call, and shared from then on, so both sides of each pair work on the
  // same bytes.
  static const Bytes bytes = [] {
    platform::Json json = platform::Json::object();
    json["timestamp"] = 1718000000;
    json["token"] = "3f9c2a7e5b1d4c6a8e0f2b4d6c8a0e1f";
    // Adds parameters until the text reaches 2048 bytes, so the body ends slightly above that. The
    // unsigned product wraps at 32 bits and scatters the values the same way in every run: i = 1
    // gives "value-35761", i = 2 gives "value-4226".
    for (int i = 0; platform::toJsonText(json).size() < 2048; ++i)
      json["param" + std::to_string(i)] = "value-" + std::to_string(i * 2654435761u % 100000);
    std::string text = platform::toJsonText(json);
    return Bytes(text.begin(), text.end());
  }();
  return bytes;
}

const Bytes& packed() {
  // Both gunzip cases unpack this one stream, so their times differ by the unpacking alone. The
  // result is dereferenced unchecked, so compression has to succeed here.
  static const Bytes bytes = *sdk::gzipDefault(body());
  return bytes;
}

constexpr const char* kKey = "sign-key-0123456789";

// ---- gzip ----------------------------------------------------------------------------

void BM_Gzip_Sdk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sdk::gzipDefault(body()));
}

void BM_Gzip_Zlib(benchmark::State& state) {
  z_stream stream{};
  // 31 is 15 + 16: the largest window, 32 KB, with a gzip header and trailer instead of zlib's.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the stream's settings, so it is taken after the init. With this much room
  // a single Z_FINISH call can complete the stream.
  Bytes out(deflateBound(&stream, body().size()));
  for (auto _ : state) {
    // Keeps the allocated state and settings but clears the totals, so total_out below is this
    // iteration's size alone.
    deflateReset(&stream);
    stream.next_in = const_cast<std::uint8_t*>(body().data());
    stream.avail_in = static_cast<uInt>(body().size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    benchmark::DoNotOptimize(stream.total_out);
  }
  deflateEnd(&stream);
}

// ---- gunzip --------------------------------------------------------------------------

void BM_Gunzip_Sdk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sdk::gunzip(packed()));
}

void BM_Gunzip_Zlib(benchmark::State& state) {
  z_stream stream{};
  // 47 is 15 + 32: the largest window, with the gzip or zlib header detected from the data.
  inflateInit2(&stream, 47);
  // The unpacked size is known to be the body's, so one inflate call has room for all of it, with
  // 64 bytes to spare.
  Bytes out(body().size() + 64);
  for (auto _ : state) {
    inflateReset(&stream);
    stream.next_in = const_cast<std::uint8_t*>(packed().data());
    stream.avail_in = static_cast<uInt>(packed().size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_SYNC_FLUSH);
    benchmark::DoNotOptimize(stream.total_out);
  }
  inflateEnd(&stream);
}

// ---- MD5 -----------------------------------------------------------------------------

struct RawMd5 {
  // The algorithm is looked up once here, which keeps that cost out of the timed loops. The object
  // owns both handles and frees them in its destructor.
  RawMd5() : md(EVP_MD_fetch(nullptr, "MD5", nullptr)), context(EVP_MD_CTX_new()) {}
  ~RawMd5() {
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
  }
  // Writes 16 bytes to out. The init call starts a fresh digest on the same context, so one object
  // can serve any number of calls in turn.
  void digest(const void* data, std::size_t size, unsigned char* out) {
    unsigned int length = 0;
    EVP_DigestInit_ex(context, md, nullptr);
    EVP_DigestUpdate(context, data, size);
    EVP_DigestFinal_ex(context, out, &length);
  }
  EVP_MD* md;
  EVP_MD_CTX* context;
};

// Writes exactly 32 characters, high half of each byte first (0x3F becomes "3f"), and no
// terminating null, so callers must carry the length themselves.
void toHex(const unsigned char* digest, char* hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
}

void BM_Md5Hex_Sdk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sdk::md5Hex(body()));
}

void BM_Md5Hex_OpenSsl(benchmark::State& state) {
  RawMd5 md5;
  unsigned char digest[16];
  for (auto _ : state) {
    md5.digest(body().data(), body().size(), digest);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_Signature_Sdk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sdk::signature(body(), kKey));
}

void BM_Signature_OpenSsl(benchmark::State& state) {
  RawMd5 md5;
  const std::size_t keyLength = std::char_traits<char>::length(kKey);
  // Holds the body's 32 hex digits followed by the key. The 19-character key makes 51 bytes in
  // use; a key above 32 characters would not fit.
  char inner[64];
  // The key is placed once, before the loop, because each iteration rewrites only the first 32
  // bytes.
  std::copy(kKey, kKey + keyLength, inner + 32);
  unsigned char digest[16];
  char hex[32];
  for (auto _ : state) {
    md5.digest(body().data(), body().size(), digest);
    toHex(digest, inner);
    // The signature is the MD5 of the body's hex digest joined to the key. The first digest is
    // already in hex by now, so its buffer can be reused for the second.
    md5.digest(inner, 32 + keyLength, digest);
    toHex(digest, hex);
    benchmark::DoNotOptimize(hex);
  }
}

BENCHMARK(BM_Gzip_Sdk);
BENCHMARK(BM_Gzip_Zlib);
BENCHMARK(BM_Gunzip_Sdk);
BENCHMARK(BM_Gunzip_Zlib);
BENCHMARK(BM_Md5Hex_Sdk);
BENCHMARK(BM_Md5Hex_OpenSsl);
BENCHMARK(BM_Signature_Sdk);
BENCHMARK(BM_Signature_OpenSsl);

// Each SDK function's CPU time over its baseline's (medians when repeated).
void printRatios(const bench::Times& times) {
  std::printf("\nbody %zu bytes, gzip %zu bytes\n", body().size(), packed().size());
  // These strings must match the names of the registered functions, since the measured times are
  // looked up by them. A pair without a ratio, for instance when a filter left out one side,
  // prints no line.
  const std::pair<const char*, const char*> pairs[] = {{"BM_Gzip_Sdk", "BM_Gzip_Zlib"},
                                                       {"BM_Gunzip_Sdk", "BM_Gunzip_Zlib"},
                                                       {"BM_Md5Hex_Sdk", "BM_Md5Hex_OpenSsl"},
                                                       {"BM_Signature_Sdk", "BM_Signature_OpenSsl"}};
  for (const auto& [sdk, raw] : pairs)
    if (std::optional<double> r = bench::ratio(times, sdk, raw))
      std::printf("%-18s / %-22s = %.2fx (CPU time)\n", sdk, raw, *r);
}

}  // namespace

int main(int argc, char** argv) {
  // CPU time is chosen here and named in the printed lines, so the two must change together.
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kCpu, printRatios);
  return bench::runBenchmarks(argc, argv, reporter);
}
