/*
 * Exercises what the mask changes and keeps, the round trip, input that is not compressed again,
 * short or damaged bodies, and the output bound. As the mask is random, encoded bodies are
 * compared by size, flags byte and the bytes after the header. Damaged bodies are judged by the
 * strict JSON parser, because decode still returns bytes for them.
 */
#include "sdk/net/body_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/gzip.h"

namespace sdk {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

const std::string kJson = R"({"name": "value", "list": [1, 2, 3], "nested": {"a": true}})";

TEST(BodyCodec, MaskReplacesHeaderBytesButKeepsTheFlagsByteAndTheStream) {
  // The unmasked stream of the same input serves as the reference for both encoded bodies.
  auto plain = gzipDefault(bytes(kJson));
  ASSERT_TRUE(plain);
  auto first = BodyCodec::encode(bytes(kJson));
  auto second = BodyCodec::encode(bytes(kJson));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), plain->size());
  ASSERT_EQ(second->size(), plain->size());
  EXPECT_EQ((*first)[3], (*plain)[3]);
  EXPECT_EQ((*second)[3], (*plain)[3]);
  EXPECT_TRUE(std::equal(first->begin() + 8, first->end(), plain->begin() + 8)) << "the stream after the header";
  // Seven random bytes each: the chance that both masks agree everywhere is 2^-56.
  bool differ = false;
  for (std::size_t i : {0, 1, 2, 4, 5, 6, 7}) differ = differ || (*first)[i] != (*second)[i];
  EXPECT_TRUE(differ);
  EXPECT_NE(*first, *second);
}

TEST(BodyCodec, DecodeRestoresTheHeaderOfAMaskedStream) {
  // Each round draws a new mask, so the repeats show that decoding does not depend on the random
  // bytes.
  for (int round = 0; round < 16; ++round) {
    auto encoded = BodyCodec::encode(bytes(kJson));
    ASSERT_TRUE(encoded);
    auto decoded = BodyCodec::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text(*decoded), kJson);
  }
}

TEST(BodyCodec, EncodeLeavesEmptyInputAndMasksAlreadyCompressedInputWithoutCompressingAgain) {
  auto empty = BodyCodec::encode({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto gz = gzipDefault(bytes(kJson));
  // The input already starts with the gzip magic, so this call only masks it; the equal size and
  // tail show there was no second compression.
  auto again = BodyCodec::encode(*gz);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), gz->size());
  EXPECT_EQ((*again)[3], (*gz)[3]);
  EXPECT_TRUE(std::equal(again->begin() + 8, again->end(), gz->begin() + 8));
}

TEST(BodyCodec, DecodeOfShortAndUnusualBodies) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    std::string expected;
  };
  // All of these are at most 8 bytes long, so no header is written over them; the 8-byte case sits
  // exactly on the limit.
  const Case cases[] = {
      {"empty", {}, ""},
      {"7 bytes of plain JSON", bytes(R"({"a":1})"), R"({"a":1})"},
      {"8 bytes of plain JSON", bytes(R"({"ab":1})"), R"({"ab":1})"},
      {"a short array", bytes("[1]"), "[1]"},
  };
  for (const auto& c : cases) {
    auto decoded = BodyCodec::decode(c.body);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(text(*decoded), c.expected) << c.name;
  }
  // Longer than 8 bytes, the header is restored whatever the bytes were: plain JSON is
  // taken for a gzip stream and comes out as bytes the strict parser refuses.
  auto plain = BodyCodec::decode(bytes(R"({"status":"success"})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(platform::parseJson(std::span<const std::uint8_t>(*plain)));
}

TEST(BodyCodec, ACorruptStreamDecodesToBytesTheStrictParserRefuses) {
  auto encoded = BodyCodec::encode(bytes(kJson));
  ASSERT_TRUE(encoded);
  // 9 bytes leave one byte after the restored header. The last cut takes 4 of the 8 bytes of the
  // gzip trailer, so the compressed data is complete but the stream does not end cleanly.
  for (std::size_t cut : {std::size_t{9}, encoded->size() / 2, encoded->size() - 4}) {
    std::vector<std::uint8_t> truncated(encoded->begin(), encoded->begin() + static_cast<long>(cut));
    auto decoded = BodyCodec::decode(truncated);
    ASSERT_TRUE(decoded) << cut;
    EXPECT_FALSE(platform::parseJson(std::span<const std::uint8_t>(*decoded))) << cut;
  }
  std::vector<std::uint8_t> flipped = *encoded;
  // Starts after the ten-byte gzip header, because damage in the first 8 bytes would be undone by
  // the restored header.
  for (std::size_t i = 10; i < flipped.size(); i += 3) flipped[i] ^= 0x5A;
  auto decoded = BodyCodec::decode(flipped);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(platform::parseJson(std::span<const std::uint8_t>(*decoded)));
}

// An answer that inflates past the bound stops there (a few kilobytes can hold gigabytes
// of zeros); one that fits comes back whole.
TEST(BodyCodec, DecodeAtMostStopsAtTheBound) {
  constexpr std::size_t kBound = 1u << 20;
  // Exactly the bound, one byte more, and twenty times as much: only the first may come back.
  for (std::size_t size : {kBound, kBound + 1, 20 * kBound}) {
    const std::vector<std::uint8_t> zeros(size, 0);
    std::optional<std::vector<std::uint8_t>> wire = BodyCodec::encode(zeros);
    ASSERT_TRUE(wire);
    std::optional<std::vector<std::uint8_t>> decoded = BodyCodec::decodeAtMost(*wire, kBound);
    EXPECT_EQ(decoded.has_value(), size <= kBound) << size;
    if (decoded) {
      EXPECT_EQ(*decoded, zeros);
    }
  }
  const std::vector<std::uint8_t> shortPlain = bytes("[1]");
  EXPECT_FALSE(BodyCodec::decodeAtMost(shortPlain, 2)) << "a body that is not gzip counts too";
  // The bound is inclusive: the three bytes of "[1]" are refused at 2 and returned whole at 3.
  EXPECT_EQ(BodyCodec::decodeAtMost(shortPlain, 3), shortPlain);
}

}  // namespace
}  // namespace sdk
