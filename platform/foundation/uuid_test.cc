/*
 * Checks generated UUIDs for shape, case, fixed digits and repeats, and the shape check against
 * near misses.
 */
#include "platform/foundation/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(UuidTest, RandomVersion4InUpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = makeUuidString();
    ASSERT_TRUE(isUuidString(id)) << id;
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    // Byte 6 starts at position 14: twelve digits and two dashes precede it. Byte 8 likewise
    // starts at 16 + 3 = 19.
    EXPECT_EQ(id[14], '4') << id;                                     // version
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, ShapeCheck) {
  EXPECT_TRUE(isUuidString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_TRUE(isUuidString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
  // Covers wrong lengths as well as texts of exactly 36 characters with one wrong character, a G
  // or an underscore.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                          "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
    EXPECT_FALSE(isUuidString(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform
