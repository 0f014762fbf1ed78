// Script-bridge actions from pages, links and channel messages. The input's first byte
// picks the origin (publisher page, foreign page, system link, channel message, server
// value) and whether the input is a link; the rest up to the first newline is the action
// name, the rest after it the body (a strict JSON value when it parses as one, else the
// bytes as a text). A link's name is its host, as the core hands it over. Nothing may
// crash, and every value written into a page's JavaScript must read back as the same
// JSON and hold no "</" and no line separator.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_world.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/window_manager.h"

namespace {

using platform::Json;

void check(bool ok) {
  if (!ok) std::abort();
}

// The bridge's entries, enough for every action to be reached.
const char* kStrings = R"({
  "appCode": "gameshell",
  "bridgeBindAccountAction": "bindaccount", "bridgeBindPhoneAction": "bindphone",
  "bridgeConfirmLogoutAction": "confirmlogout", "bridgeLogoutAction": "logout",
  "bridgeOpenLinkAction": "openlink", "bridgeUserCentreAction": "usercentre",
  "bridgeCloseAllAction": "closeall", "bridgeSwitchAccountAction": "switchaccount",
  "bridgeAccountInfoAction": "accountinfo", "bridgeAccountRequestAction": "accountrequest",
  "bridgeUserCentreUrlAction": "usercentreurl", "bridgeTokenAction": "token",
  "bridgePopupAction": "popup", "bridgeScreenshotAction": "screenshot",
  "bridgeCloseTopAction": "close", "bridgeBackAction": "back",
  "bridgeAccountPageAction": "subpage", "bridgePayAction": "pay", "bridgeShareAction": "share",
  "bridgeFacebookPageAction": "facebookpage", "bridgeBindFacebookAction": "bindfacebook",
  "bridgeFriendFinderAction": "friendfinder",
  "bridgeUrlParameter": "url", "bridgeImageParameter": "image", "bridgeTypeParameter": "type",
  "bridgePopupTypeValue": "popup", "bridgeAccountMemberKey": "account",
  "bridgeActionLogFormat": "action %@", "bridgeActionRefusedLogFormat": "refused %@ %@ %@",
  "bridgeBodyUnusableLogFormat": "unusable %@", "bridgeNoWebViewLogFormat": "no view %@"
})";

struct World {
  fuzzing::FuzzWorld world;
  sdk::RecordingBridgeActions* actions = nullptr;

  World() {
    world.start("gs-script-bridge-fuzz");
    writeBundle();
    platform::Environment& env = *world.env;
    env.shared<sdk::SdkRuntimeState>().setBundleName("FuzzBundle");
    auto centre = std::make_shared<sdk::UserCentreConfig>();
    centre->baseUrl = "https://centre.publisher.test/uc";
    env.shared<sdk::SdkRuntimeState>().serverConfig()->userCentre = centre;
    auto recording = std::make_unique<sdk::RecordingBridgeActions>();
    actions = recording.get();
    env.install<sdk::BridgeActions>(std::move(recording));
  }

  void writeBundle() {
    std::filesystem::path dir = std::filesystem::path(world.dir) / "FuzzBundle.bundle";
    std::filesystem::create_directories(dir);
    std::FILE* out = std::fopen((dir / "strings.json").c_str(), "wb");
    if (!out) std::abort();
    std::fputs(kStrings, out);
    std::fclose(out);
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

sdk::ActionOrigin originOf(std::uint8_t selector) {
  switch (selector % 5) {
    case 0: return sdk::ActionOrigin::ofPage("https://centre.publisher.test/uc/p");
    case 1: return sdk::ActionOrigin::ofPage("https://elsewhere.test/p");
    case 2: return sdk::ActionOrigin::systemLink();
    case 3: return sdk::ActionOrigin::channelMessage();
    default: return sdk::ActionOrigin::serverValue();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  platform::Environment& env = *w.world.env;
  const std::uint8_t selector = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = input.find('\n');
  std::string name(input.substr(0, cut));
  std::string_view bodyPart = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  Json body = Json(std::string(bodyPart));
  if (std::optional<Json> parsed = platform::parseJson(bodyPart)) body = *parsed;

  // The literal written into a page reads back as the value it was made from.
  const std::string literal = sdk::javaScriptLiteral(body);
  check(literal.find("</") == std::string::npos);
  check(literal.find("\xE2\x80\xA8") == std::string::npos && literal.find("\xE2\x80\xA9") == std::string::npos);
  // The strict parser reads containers only: each side goes inside a list.
  std::optional<Json> back = platform::parseJson("[" + literal + "]");
  check(back.has_value());
  check(platform::parseJson("[" + body.dump(-1, ' ', false, Json::error_handler_t::replace) + "]") == back);

  auto& bridge = env.shared<sdk::ScriptBridgeInterface>();
  if (selector & 0x80) {
    // A link: the whole input after the selector is the URL, its host the name.
    std::string text(input);
    if (std::optional<platform::Url> url = platform::Url::parse(text))
      bridge.handleAction(nullptr, url->host(), Json(url->absoluteString()), originOf(selector));
  } else {
    bridge.handleAction(nullptr, name, body, originOf(selector));
  }
  env.mainLoop().runUntilIdle();
  w.actions->recorder.clear();
  if (!env.shared<sdk::WindowManager>().presentationStack().empty()) {
    env.shared<sdk::WindowManager>().dismissAll();
    env.mainLoop().runUntilIdle();
  }
  return 0;
}
