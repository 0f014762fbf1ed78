/*
 * Tests the base64 encoder and decoder from both sides. Known pairs fix the exact text, random
 * data checks that decoding undoes encoding, and a list of near misses checks that the decoder
 * accepts only one spelling of a given byte string. The append forms are tested last, because they
 * also promise something about the caller's buffer when decoding fails.
 */
#include "platform/foundation/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace platform {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Test, Rfc4648Vectors) {
  struct Vector {
    const char* plain;
    const char* encoded;
  };
  // The lengths 0 to 6 cover the three possible remainders modulo 3, so no padding, "=" and "=="
  // all occur.
  for (const auto& v : {Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="}, Vector{"foo", "Zm9v"},
                        Vector{"foob", "Zm9vYg=="}, Vector{"fooba", "Zm9vYmE="}, Vector{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64Encode(std::string_view(v.plain)), v.encoded);
    auto decoded = base64Decode(v.encoded);
    ASSERT_TRUE(decoded) << v.encoded;
    EXPECT_EQ(*decoded, bytesOf(v.plain));
  }
}

TEST(Base64Test, EveryByteValueAndLengthRoundTrips) {
  // A fixed seed makes a failing length fail again on the next run.
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 300; ++length) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    // Random bytes need not include every value, so the 256-byte round is overwritten with 0 to
    // 255 in order.
    if (length == 256)
      for (std::size_t i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i);
    std::string text = base64Encode(data);
    EXPECT_EQ(text.size(), base64EncodedLength(length));
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    auto back = base64Decode(text);
    ASSERT_TRUE(back) << length;
    EXPECT_EQ(*back, data);
  }
  // The bits of FB FF BF regroup into the six-bit values 62, 63, 62, 63, which are the two symbols
  // that differ in the URL-safe alphabet.
  EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64Test, RefusesAnythingButCanonicalText) {
  for (const char* bad : {
           "Zg",         // length not a multiple of 4
           "Zm9",        // idem
           "Zm9vY",      // idem
           "Zg=",        // short padding
           "Z===",       // too much padding
           "====",       // padding only
           "Zg==Zg==",   // padding in the middle
           "Zm=v",       // '=' before a data character
           "Zh==",       // non-zero bits after the last byte (one byte)
           "Zm9=",       // non-zero bits after the last byte (two bytes)
           "Zm9v\n",     // line break
           "Zm9 v",      // space
           "Zm9v YmFy",  // space between quanta
           "Zm-v",       // URL-safe alphabet
           "Zm_v",       // idem
           "Zm9v\xC3\xA9==",  // non-ASCII
       }) {
    EXPECT_FALSE(base64Decode(bad)) << '"' << bad << '"';
  }
  // The explicit length keeps the NULs; as a plain C string this would end after "Zm9v" and
  // decode.
  EXPECT_FALSE(base64Decode(std::string_view("Zm9v\0\0\0\0", 8)));
}

TEST(Base64Test, AppendFormsLeaveOutputAloneOnFailure) {
  std::string text = "prefix:";
  base64EncodeAppend(bytesOf("hi"), text);
  EXPECT_EQ(text, "prefix:aGk=");

  std::vector<std::uint8_t> out = {1, 2};
  EXPECT_TRUE(base64DecodeAppend("aGk=", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 'h', 'i'}));
  EXPECT_FALSE(base64DecodeAppend("aGk", out));
  EXPECT_FALSE(base64DecodeAppend("aGk!aGk=", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 'h', 'i'}));
}

}  // namespace
}  // namespace platform
