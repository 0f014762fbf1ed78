// The Facebook adapter's sign-in and its share of an image from a URL.

#include <gtest/gtest.h>

#include "platform/services/facebook_client.h"
#include "platform/services/vk_id_client.h"
#include "platform/uikit/image.h"
#include "sdk/services/service_bridges.h"
#include "sdk/services/services_test_fixture.h"

namespace sdk::testing {
namespace {

using platform::FakeAnswer;

// The accessors resolve their objects from the test's own environment, so a knob set on client()
// changes what the adapter behind bridge() gets from its next call.
class FacebookAdapterTest : public ServicesFixture {
 protected:
  FacebookBridgeInterface& bridge() { return env->shared<FacebookBridgeInterface>(); }
  platform::FacebookClient& client() { return env->shared<platform::FacebookClient>(); }
  // Counts only the recorded Facebook calls named showShareDialog, so the logOut and login calls
  // of a sign-in leave the number unchanged.
  int dialogs() {
    int n = 0;
    for (const auto& c : calls().callsOf("Facebook")) n += c["call"] == "showShareDialog" ? 1 : 0;
    return n;
  }
};

TEST_F(FacebookAdapterTest, EverySignInStartsLoggedOutSoThePlayerCanSwitchAccounts) {
  std::vector<FacebookSignInResult> results;
  auto handler = [&](const FacebookSignInResult& r) { results.push_back(r); };
  bridge().signIn(nullptr, handler);
  ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
  // The account changes between two sign-ins in one environment; the second result must carry the
  // new id and not the one from the first session.
  client().knobs.userId = "fb-user-2";
  bridge().signIn(nullptr, handler);
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
  EXPECT_EQ(results[0].userId, "fb-user-1");
  EXPECT_EQ(results[1].userId, "fb-user-2");
  EXPECT_EQ(results[1].accessToken, "fb-access-token");
  auto fb = calls().callsOf("Facebook");
  // The adapter logs out before it logs in, so the first recorded call is the logout and the
  // second is the login with its permissions.
  EXPECT_EQ(fb[0]["call"], "logOut");
  EXPECT_EQ(fb[1]["args"]["permissions"], platform::Json::array({"public_profile"}));

  client().knobs.signIn = platform::SignInOutcome::cancelled;
  bridge().signIn(nullptr, handler);
  ASSERT_TRUE(waitFor([&] { return results.size() == 3; }));
  EXPECT_TRUE(results[2].cancelled);
  // A cancelled sign-in sets just the flag; the ids, the token and the error keep their defaults.
  EXPECT_TRUE(results[2].userId.empty() && results[2].accessToken.empty() && !results[2].error);
  client().knobs.signIn = platform::SignInOutcome::fails;
  bridge().signIn(nullptr, handler);
  ASSERT_TRUE(waitFor([&] { return results.size() == 4; }));
  ASSERT_TRUE(results[3].error);
  // A failure is reported by its error alone, so a caller can tell it from a cancel by looking at
  // either field.
  EXPECT_FALSE(results[3].cancelled);
}

TEST_F(FacebookAdapterTest, AFailedImageDownloadSharesNothingAndGivesTheStatedError) {
  struct Case {
    const char* what;
    std::string url;
    std::optional<FakeAnswer> answer;
    std::int64_t code;
    std::string description;
  };
  // One byte over 20 MiB: 20 * 1024 * 1024 = 20,971,520, so the body has 20,971,521 bytes and
  // exceeds the adapter's default limit.
  const std::vector<std::uint8_t> oversized(static_cast<std::size_t>(20 * 1024 * 1024) + 1, 0x89);
  const std::vector<Case> cases = {
      {"not found", "https://img.test/a.png", FakeAnswer::text(404, "missing"), 404, "HTTP 404"},
      {"not an image", "https://img.test/b.png", FakeAnswer::text(200, "<html>"), -2, "Failed to decode image data"},
      {"too large", "https://img.test/c.png", FakeAnswer::http(200, oversized), -2, "Failed to decode image data"},
      {"invalid URL", "not a url", std::nullopt, -1, "Invalid URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One answer serves one request. The case makes two, one direct and one through the bridge, so
    // the answer is queued again further down; the invalid URL has none because it is refused
    // before a request is made.
    if (c.answer) session->enqueueAnswer(c.url, *c.answer);
    std::optional<platform::Error> error;
    bool done = false;
    FacebookAdapter::downloadImage(env.env(), c.url, [&](platform::ImagePtr image, const std::optional<platform::Error>& e) {
      EXPECT_FALSE(image);
      error = e;
      done = true;
    });
    // The completion is posted to the main loop even for the invalid URL, so the test has to wait
    // in all four cases.
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "ImageDownloadErrorDomain");
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->description, c.description);
    // Through the bridge: no dialog.
    if (c.answer) session->enqueueAnswer(c.url, *c.answer);
    bridge().shareImageFromUrl(c.url, nullptr);
    // shareImageFromUrl has no completion, so the logged warning is the sign that the download has
    // ended and the dialogs can be counted.
    ASSERT_TRUE(waitFor([&] { return logLinesWith(c.description) >= 1; }));
    EXPECT_EQ(dialogs(), 0);
  }
  // A real image is shared in a photo dialog.
  auto png = platform::Image::filled(platform::Color{1, 0, 0, 1}, {4, 2})->pngData();
  session->enqueueAnswer("https://img.test/ok.png", FakeAnswer::http(200, png));
  bridge().shareImageFromUrl("https://img.test/ok.png", nullptr);
  // The count was still 0 after the failing cases, so reaching 1 proves that this image opened the
  // dialog.
  ASSERT_TRUE(waitFor([&] { return dialogs() == 1; }));
  auto dialog = calls().callsOf("Facebook").back();
  EXPECT_EQ(dialog["args"]["content"]["type"], "photo");
  EXPECT_EQ(dialog["args"]["content"]["userGenerated"], false);
  EXPECT_EQ(dialog["args"]["mode"], "native");
}

TEST_F(FacebookAdapterTest, VkSignInMapsTheAuthorisationStatus) {
  // configure is not part of VkBridgeInterface, so the test casts to the concrete bridge; the
  // reference cast throws if another implementation is installed.
  auto& vk = dynamic_cast<VkBridge&>(env->shared<VkBridgeInterface>());
  platform::VkIdClient& client = env->shared<platform::VkIdClient>();
  vk.configure("51000001", "secret");
  struct Case {
    platform::SignInOutcome outcome;
    // The braces in the cases fill this in field order: cancelled, userId, accessToken, errorText.
    // A failure therefore has cancelled false and a text in the last place.
    VkSignInResult want;
  };
  for (const Case& c : {Case{platform::SignInOutcome::succeeds, {false, "vk-user-1", "vk-access-token", ""}},
                        Case{platform::SignInOutcome::cancelled, {true, "", "", ""}},
                        Case{platform::SignInOutcome::fails, {false, "", "", "VK ID authorisation failed"}}}) {
    client.knobs.signIn = c.outcome;
    // Starts empty for each outcome, so has_value() cannot be satisfied by the previous sign-in's
    // result.
    std::optional<VkSignInResult> got;
    vk.signIn(nullptr, [&](const VkSignInResult& r) { got = r; });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->cancelled, c.want.cancelled);
    EXPECT_EQ(got->userId, c.want.userId);
    EXPECT_EQ(got->accessToken, c.want.accessToken);
    EXPECT_EQ(got->errorText, c.want.errorText);
  }
  // The secret never reaches the recorded calls.
  EXPECT_EQ(calls().callsOf("VK").front()["args"], platform::Json({{"clientId", "51000001"}}));
}

}  // namespace
}  // namespace sdk::testing
