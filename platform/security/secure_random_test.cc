#include "platform/security/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

// Every size comes back whole, from nothing to far more than one kernel call's worth of
// small reads, and no two draws are alike.
TEST(SecureRandomTest, FillsEverySizeAndDrawsDiffer) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{257}, std::size_t{1} << 20}) {
    SCOPED_TRACE(count);
    auto bytes = secureRandomBytes(count);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), count);
    if (count >= 16) {
      EXPECT_FALSE(std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b == 0; }));
    }
  }
  auto a = secureRandomBytes(32), b = secureRandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace platform
