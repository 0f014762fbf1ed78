/*
 * Checks the system backend's folding, mark stripping and ordering on well-formed text, then the
 * replacement of malformed bytes. Expected texts are spelled as UTF-8 bytes.
 */
#include "platform/foundation/unicode_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UnicodeText, FoldsStripsAndOrders) {
  const UnicodeText& u = UnicodeText::system();
  // The literal is split because 'e' is a hexadecimal digit and would otherwise join the \x9F
  // escape.
  EXPECT_EQ(u.caseFolded("Stra\xC3\x9F" "e"), u.caseFolded("STRASSE"));
  EXPECT_EQ(u.caseFolded("\xD0\x96\xD0\x98"), "\xD0\xB6\xD0\xB8");  // Cyrillic capitals
  EXPECT_EQ(u.withoutMarks("\xC3\x85land"), "Aland");
  EXPECT_EQ(u.withoutMarks("plain"), "plain");
  EXPECT_EQ(u.collate("apple", "banana"), -1);
  EXPECT_EQ(u.collate("banana", "apple"), 1);
  EXPECT_EQ(u.collate("same", "same"), 0);
}

TEST(UnicodeText, MalformedBytesReadAsReplacementCharacters) {
  const UnicodeText& u = UnicodeText::system();
  EXPECT_EQ(u.wellFormed("ok \xD0\x96"), "ok \xD0\x96");
  EXPECT_EQ(u.wellFormed("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A lead byte cut off by the end becomes one U+FFFD, and the rest is still folded.
  EXPECT_EQ(u.caseFolded("A\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(u.withoutMarks("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(u.collate("\xFF", "\xFF"), 0);
}

}  // namespace
}  // namespace platform
