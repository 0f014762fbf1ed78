#include "sdk/ui/publisher_hosts.h"

#include <gtest/gtest.h>

#include "sdk/base/server_config.h"
#include "sdk/base/url_set.h"
#include "sdk/net/server_host_list.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class PublisherHostsTest : public testing::UiFixture {
 protected:
  PublisherHostsTest() {
    env.install(std::make_unique<ServerHostList>(
        env, std::vector<std::string>{"https://api.publisher.example", "http://10.0.0.7:9000"}));
    auto urls = std::make_shared<UrlSet>();
    urls->orderUrl = "https://pay.publisher.example/order";
    urls->receiptUrl = "not a url";
    state().setUrlSet(urls);
    auto config = std::make_shared<ServerConfig>();
    config->userCentre = std::make_shared<UserCentreConfig>();
    config->userCentre->baseUrl = "https://Centre.Publisher.example:8443/centre";
    state().setServerConfig(config);
  }
};

TEST_F(PublisherHostsTest, OnlyTheWholeHostAndPortOfAKnownListIsThePublishers) {
  struct Case {
    const char* url;
    bool publisher;
  } cases[] = {
      {"https://api.publisher.example/page", true},          // host list
      {"https://API.PUBLISHER.EXAMPLE/page", true},          // case-insensitive
      {"http://10.0.0.7:9000/x", true},                      // host list, explicit port
      {"http://10.0.0.7:9001/x", false},                     // same machine, other port
      {"http://10.0.0.7/x", false},                          // default port is not 9000
      {"https://pay.publisher.example/any", true},           // URL set
      {"https://centre.publisher.example:8443/a", true},     // user-centre URL
      {"https://centre.publisher.example/a", false},         // its port differs
      {"http://127.0.0.1:8480/page", true},                  // string table (and default host)
      {"http://127.0.0.1:8481/page", false},                 // foreign site on loopback
      {"https://evil-api.publisher.example/", false},        // no suffix match
      {"https://api.publisher.example.evil.test/", false},   // no prefix match
      {"https://publisher.example/", false},                 // a parent domain is another host
      {"https://x.api.publisher.example/", false},           // and so is a sub-domain
      {"https://user@evil.test/?api.publisher.example", false},
      {"ftp://api.publisher.example/", false},               // only web schemes
      {"javascript:alert(1)", false},
      {"api.publisher.example", false},                      // not absolute
      {"", false},
  };
  // The second pass answers from the parses the first one kept.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) EXPECT_EQ(publisher_hosts::isPublisherUrl(env, c.url), c.publisher) << c.url;
}

TEST_F(PublisherHostsTest, ABareHostStandsForTheDefaultWebPorts) {
  EXPECT_EQ(publisher_hosts::parseEntry("Web.Example"), (PublisherHost{"web.example", std::nullopt}));
  EXPECT_EQ(publisher_hosts::parseEntry("web.example:81"), (PublisherHost{"web.example", 81}));
  EXPECT_EQ(publisher_hosts::parseEntry("https://web.example/x"), (PublisherHost{"web.example", 443}));
  EXPECT_EQ(publisher_hosts::parseEntry("[::1]:8480"), (PublisherHost{"::1", 8480}));
  for (const char* bad : {"", "web.example/path", "user@web.example", "myapp://action", "http://", "a b"})
    EXPECT_FALSE(publisher_hosts::parseEntry(bad)) << bad;
}

TEST_F(PublisherHostsTest, TheListsAreReadAgainOnEveryCall) {
  EXPECT_TRUE(publisher_hosts::isPublisherUrl(env, "https://pay.publisher.example/order"));
  auto urls = std::make_shared<UrlSet>();
  urls->orderUrl = "https://pay.publisher.example/order";
  state().setUrlSet(urls);
  EXPECT_TRUE(publisher_hosts::isPublisherUrl(env, "https://pay.publisher.example/order"));
  // A set changed in place counts as it is now.
  urls->orderUrl = "https://pay2.publisher.example/order";
  EXPECT_FALSE(publisher_hosts::isPublisherUrl(env, "https://pay.publisher.example/order"));
  EXPECT_TRUE(publisher_hosts::isPublisherUrl(env, "https://pay2.publisher.example/order"));
  state().setUrlSet(std::make_shared<UrlSet>());
  EXPECT_FALSE(publisher_hosts::isPublisherUrl(env, "https://pay2.publisher.example/order"));
}

}  // namespace
}  // namespace sdk
