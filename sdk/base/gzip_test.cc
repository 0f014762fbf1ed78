#include "sdk/base/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <thread>

#include "platform/foundation/json.h"

namespace sdk {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A request-like JSON body of about `size` bytes.
Bytes jsonBody(std::size_t size) {
  platform::Json body = platform::Json::object();
  for (int i = 0; platform::toJsonText(body).size() < size; ++i)
    body["key" + std::to_string(i)] = "value " + std::to_string(i * 7919) + " of the body";
  return bytesOf(platform::toJsonText(body));
}

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// The reference: a freshly initialised stream with the stated parameters, given output
// room in steps of 16 KiB. (The steps matter: at level 0 zlib sizes stored blocks by the
// output room it has, so one big buffer would give other bytes.)
Bytes freshDeflate(const Bytes& input, int level) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  stream.next_in = const_cast<std::uint8_t*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    out.resize(out.size() + 16384);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
    EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) << status;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Everything a truncated or corrupt stream inflates to, with room to spare.
Bytes inflatableBytes(const Bytes& input) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 47), Z_OK);
  Bytes out(input.size() * 64 + 1024);
  stream.next_in = const_cast<std::uint8_t*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  while (inflate(&stream, Z_SYNC_FLUSH) == Z_OK) {
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(IsGzip, NeedsTheTwoMagicBytes) {
  EXPECT_FALSE(isGzip(Bytes{}));
  EXPECT_FALSE(isGzip(Bytes{0x1F}));
  EXPECT_FALSE(isGzip(Bytes{0x1F, 0x8C}));
  EXPECT_FALSE(isGzip(Bytes{0x8B, 0x1F}));
  EXPECT_TRUE(isGzip(Bytes{0x1F, 0x8B}));
}

TEST(Gzip, EmptyAndGzipInputComeBackUnchanged) {
  EXPECT_EQ(gzipDefault(Bytes{}), Bytes{});
  Bytes already = *gzipDefault(bytesOf("hello"));
  EXPECT_EQ(gzip(already, 1.0), already);
  Bytes magicOnly{0x1F, 0x8B, 0x00};
  EXPECT_EQ(gzip(magicOnly, 0.5), magicOnly);
  EXPECT_EQ(gunzip(Bytes{}), Bytes{});
  EXPECT_EQ(gunzip(bytesOf("{\"plain\":1}")), bytesOf("{\"plain\":1}"));
  EXPECT_EQ(gunzip(Bytes{0x1F}), Bytes{0x1F});
}

TEST(Gzip, OutputIsExactlyThatOfAFreshStreamAtEveryLevel) {
  const std::vector<std::pair<double, int>> levels = {{-1, Z_DEFAULT_COMPRESSION}, {-0.5, Z_DEFAULT_COMPRESSION},
                                                      {0, 0},   {0.5, 5}, {0.3, 3}, {1.0, 9}, {1.05, 9}};
  const std::vector<Bytes> inputs = {bytesOf("a"), jsonBody(2048), randomBytes(40000, 1), jsonBody(70000)};
  for (const auto& [level, zlibLevel] : levels) {
    for (const Bytes& input : inputs) {
      // Twice: the second call runs on the thread's reused stream.
      for (int round = 0; round < 2; ++round) {
        auto out = gzip(input, level);
        ASSERT_TRUE(out) << level;
        EXPECT_EQ(*out, freshDeflate(input, zlibLevel)) << "level " << level << " size " << input.size();
        EXPECT_TRUE(isGzip(*out));
        EXPECT_EQ(gunzip(*out), input);
      }
    }
  }
}

TEST(Gzip, RefusesLevelsZlibDoesNotHave) {
  Bytes input = bytesOf("payload");
  EXPECT_FALSE(gzip(input, 1.2));
  EXPECT_FALSE(gzip(input, std::nan("")));
  EXPECT_FALSE(gzip(input, 1e300));
  EXPECT_TRUE(gzip(input, 1.0));
}

TEST(Gunzip, InflatesLargeAndHighlyCompressedStreams) {
  Bytes zeros(3 << 20, 0);
  Bytes packed = *gzip(zeros, 1.0);
  EXPECT_LT(packed.size(), 10000u);
  EXPECT_EQ(gunzip(packed), zeros);
  // Inflation ends with the first gzip member; whatever follows it is ignored.
  Bytes first = *gzipDefault(bytesOf("{\"a\":1}"));
  Bytes two = first;
  Bytes second = *gzipDefault(bytesOf("{\"b\":2}"));
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(gunzip(two), bytesOf("{\"a\":1}"));
}

// A stream that does not end cleanly comes back as the whole output buffer: the buffer
// starts empty and grows by half the input length whenever it is full before a call,
// so its length is the first multiple of that step above what could be inflated.
TEST(Gunzip, ATruncatedStreamGivesTheUntrimmedBufferWhichStrictJsonRefuses) {
  Bytes body = jsonBody(2048);
  Bytes packed = *gzipDefault(body);
  for (std::size_t keep : {std::size_t{2}, std::size_t{10}, std::size_t{11}, packed.size() / 3, packed.size() / 2,
                           packed.size() - 8, packed.size() - 1}) {
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep));
    std::size_t half = cut.size() / 2;
    std::size_t inflated = inflatableBytes(cut).size();
    std::size_t expected = (inflated / half + 1) * half;

    auto out = gunzip(cut);
    ASSERT_TRUE(out) << keep;
    ASSERT_EQ(out->size(), expected) << "kept " << keep << " inflated " << inflated;
    EXPECT_TRUE(std::equal(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(inflated), body.begin()));
    EXPECT_TRUE(std::all_of(out->begin() + static_cast<std::ptrdiff_t>(inflated), out->end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(platform::parseJson(std::span<const std::uint8_t>(*out))) << keep;
  }
}

TEST(Gunzip, ACorruptChecksumGivesTheUntrimmedBufferToo) {
  Bytes body = jsonBody(2048);
  Bytes packed = *gzipDefault(body);
  packed[packed.size() - 6] ^= 0xFF;  // inside the CRC-32 of the trailer
  std::size_t half = packed.size() / 2;
  // Everything inflates; the check fails at the end. The step does not divide the body
  // length here, so the buffer is the next multiple of it.
  ASSERT_NE(body.size() % half, 0u);
  auto out = gunzip(packed);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), (body.size() / half + 1) * half);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), out->begin()));
  EXPECT_FALSE(platform::parseJson(std::span<const std::uint8_t>(*out)));
  // The thread's stream is still good afterwards.
  EXPECT_EQ(gunzip(*gzipDefault(body)), body);
}

TEST(Gzip, ManyThreadsGetTheSameBytesAsOneThread) {
  struct Job {
    Bytes input;
    double level;
    Bytes packed;
  };
  std::vector<Job> jobs;
  for (unsigned i = 0; i < 6; ++i) {
    Bytes input = i % 2 ? jsonBody(1000 + 900 * i) : randomBytes(3000 + 5000 * i, i);
    double level = i % 3 == 0 ? -1 : i * 0.2;
    Bytes packed = *gzip(input, level);
    jobs.push_back({std::move(input), level, std::move(packed)});
  }
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        const Job& job = jobs[static_cast<std::size_t>(t + round) % jobs.size()];
        if (gzip(job.input, job.level) != job.packed) ++failures[static_cast<std::size_t>(t)];
        if (gunzip(job.packed) != job.input) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace sdk
