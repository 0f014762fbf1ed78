// The login-way buttons' icons: built in by the way's name, or loaded from the way's
// icon address with the built-in one standing in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/url_session_fake.h"
#include "platform/uikit/button.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Compares content, not pointers. Null on either side counts as different, even null against null,
// so a missing icon cannot pass as a match.
bool samePixels(const platform::ImagePtr& a, const platform::ImagePtr& b) {
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() &&
         a->pixels() == b->pixels();
}

// Presents the login screen with four ways, one for each icon case: a blank address, an address
// that will load, one that will fail, and a way with neither an address nor a built-in icon.
class LoginWayIconsTest : public testing::UiFixture {
 protected:
  LoginWayIconsTest() {
    auto fake = std::make_unique<platform::FakeUrlSession>();
    session = fake.get();
    // The fake goes in before the screen is presented, because building the form already starts
    // the icon loads. The plain pointer is taken first, since install() is given the ownership.
    EXPECT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    auto config = std::make_shared<ServerConfig>();
    config->loginWayTable = platform::Json::parse(R"({
      "guest": {"status": 1, "title": "Guest", "icon": "  "},
      "vk": {"status": 1, "title": "VK", "icon": "https://cdn.example/vk.png"},
      "phone": {"status": 1, "title": "Phone", "icon": "https://cdn.example/phone.png"},
      "mystery": {"status": 1, "title": "Mystery"}
    })");
    state().setServerConfig(config);
    auto nav = std::make_shared<SdkNavigationController>();
    nav->pushViewController(std::make_shared<FirstLoginScreen>(), false);
    manager().present(nav);
    settle();
  }
  // Finds the button by the way's name, which buildForm() sets as its accessibility identifier.
  platform::ImagePtr iconOf(const std::string& way) {
    auto button = std::dynamic_pointer_cast<platform::Button>(ui.findById(way));
    EXPECT_TRUE(button) << way;
    return button ? button->image(platform::controlStateNormal) : nullptr;
  }
  platform::FakeUrlSession* session = nullptr;
};

// Follows the icons through both stages: before any answer the built-in ones show, and afterwards
// only the way whose address answered with a picture has changed.
TEST_F(LoginWayIconsTest, AddressedIconsReplaceTheBuiltInOnesOnlyWhenTheyLoad) {
  auto builtInVk = bundleImage("icons/way_vk.png");
  auto builtInPhone = bundleImage("icons/way_phone.png");
  ASSERT_TRUE(builtInVk && builtInPhone);
  EXPECT_TRUE(samePixels(iconOf("guest"), bundleImage("icons/way_guest.png"))) << "a blank address: built in";
  EXPECT_FALSE(iconOf("mystery")) << "no built-in icon for an unknown way, and no crash";
  EXPECT_TRUE(samePixels(iconOf("vk"), builtInVk)) << "while loading";
  EXPECT_TRUE(samePixels(iconOf("phone"), builtInPhone));

  // Both requests must be pending before the loop below answers them, or one would be left without
  // an answer.
  ASSERT_TRUE(loop().runUntil([&] { return session->pendingTasks().size() == 2; }, 5));
  EXPECT_EQ(session->requestCount(), 2u) << "only the ways with an address ask the network";
  // The address decides the answer, so the order of the tasks does not matter: vk gets a red 60 by
  // 60 picture, phone a 404.
  for (platform::TaskId task : session->pendingTasks()) {
    bool vk = session->pendingRequest(task)->url.ends_with("vk.png");
    session->complete(task, vk ? platform::FakeAnswer::http(
                                     200, platform::Image::filled(platform::Color{1, 0, 0, 1}, {60, 60})->pngData())
                               : platform::FakeAnswer::http(404));
  }
  // Waits for the visible change, because the new icon need not be on the button as soon as the
  // request completes.
  ASSERT_TRUE(loop().runUntil([&] { return !samePixels(iconOf("vk"), builtInVk); }, 5));
  settle();
  auto loaded = iconOf("vk");
  // Red at the corner shows that this is the downloaded picture and not some other replacement.
  EXPECT_EQ(loaded->pixel(0, 0), (platform::Color{1, 0, 0, 1}));
  EXPECT_EQ(loaded->size().height, builtInVk->size().height) << "shown at the built-in icon's size";
  EXPECT_TRUE(samePixels(iconOf("phone"), builtInPhone)) << "a failed address keeps the built-in icon";
}

}  // namespace
}  // namespace sdk
