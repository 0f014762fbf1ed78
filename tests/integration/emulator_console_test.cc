// The emulator's console in a real web engine (WebKitGTK under the test's own X display),
// driven by script as a developer would use it: a fault added through its form is listed,
// then consumed by the next request the SDK sends; an account appears after a login; the
// request log shows no credential.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/webkit/web_view.h"
#include "sdk/net/api_service.h"
#include "tests/integration/emulator_fixture.h"
#include "tests/support/xvfb_display.h"

namespace integration {
namespace {

using platform::Json;

constexpr double kRealBound = 30;  // seconds a real engine may take per step

class EmulatorConsole : public EmulatorFixture {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_NE(testing_support::XvfbDisplay::forProcess(&error), nullptr) << error;
    startEmulator();
    bool started = false;
    sdk::ApiService::create()->initialize([&](const Json&) { started = true; },
                                          [&](const std::optional<platform::Error>&) { started = true; });
    ASSERT_TRUE(loop().runUntil([&] { return started; }, kRealBound));
    view = platform::WebView::create(env.env(), platform::Rect(0, 0, 1280, 900));
    platform::UrlRequest request;
    request.url = emulator->baseUrl() + "/admin/";
    view->load(request);
    ASSERT_TRUE(untilPage("document.getElementById('status').textContent.startsWith('updated')"))
        << "the console did not load: " << text("document.getElementById('status').textContent");
  }
  void TearDown() override { view.reset(); }

  // The value of a script in the page (null when it failed or timed out).
  Json evaluate(const std::string& script) {
    std::optional<Json> result;
    view->evaluateJavaScript(script, [&](const Json& value, const std::optional<platform::Error>& failure) {
      result = failure ? Json() : value;
    });
    if (!loop().runUntil([&] { return result.has_value(); }, kRealBound)) return nullptr;
    return *result;
  }
  std::string text(const std::string& script) {
    Json value = evaluate(script);
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  // Asks the page to refresh until `condition` (a script) is true.
  bool untilPage(const std::string& condition) {
    for (int round = 0; round < 200; ++round) {
      if (evaluate("!!(" + condition + ")") == true) return true;
      evaluate("document.getElementById('refresh').click(), true");
      loop().runUntil([] { return false; }, 0.05);
    }
    return false;
  }
  // Runs one SDK operation against the emulator to its end.
  void guestLogin() {
    bool done = false;
    sdk::ApiService::create()->guestLogin([&](const Json&) { done = true; },
                                          [&](const std::optional<platform::Error>&) { done = true; });
    ASSERT_TRUE(loop().runUntil([&] { return done; }, kRealBound));
  }

  std::shared_ptr<platform::WebView> view;
};

// One page for the whole tour: a real web view takes seconds to start.
TEST_F(EmulatorConsole, AFaultIsConsumedAnAccountAppearsAndNoCredentialIsShown) {
  EXPECT_EQ(text("document.getElementById('faults-count').textContent"), "0");
  evaluate(R"(
    document.getElementById('fault-path').value = 'quickLoginUrl';
    document.getElementById('fault-kind').value = 'error_status';
    document.getElementById('fault-extra').value = '{"message": "Try later"}';
    document.getElementById('fault-count').value = '1';
    document.getElementById('fault-form').requestSubmit(); true)");
  ASSERT_TRUE(untilPage("document.getElementById('faults-count').textContent === '1'"));
  EXPECT_EQ(text("document.querySelector('#faults-body td').textContent"), "/api/quick_login");
  ASSERT_EQ(emulator->pendingFaults().size(), 1u) << "the page queued it in the emulator";

  guestLogin();  // refused by the fault
  ASSERT_TRUE(untilPage("document.getElementById('faults-count').textContent === '0'"));
  EXPECT_EQ(text("document.querySelector('#requests-body tr td:nth-child(6)').textContent"), "error_status")
      << "the newest request shows the fault it met";
  EXPECT_EQ(text("document.getElementById('accounts-count').textContent"), "0");

  // Then a login that goes through: its account appears, and no credential is shown.
  guestLogin();
  ASSERT_TRUE(untilPage("document.getElementById('accounts-count').textContent === '1'"));
  ASSERT_TRUE(untilPage("document.querySelectorAll('#requests-body tr').length >= 1"));

  // Every credential the emulator handed out or received is absent from the page.
  const sdk::NetStrings& t = strings().view<sdk::NetStrings>();
  std::string pageText = text("document.body.innerText");
  std::string requestDetails = text(
      "Array.from(document.querySelectorAll('#requests-body pre')).map(p => p.textContent).join('\\n')");
  ASSERT_FALSE(requestDetails.empty());
  int secrets = 0;
  for (const server::Exchange& exchange : emulator->exchanges()) {
    for (const Json* part : {&exchange.request, &exchange.answer}) {
      std::function<void(const Json&)> walk = [&](const Json& value) {
        if (!value.is_object() && !value.is_array()) return;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (value.is_object() && (it.key() == t.tokenKey() || it.key() == t.passwordKey()) && it->is_string() &&
              it->get<std::string>().size() >= 8) {
            ++secrets;
            EXPECT_EQ(requestDetails.find(it->get<std::string>()), std::string::npos) << it.key();
            EXPECT_EQ(pageText.find(it->get<std::string>()), std::string::npos) << it.key();
          }
          walk(*it);
        }
      };
      walk(*part);
    }
  }
  EXPECT_GT(secrets, 0) << "the login answer carries a token";
  EXPECT_NE(requestDetails.find("<masked: "), std::string::npos);

  // GS_CONSOLE_SCREENSHOT=<file.png>: the page as it looks now, for the README.
  if (const char* file = std::getenv("GS_CONSOLE_SCREENSHOT")) {
    platform::ImagePtr picture;
    bool taken = false;
    view->snapshot([&](platform::ImagePtr image) {
      picture = std::move(image);
      taken = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return taken; }, kRealBound));
    ASSERT_TRUE(picture);
    std::vector<std::uint8_t> png = picture->pngData();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
}

}  // namespace
}  // namespace integration
