#include "sdk/base/gzip.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace sdk {
namespace {

constexpr std::size_t kDeflateStep = 16384;
constexpr int kGzipWindowBits = 31;       // 15 + 16: gzip wrapper
constexpr int kAutoDetectWindowBits = 47;  // 15 + 32: gzip or zlib header
constexpr int kMemoryLevel = 8;
// Scratch buffers above this size are given back after use rather than kept per thread.
constexpr std::size_t kScratchKeep = 1 << 20;

// A zlib stream set up once and reset after every use. Setting up a deflate stream costs
// more than compressing a typical request body, hence the reuse.
class ZStream {
 public:
  enum class Kind { deflate, inflate };
  ZStream(Kind kind, int level) : kind_(kind) {
    std::memset(&stream_, 0, sizeof stream_);
    int status = kind == Kind::deflate
                     ? deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY)
                     : inflateInit2(&stream_, kAutoDetectWindowBits);
    ready_ = status == Z_OK;
  }
  ~ZStream() {
    if (!ready_) return;
    if (kind_ == Kind::deflate)
      deflateEnd(&stream_);
    else
      inflateEnd(&stream_);
  }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  bool ready() const { return ready_; }
  z_stream& get() { return stream_; }
  // Back to the freshly initialised state; false when zlib finds the stream broken.
  bool reset() { return (kind_ == Kind::deflate ? deflateReset(&stream_) : inflateReset(&stream_)) == Z_OK; }

 private:
  Kind kind_;
  bool ready_ = false;
  z_stream stream_;
};

// Per-thread streams: one deflate stream per level (-1 and 0..9) and one inflate stream,
// created on first use, plus a scratch output buffer.
struct ThreadStreams {
  std::array<std::unique_ptr<ZStream>, 11> deflaters;
  std::unique_ptr<ZStream> inflater;
  std::vector<std::uint8_t> scratch;
};

ThreadStreams& threadStreams() {
  thread_local ThreadStreams streams;
  return streams;
}

// The thread's stream for `make()`, set up when missing or after a failed reset. Null
// when zlib cannot set one up.
template <class Make>
ZStream* acquire(std::unique_ptr<ZStream>& slot, Make make) {
  if (!slot || !slot->ready()) slot = make();
  return slot->ready() ? slot.get() : nullptr;
}

void release(std::unique_ptr<ZStream>& slot) {
  if (slot && !slot->reset()) slot.reset();
}

void trimScratch(std::vector<std::uint8_t>& scratch) {
  if (scratch.size() > kScratchKeep) std::vector<std::uint8_t>().swap(scratch);
}

std::uint8_t* input(std::span<const std::uint8_t> bytes) { return const_cast<std::uint8_t*>(bytes.data()); }

// Inflates with the exact growth rule: the buffer starts empty and, before each call
// that would find it full, grows by half the input length. Returns the buffer trimmed on
// a clean end, untrimmed otherwise.
std::vector<std::uint8_t> inflateByRule(z_stream& stream, std::span<const std::uint8_t> bytes, bool& ended) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes.size() * 2);
  const std::size_t half = bytes.size() / 2;
  stream.next_in = input(bytes);
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status;
  do {
    if (stream.total_out >= buffer.size()) buffer.resize(buffer.size() + half);
    stream.next_out = buffer.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(buffer.size() - stream.total_out);
    status = inflate(&stream, Z_SYNC_FLUSH);
  } while (status == Z_OK);
  ended = status == Z_STREAM_END;
  if (ended) buffer.resize(stream.total_out);
  return buffer;
}

}  // namespace

bool isGzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() > 1 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::optional<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> bytes, double level) {
  if (bytes.empty() || isGzip(bytes)) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  if (std::isnan(level) || bytes.size() > UINT_MAX) return std::nullopt;
  int zlibLevel = Z_DEFAULT_COMPRESSION;
  if (level >= 0) {
    double rounded = std::round(level * 9.0);
    if (rounded > 9.0) return std::nullopt;  // zlib refuses levels above 9
    zlibLevel = static_cast<int>(rounded);
  }

  ThreadStreams& streams = threadStreams();
  std::unique_ptr<ZStream>& slot = streams.deflaters[static_cast<std::size_t>(zlibLevel + 1)];
  ZStream* zs = acquire(slot, [&] { return std::make_unique<ZStream>(ZStream::Kind::deflate, zlibLevel); });
  if (!zs) return std::nullopt;
  z_stream& stream = zs->get();

  // The output grows in fixed steps of 16 KiB until deflate leaves room to spare.
  std::vector<std::uint8_t>& out = streams.scratch;
  std::size_t length = kDeflateStep;
  if (out.size() < length) out.resize(length);
  stream.next_in = input(bytes);
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status;
  do {
    if (stream.total_out >= length) length += kDeflateStep;
    if (out.size() < length) out.resize(length);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(length - stream.total_out);
    status = deflate(&stream, Z_FINISH);
  } while (stream.avail_out == 0 && status != Z_STREAM_ERROR);

  std::optional<std::vector<std::uint8_t>> result;
  if (status == Z_STREAM_END) result.emplace(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
  release(slot);
  trimScratch(out);
  return result;
}

std::optional<std::vector<std::uint8_t>> gzipDefault(std::span<const std::uint8_t> bytes) { return gzip(bytes, -1); }

std::optional<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> bytes, std::size_t maxOutput) {
  if (bytes.empty() || !isGzip(bytes)) {
    if (bytes.size() > maxOutput) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (bytes.size() > UINT_MAX) return std::nullopt;

  ThreadStreams& streams = threadStreams();
  auto makeInflater = [] { return std::make_unique<ZStream>(ZStream::Kind::inflate, 0); };
  ZStream* zs = acquire(streams.inflater, makeInflater);
  if (!zs) return std::nullopt;
  z_stream& stream = zs->get();

  // Fast path: inflate into the scratch buffer in large steps. Where the stream ends
  // cleanly the bytes are the same whatever the step; only a failed stream's untrimmed
  // length depends on the growth rule, so that case is run again by the rule.
  std::vector<std::uint8_t>& out = streams.scratch;
  if (out.size() < bytes.size() * 4 + 256) out.resize(bytes.size() * 4 + 256);
  stream.next_in = input(bytes);
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status;
  do {
    if (stream.total_out >= out.size()) out.resize(out.size() * 2);
    stream.next_out = out.data() + stream.total_out;
    std::size_t room = out.size() - stream.total_out;
    stream.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
    status = inflate(&stream, Z_SYNC_FLUSH);
  } while (status == Z_OK && stream.total_out <= maxOutput);
  if (stream.total_out > maxOutput) {
    // Stopped as soon as the output passed the bound, whatever else the stream holds.
    release(streams.inflater);
    trimScratch(out);
    return std::nullopt;
  }

  std::vector<std::uint8_t> result;
  if (status == Z_STREAM_END) {
    result.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
    release(streams.inflater);
  } else {
    if (!zs->reset()) {
      streams.inflater.reset();
      zs = acquire(streams.inflater, makeInflater);
      if (!zs) return std::nullopt;
    }
    bool ended = false;
    result = inflateByRule(zs->get(), bytes, ended);
    release(streams.inflater);
  }
  trimScratch(out);
  return result;
}

}  // namespace sdk
