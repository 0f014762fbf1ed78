/*
 * Checks the digest functions against published values and against each other. The cases cover how
 * text and byte input differ at a NUL, how a signature is composed, and whether concurrent callers
 * get the same answers.
 */
#include "sdk/base/digest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sdk {
namespace {

// The span views the caller's characters without copying, so the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Md5Hex, KnownDigests) {
  // RFC 1321 test suite.
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(md5Hex(bytesOf("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Hex, TextStopsAtTheFirstNulButBytesDoNot) {
  // The length 7 is needed: built from the literal alone, the string would end at the NUL and the
  // test would compare abc with itself.
  std::string withNul("abc\0def", 7);
  EXPECT_EQ(md5Hex(withNul), md5Hex("abc"));
  EXPECT_EQ(md5Hex(std::string_view(withNul)), md5Hex("abc"));
  EXPECT_NE(md5Hex(bytesOf(withNul)), md5Hex("abc"));
}

TEST(Sha256Hex, KnownDigestsIncludingNulBytes) {
  // FIPS 180-2 examples.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length of 4 keeps the trailing NUL in the hashed input.
  EXPECT_NE(sha256Hex(std::string_view("abc\0", 4)), sha256Hex("abc"));
}

TEST(Signature, IsTheDigestOfTheBodyDigestFollowedByTheKey) {
  std::string body = R"({"a":1})";
  EXPECT_EQ(signature(bytesOf(body), "secret"), md5Hex(md5Hex(body) + "secret"));
  // With an empty body and key, the second pass hashes the 32 digits of the empty input's MD5.
  EXPECT_EQ(signature(bytesOf(""), ""), md5Hex(std::string("d41d8cd98f00b204e9800998ecf8427e")));
}

TEST(Md5Hex, GivesTheSameDigestsFromManyThreads) {
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The 8 threads make 500 digests
  // each, 4000 in total, reusing their thread's context.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 500; ++i)
        if (md5Hex("abc") != "900150983cd24fb0d6963f7d28e17f72") ++mismatches[t];
    });
  }
  // Joining first makes the counts complete and visible to this thread before they are read.
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace sdk
