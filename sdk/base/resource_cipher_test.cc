/*
 * Checks the cipher's byte layout, its size limits and the JSON readers built on it. The layout
 * test recomputes the XOR independently from the key found in the output, so it would catch a
 * change that still round-trips but breaks data already written.
 */
#include "sdk/base/resource_cipher.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sdk {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ResourceCipher, LayoutIsKeyThenBytesXoredWithTheKeyByIndexModSixteen) {
  // Sizes on both sides of the 16-byte block edge run the word loop, the tail loop and the two
  // together: 15 is tail only, 32 is blocks only, 33 is two blocks and one tail byte.
  for (std::size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    Bytes plain(size);
    // The counter is a byte and wraps after 255, which the 1000-byte case reaches.
    std::iota(plain.begin(), plain.end(), std::uint8_t{7});
    auto sealed = encipherResource(plain);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), size + 16);
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ((*sealed)[16 + i], plain[i] ^ (*sealed)[i % 16]) << "byte " << i << " of " << size;
    EXPECT_EQ(decipherResource(*sealed), plain);
  }
}

TEST(ResourceCipher, EveryCallDrawsAFreshKey) {
  Bytes plain = bytesOf("same text");
  // Equal results would need two equal 128-bit random keys, so a chance failure is not a practical
  // concern.
  EXPECT_NE(encipherResource(plain), encipherResource(plain));
}

TEST(ResourceCipher, ShortInputs) {
  EXPECT_EQ(encipherResource(Bytes{}), Bytes{});
  // 15 bytes cannot hold a key, while 16 hold a key and no data; both give empty output.
  EXPECT_EQ(decipherResource(Bytes(15, 1)), Bytes{});
  EXPECT_EQ(decipherResource(Bytes(16, 1)), Bytes{});
  Bytes seventeen(16, 0x5A);
  // The last byte is data byte 0, so key[0] = 0x5A turns it back into 'x'.
  seventeen.push_back(0x5A ^ 'x');
  EXPECT_EQ(decipherResource(seventeen), bytesOf("x"));
}

TEST(ResourceCipher, BufferVariantsWriteInPlaceAndRefuseSmallBuffers) {
  Bytes plain = bytesOf("a line of the log file, scrambled with its own key");
  Bytes out(plain.size() + 16);
  ASSERT_EQ(encipherResourceInto(plain, out), plain.size() + 16);
  Bytes back(plain.size());
  ASSERT_EQ(decipherResourceInto(out, back), plain.size());
  EXPECT_EQ(back, plain);
  // One byte less than encipher needs.
  Bytes small(plain.size() + 15);
  EXPECT_FALSE(encipherResourceInto(plain, small));
  EXPECT_FALSE(decipherResourceInto(out, std::span<std::uint8_t>(back.data(), back.size() - 1)));
  EXPECT_EQ(encipherResourceInto(Bytes{}, small), 0u);
  EXPECT_EQ(decipherResourceInto(Bytes(10), small), 0u);
  // In place: out == in.
  Bytes key(16, 0x33), data = plain;
  xorWithResourceKey(key.data(), data.data(), data.data(), data.size());
  xorWithResourceKey(key.data(), data.data(), data.data(), data.size());
  EXPECT_EQ(data, plain);
}

TEST(DecipherJson, ParsesStrictlyAndGivesNullForAbsentOrBadInput) {
  auto sealed = [](std::string_view text) { return *encipherResource(bytesOf(text)); };
  EXPECT_EQ(decipherJson(sealed(R"({"appCode":"kq"})")), (platform::Json{{"appCode", "kq"}}));
  EXPECT_EQ(decipherJson(sealed("[1,2]")), (platform::Json::array({1, 2})));
  EXPECT_FALSE(decipherJson(std::optional<Bytes>()));
  EXPECT_FALSE(decipherJson(sealed("{\"a\":1} trailing")));
  // The length of 8 takes in the NUL after the 7 characters of JSON, and the parser has to refuse
  // it.
  EXPECT_FALSE(decipherJson(sealed(std::string_view("{\"a\":1}\0", 8))));
  EXPECT_FALSE(decipherJson(sealed("42")));
  // A key with no data deciphers to empty text, which is not JSON.
  EXPECT_FALSE(decipherJson(Bytes(16, 0)));
  // Plain (not enciphered) JSON deciphers to garbage.
  EXPECT_FALSE(decipherJson(bytesOf(R"({"appCode":"kq","more":"text to pass sixteen"})")));
}

}  // namespace
}  // namespace sdk
