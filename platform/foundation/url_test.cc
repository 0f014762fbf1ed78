#include "platform/foundation/url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Parts {
  const char* text;
  const char* scheme;
  const char* host;
  std::optional<int> port;
  const char* path;
  const char* query;  // null: no query
  const char* fragment;  // null: no fragment
};

TEST(UrlTest, PartsOfValidUrls) {
  for (const auto& c : std::vector<Parts>{
           {"http://example.com/a/b?x=1&y=2#top", "http", "example.com", std::nullopt, "/a/b", "x=1&y=2", "top"},
           {"https://api.example.com:8443/v1/init", "https", "api.example.com", 8443, "/v1/init", nullptr, nullptr},
           {"HTTPS://Example.COM", "https", "Example.COM", std::nullopt, "", nullptr, nullptr},
           {"http://127.0.0.1:8080/", "http", "127.0.0.1", 8080, "/", nullptr, nullptr},
           {"http://[::1]:99/x", "http", "::1", 99, "/x", nullptr, nullptr},
           {"https://a.b/p?", "https", "a.b", std::nullopt, "/p", "", nullptr},
           {"https://a.b/p/../q/./r", "https", "a.b", std::nullopt, "/p/../q/./r", nullptr, nullptr},
           {"https://a.b/p?q=a#b?c", "https", "a.b", std::nullopt, "/p", "q=a", "b?c"},
           {"myapp://action?x=1", "myapp", "action", std::nullopt, "", "x=1", nullptr},
           {"myapp://openUrl/more/path?u=http%3A%2F%2Fx", "myapp", "openUrl", std::nullopt, "/more/path",
            "u=http%3A%2F%2Fx", nullptr},
           {"x-app.v2+beta://host", "x-app.v2+beta", "host", std::nullopt, "", nullptr, nullptr},
           {"myapp://", "myapp", "", std::nullopt, "", nullptr, nullptr},
           {"myapp:///only/path", "myapp", "", std::nullopt, "/only/path", nullptr, nullptr},
           {"file:///tmp/a%20b.txt", "file", "", std::nullopt, "/tmp/a%20b.txt", nullptr, nullptr},
           {"mailto:help@example.com?subject=Hi", "mailto", "", std::nullopt, "help@example.com", "subject=Hi", nullptr},
           {"tel:+15551234", "tel", "", std::nullopt, "+15551234", nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.text);
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->hasQuery(), c.query != nullptr);
    EXPECT_EQ(url->query(), c.query ? c.query : "");
    EXPECT_EQ(url->hasFragment(), c.fragment != nullptr);
    EXPECT_EQ(url->fragment(), c.fragment ? c.fragment : "");
  }
}

TEST(UrlTest, UserAndPasswordAreDecoded) {
  auto url = Url::parse("ftp://us%40er:p%3Ass@files.example.com/pub");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->user(), "us@er");
  EXPECT_EQ(url->password(), "p:ss");
  EXPECT_EQ(url->host(), "files.example.com");
}

TEST(UrlTest, RefusesInvalidText) {
  for (const char* bad : {
           "",
           "example.com/path",         // no scheme
           "://host",                  // empty scheme
           "1app://host",              // scheme must start with a letter
           "my_app://host",            // '_' not allowed in a scheme
           "http://",                  // network scheme without a host
           "https:///path",            // idem
           "http:relative",            // idem
           "http://a b/",              // space
           "http://h/a b",             // space in the path
           "http://h/?q=a b",          // space in the query
           "http://h/\xC3\xA9",        // non-ASCII
           "http://h/\t",              // control
           "http://h/a\"b",            // quote
           "http://h/a<b>",            // angle brackets
           "http://h/{x}",             // braces
           "http://h/%zz",             // bad escape
           "http://h/%4",              // cut escape
           "http://h/p%",              // '%' at the end
           "http://h/p#a#b",           // second '#'
           "http://h:99999/",          // port out of range
           "http://h:12ab/",           // port not a number
           "http://[::zz]/",           // bad IPv6 address
           "http://[::1/x",            // unclosed IPv6 address
       }) {
    std::string error;
    EXPECT_FALSE(Url::parse(bad, &error)) << '"' << bad << '"';
    EXPECT_FALSE(error.empty()) << '"' << bad << '"';
  }
}

TEST(UrlTest, QueryItemsAreDecoded) {
  auto url = Url::parse("myapp://pay?order=A%26B&name=%E6%97%A5%E6%9C%AC&flag&&empty=&plus=a+b&bad=%E6&x=1=2");
  ASSERT_TRUE(url);
  std::vector<QueryItem> expected = {
      {"order", "A&B"},   {"name", "日本"}, {"flag", std::nullopt}, {"empty", ""},
      {"plus", "a+b"},    {"bad", "%E6"},   {"x", "1=2"},
  };
  EXPECT_EQ(url->queryItems(), expected);
  EXPECT_EQ(url->queryValue("order"), "A&B");
  EXPECT_EQ(url->queryValue("flag"), std::nullopt);
  EXPECT_EQ(url->queryValue("missing"), std::nullopt);
}

TEST(UrlTest, WithQueryItemEncodesAndKeepsTheFragment) {
  auto url = Url::parse("https://h.example/p#frag");
  ASSERT_TRUE(url);
  Url one = url->withQueryItem("a b", "x&y=z?");
  EXPECT_EQ(one.absoluteString(), "https://h.example/p?a%20b=x%26y%3Dz%3F#frag");
  Url two = one.withQueryItem("k", "日");
  EXPECT_EQ(two.absoluteString(), "https://h.example/p?a%20b=x%26y%3Dz%3F&k=%E6%97%A5#frag");
  EXPECT_EQ(two.queryValue("a b"), "x&y=z?");
  EXPECT_EQ(two.queryValue("k"), "日");
  EXPECT_EQ(two.fragment(), "frag");
  // What it builds parses back to the same parts.
  auto reparsed = Url::parse(two.absoluteString());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(reparsed->query(), two.query());

  auto emptyQuery = Url::parse("https://h.example/p?");
  ASSERT_TRUE(emptyQuery);
  EXPECT_EQ(emptyQuery->withQueryItem("a", "1").absoluteString(), "https://h.example/p?a=1");
}

TEST(UrlTest, RemovePercentEncoding) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  for (const auto& c : std::vector<Case>{
           {"", ""},
           {"plain", "plain"},
           {"a%20b", "a b"},
           {"a+b", "a+b"},
           {"%E6%97%A5%e6%9c%ac", "日本"},
           {"100%25", "100%"},
           {"%2541", "%41"},
           {"100%", std::nullopt},
           {"%4", std::nullopt},
           {"%G0", std::nullopt},
           {"%E6%97", std::nullopt},   // cut UTF-8 sequence
           {"%C0%AF", std::nullopt},   // overlong form
           {"%ED%A0%80", std::nullopt},  // surrogate
           {"%FF", std::nullopt},
           {"%00", std::string(1, '\0')},
       }) {
    EXPECT_EQ(removePercentEncoding(c.in), c.out) << c.in;
  }
}

TEST(UrlTest, PercentEncodeCharacterSets) {
  std::string all = "aZ09-._~!$&'()*+,/:;=?@ #%日";
  EXPECT_EQ(percentEncode(all), "aZ09-._~%21%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%20%23%25%E6%97%A5");
  EXPECT_EQ(percentEncode(all, UrlCharacters::query), "aZ09-._~!$&'()*+,/:;=?@%20%23%25%E6%97%A5");
  EXPECT_EQ(percentEncode(all, UrlCharacters::path), "aZ09-._~!$&'()*+,/:%3B=%3F@%20%23%25%E6%97%A5");
  EXPECT_EQ(removePercentEncoding(percentEncode(all)), all);
}

TEST(UrlTest, FilePaths) {
  auto url = Url::fromFilePath("/tmp/dir with space/日.txt");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "file:///tmp/dir%20with%20space/%E6%97%A5.txt");
  EXPECT_EQ(url->filePath(), "/tmp/dir with space/日.txt");
  EXPECT_FALSE(Url::fromFilePath("relative/path"));
  EXPECT_EQ(Url::parse("https://h/x%20y")->filePath(), std::nullopt);
  EXPECT_EQ(Url::parse("https://h/x%20y")->decodedPath(), "/x y");
}

}  // namespace
}  // namespace platform
