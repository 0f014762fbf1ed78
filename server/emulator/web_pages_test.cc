// The emulator's web pages: served on both sites, logged with secrets masked, built
// safely from their queries, the redirect kept to the two sites, and the page that never
// answers released when the emulator stops.

#include "server/emulator/web_pages.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>

#include "platform/foundation/url.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace server {
namespace {

// Gives each test an emulator of its own with a fresh database, and one client per site. A fatal
// failure in SetUp keeps the test body from running, so the bodies use the pointers unchecked.
class WebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = testing_support::builtBundleFiles();
    ASSERT_TRUE(files) << "the build has no resource bundle";
    auto texts = ProtocolTexts::fromDictionary(*files->strings);
    ASSERT_TRUE(texts);
    EmulatorOptions options;
    options.databasePath = db.path / "emulator.sqlite";
    std::string error;
    emulator = PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    publisher = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
    auto foreignUrl = platform::Url::parse(emulator->foreignBaseUrl());
    ASSERT_TRUE(foreignUrl && foreignUrl->port());
    // Both sites are reached on the same loopback address, so the port alone tells them apart.
    EXPECT_NE(*foreignUrl->port(), emulator->port());
    foreign = std::make_unique<httplib::Client>("127.0.0.1", *foreignUrl->port());
  }

  // Declared first so that it is destroyed last: the clients go first, then the emulator, and only
  // then the directory that holds its database.
  testing_support::ScopedTempDir db{"gs-web-pages-"};
  std::unique_ptr<PublisherEmulator> emulator;
  std::unique_ptr<httplib::Client> publisher, foreign;
};

TEST_F(WebPagesTest, BothSitesServeThePagesAndTheLogMasksSecrets) {
  for (const char* path : {"/web/usercentre", "/web/popup?size=small", "/web/popup?size=full", "/web/agreement.html",
                           "/web/privacy.html", "/web/dialogs", "/web/bridge?post=pay&body=x"}) {
    auto res = publisher->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos) << path;
  }
  EXPECT_EQ(publisher->Get("/web/nothing-here")->status, 404);
  // The pages post to the string table's message names and link to its scheme.
  std::string centre = publisher->Get("/web/usercentre")->body;
  EXPECT_NE(centre.find("gameshell://close"), std::string::npos);
  // The quotes appear as entities because the name stands inside an onclick attribute.
  EXPECT_NE(centre.find("messageHandlers[&quot;pay&quot;]"), std::string::npos);
  EXPECT_NE(centre.find("messageHandlers[&quot;subpage&quot;]"), std::string::npos);

  // Drops the entries of the page loads above, so that the log holds exactly the two requests that
  // follow.
  emulator->clearWebRequests();
  publisher->Get("/web/usercentre", {{"X-Session-Token", "secret-token-1234"}, {"Accept-Language", "en"}});
  foreign->Get("/web/foreign");
  auto log = emulator->webRequests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].site, "publisher");
  // Sent in mixed case and looked up in lower case, so this checks the comparison as well as the
  // mask.
  EXPECT_EQ(log[0].header("x-session-token"), "****1234");
  EXPECT_EQ(log[0].header("Accept-Language"), "en");
  EXPECT_EQ(log[1].site, "foreign");
  EXPECT_EQ(log[1].path, "/web/foreign");
  EXPECT_FALSE(log[1].hasHeader("X-Session-Token"));
  // Looks through every header of both records, in case the value was copied under another name.
  for (const auto& record : log)
    for (const auto& [name, value] : record.headers) EXPECT_EQ(value.find("secret-token"), std::string::npos) << name;
  EXPECT_EQ(WebPages::maskSecret("short"), "*****");
}

TEST_F(WebPagesTest, QueryTextCannotEscapeTheBridgePagesScript) {
  // The body decodes to a closing script tag followed by a new script; navigate decodes to
  // close";x=", which would end a carelessly quoted string.
  auto res = publisher->Get(
      "/web/bridge?post=subpage&body=%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E&navigate=close%22%3Bx%3D%22");
  ASSERT_TRUE(res);
  const std::string& body = res->body;
  EXPECT_EQ(body.find("</script><script>alert(1)"), std::string::npos);
  EXPECT_NE(body.find("\\u003c/script\\u003e"), std::string::npos);
  // Both quotes from the query arrive with a backslash, so scheme and action remain one literal.
  EXPECT_NE(body.find("\"gameshell://close\\\";x=\\\"\""), std::string::npos) << body;
}

TEST_F(WebPagesTest, RedirectsGoOnlyToTheTwoSites) {
  std::string foreignEnd = emulator->foreignBaseUrl() + "/web/foreign";
  // The refused targets are, in order: another host, the right host on a wrong port, a URL without
  // a host, and no target at all.
  struct Case {
    std::string to;
    int status;
  } cases[] = {
      {foreignEnd, 302},
      {emulator->baseUrl() + "/web/usercentre", 302},
      {"https://example.com/", 400},
      {"http://127.0.0.1:1/web/foreign", 400},
      {"javascript:alert(1)", 400},
      {"", 400},
  };
  for (const auto& c : cases) {
    // Encoded so that the target's own punctuation stays inside the one parameter.
    auto res = publisher->Get("/web/redirect?to=" + httplib::detail::encode_query_param(c.to));
    ASSERT_TRUE(res) << c.to;
    EXPECT_EQ(res->status, c.status) << c.to;
    if (c.status == 302) {
      EXPECT_EQ(res->get_header_value("Location"), c.to);
    }
  }
}

TEST_F(WebPagesTest, ThePageThatNeverAnswersIsReleasedWhenTheEmulatorStops) {
  // Runs on another thread because the call blocks until the page is released.
  auto pending = std::async(std::launch::async, [this] { return publisher->Get("/web/never"); });
  // It holds on: the request is answered by nothing but the stop.
  for (int i = 0; i < 1000 && emulator->webRequests().empty(); ++i) std::this_thread::yield();
  // The route logs a request before it starts to hold it, so the loop above waits for its arrival.
  // The zero wait then only asks whether an answer is already there.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto started = std::chrono::steady_clock::now();
  emulator->stop();
  emulator->wait();
  pending.get();
  // Far below the 120 seconds after which the page gives up by itself, so the stop must have ended
  // it. The answer itself is not checked.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace server
