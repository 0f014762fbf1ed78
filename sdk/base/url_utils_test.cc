/*
 * Checks urlDecode and queryParameters against literal inputs, with refused escapes expected as
 * nullopt and refused query pieces expected to be absent from the result.
 */
#include "sdk/base/url_utils.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

using platform::Json;

TEST(UrlDecode, RemovesPercentEscapesAndRefusesBadOnes) {
  // "%2525" shows that decoding runs once, giving "%25" and not "%". "%C3" is a lone lead byte and
  // "%ED%A0%80" a surrogate, so both fail the UTF-8 check.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a%20b", "a b"},        {"%E4%B8%AD", "\u4e2d"}, {"a+b", "a+b"},   {"%2525", "%25"},
      {"plain", "plain"},      {"", ""},               {"%41%6a", "Aj"}, {"%00", std::string(1, '\0')},
      {"%", std::nullopt},     {"%4", std::nullopt},   {"%zz", std::nullopt}, {"a%2", std::nullopt},
      {"%FF", std::nullopt},   {"%C3", std::nullopt},  {"%C3%A9", "\u00e9"},  {"%ED%A0%80", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(urlDecode(text), expected) << text;
}

TEST(QueryParameters, SplitsTheQueryIntoDecodedValues) {
  // The second "order" wins, "flag" and "x=1=2" are dropped for not having exactly one "=", and an
  // empty name or value is kept.
  EXPECT_EQ(queryParameters("kqsdk://pay?order=A%201&amount=6&order=B&flag&x=1=2&=empty&v=#frag=1"),
            (Json{{"order", "B"}, {"amount", "6"}, {"", "empty"}, {"v", ""}}));
  EXPECT_EQ(queryParameters("https://h/p?a=%zz&b=2"), (Json{{"b", "2"}}));
  EXPECT_EQ(queryParameters("https://h/p?a%20b=1"), (Json{{"a%20b", "1"}}));
  EXPECT_EQ(queryParameters("https://h/p?q=1?2"), (Json{{"q", "1?2"}}));
  EXPECT_EQ(queryParameters("https://h/p"), Json::object());
  EXPECT_EQ(queryParameters("https://h/p#a=1?b=2"), Json::object());
  EXPECT_EQ(queryParameters(""), Json::object());
}

}  // namespace
}  // namespace sdk
