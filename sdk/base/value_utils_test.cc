/*
 * Covers the blank test, UTF-8 validation and trimming. The blank cases are run through the Json,
 * string, string_view and optional overloads, so that these agree on the same text.
 */
#include "sdk/base/value_utils.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

using platform::Json;

TEST(IsBlank, OnlyATextWithSomethingBesidesWhiteSpaceIsPresent) {
  const std::vector<std::pair<Json, bool>> cases = {
      {Json(), true},
      {Json(""), true},
      {Json("  \n"), true},
      {Json("\t\r\v\f"), true},
      {Json("\u00a0\u2028\u2029\u3000\u2003\u0085\u1680\u202f\u205f"), true},
      {Json(0), true},
      {Json(1.5), true},
      {Json(true), true},
      {Json::array({"x"}), true},
      {Json{{"a", "b"}}, true},
      {Json("0"), false},
      {Json(" a "), false},
      {Json("\u200b"), false},  // zero-width space is a format character, not white space
      {Json("\u00a0x\u3000"), false},
  };
  // The expectation is stated once per Json value. Only strings go on to the text overloads, as
  // the other kinds have no text to pass.
  for (const auto& [value, blank] : cases) {
    EXPECT_EQ(isBlank(value), blank) << value.dump();
    EXPECT_EQ(isNotBlank(value), !blank) << value.dump();
    if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      EXPECT_EQ(isBlank(text), blank) << value.dump();
      EXPECT_EQ(isBlank(std::string_view(text)), blank) << value.dump();
      EXPECT_EQ(isBlank(std::optional<std::string>(text)), blank) << value.dump();
    }
  }
  EXPECT_TRUE(isBlank(std::optional<std::string>()));
  EXPECT_TRUE(isBlank(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(isBlank("x"));
}

TEST(IsBlank, InvalidUtf8IsNotWhiteSpace) {
  // The lengths are given explicitly so that the views hold exactly these bytes. An undecodable
  // start ends the skip at once, leaving the text non-empty and so not blank.
  EXPECT_FALSE(isBlank(std::string_view("\xc2", 1)));        // truncated U+00A0
  EXPECT_FALSE(isBlank(std::string_view("\xc0\xa0", 2)));    // overlong form
  EXPECT_FALSE(isValidUtf8(std::string_view("\xed\xa0\x80", 3)));  // a surrogate
  EXPECT_TRUE(isValidUtf8("a\u00e9\u4e2d\U0001F600"));
}

TEST(TrimWhitespaceAndNewlines, TrimsBothEndsOnly) {
  EXPECT_EQ(trimWhitespaceAndNewlines("\u3000 a b\n\u00a0"), "a b");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("x"), "x");
  // The lone lead byte at the end cannot be decoded, so trimming stops before it and keeps it.
  EXPECT_EQ(trimWhitespaceAndNewlines("a\xc2"), "a\xc2");
  EXPECT_EQ(skipLeadingWhitespace("  a "), "a ");
}

}  // namespace
}  // namespace sdk
