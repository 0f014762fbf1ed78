/*
 * Compares htmlEscaped with exact expected texts: empty input, non-ASCII text that passes through
 * unchanged, and each of the five escaped characters in at least one row, an existing reference
 * included.
 */
#include "platform/foundation/html_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HtmlTextTest, MarkupAndQuotesBecomeReferencesAndTheRestStays) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text, é and 🙂", "plain text, é and 🙂"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a \"quoted\" & b", "a &quot;quoted&quot; &amp; b"},
      {"&amp;", "&amp;amp;"},  // escaped again, never taken for a reference
  };
  for (const Case& c : cases) EXPECT_EQ(htmlEscaped(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform
