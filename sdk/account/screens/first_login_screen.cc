/*
 * Builds the login entry form from the server's login ways and turns a tap on one of them into a
 * login. The way's type is the thread through it all: buildForm() uses it for the built-in icon,
 * the accessibility identifier and the tap handler, and loginWayTapped() looks up the operation by
 * it. runOperation() then either pushes another screen or calls the login core. Nothing starts
 * until the agreement box is ticked.
 */
#include "sdk/account/screens/first_login_screen.h"

#include "platform/foundation/environment.h"
#include "platform/uikit/button.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/base/color_utils.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/value_utils.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/device_traits.h"
#include "sdk/ui/remote_image_loader.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
const ScreenUiTexts& texts() { return UiStyle::shared().texts(); }
const ScreenStringTable& strings() { return UiStyle::shared().strings(); }
constexpr double kWayIconPadding = 6;
}  // namespace

FirstLoginScreen::FirstLoginScreen() : LoginFormScreen(texts().loginEntryTitle()) {}

void FirstLoginScreen::buildForm() {
  auto& env = *platform::Environment::current();
  const auto& config = env.shared<SdkRuntimeState>().serverConfig();
  const platform::Json& icons = strings().loginWayIcons();
  if (config) {
    for (const auto& way : config->loginWays()) {
      // The type is the key for the icon and the operation, so a way without one gets no button.
      if (!way || !way->type) continue;
      const std::string name = *way->type;
      auto button = UiStyle::shared().makeFilledButton(way->title.value_or(name));
      // An icon that fills its box (the VK letters) would otherwise touch the title.
      button->setImagePadding(kWayIconPadding);
      // A colour that does not parse leaves the button with the fill it was made with.
      if (way->color)
        if (auto color = colorFromHex(*way->color)) UiStyle::fillButton(*button, *color, UiStyle::shared().themeColor());
      // Icons given by address: the built-in icon of the way's name stands in while the
      // address loads and stays when it fails; a blank address keeps the built-in one.
      platform::ImagePtr builtIn;
      if (icons.is_object() && icons.contains(name) && icons[name].is_string())
        builtIn = bundleImage(icons[name].get<std::string>());
      // The built-in icons are one-colour shapes: drawn in the title's colour, so a dark
      // title on a light way colour gets a dark icon beside it.
      if (builtIn) builtIn = builtIn->withRenderingMode(platform::ImageRenderingMode::alwaysTemplate);
      if (isBlank(way->iconUrl)) {
        if (builtIn) button->setImage(builtIn);
      } else {
        // The built-in icon's height goes along as the size for the loaded picture; without a
        // built-in icon it is 0.
        RemoteImageOptions options{builtIn, false, builtIn ? builtIn->size().height : 0};
        RemoteImageLoader::shared().setImage(button, *way->iconUrl, options);
      }
      button->setAccessibilityIdentifier(name);
      // The name is captured by value because it is a local of this pass of the loop.
      button->addTarget(platform::controlEventTouchUpInside, [this, name](platform::Control&) { loginWayTapped(name); });
      addRow(button);
    }
  }
  // loginWayTapped() uses agreement_ without a null check, so the form must be built before a tap
  // is handled.
  agreement_ = addAgreementRow();
  addHelpButton();
  addLogCorner();
}

void FirstLoginScreen::loginWayTapped(const std::string& name) {
  if (!agreement_->isTicked()) {
    // Held weakly: if the label is gone when the alert is answered, lock() gives null and nothing
    // happens.
    std::weak_ptr<AgreementLabel> box = agreement_;
    AlertView::showAlert(texts().tipAlertTitle(), texts().agreementPromptText() + texts().agreementPromptSuffix(),
                         {texts().agreementAcceptTitle(), texts().cancelButtonTitle()}, [box](int index) {
                           // Index 0 is the accept button, the first title in the list. It only
                           // ticks the box; the player has to tap the login way again to go on.
                           if (index != 0) return;
                           if (auto label = box.lock()) label->setTicked(true);
                         });
    return;
  }
  const platform::Json& table = strings().loginWayOperations();
  // A way for which the table has no text as its operation does nothing when tapped.
  if (!table.is_object() || !table.contains(name) || !table[name].is_string()) return;
  runOperation(table[name].get<std::string>());
}

void FirstLoginScreen::runOperation(const std::string& operation) {
  auto core = actions();
  if (operation == "accountLogin") {
    push(std::make_shared<PasswordLoginScreen>());
    return;
  }
  if (operation == "phoneLogin") {
    push(std::make_shared<PhoneLoginScreen>());
    return;
  }
  // The two pushes above need no login core, so they work without one; the operations from here on
  // do need it.
  if (!core) return;
  if (operation == "partner") {
    core->partnerLogin();
    return;
  }
  // Captures nothing of the screen, so it can run after the screen is gone. Each branch below
  // shows the loading view before its login call, so that even an immediate answer finds it there
  // to hide.
  auto done = [] { hideLoading(); };
  if (operation == "guest") {
    showLoading();
    core->guestLogin(done);
  } else if (operation == "facebook") {
    showLoading();
    core->facebookLogin(done);
  } else if (operation == "vk") {
    showLoading();
    core->vkLogin(done);
  }
}

}  // namespace sdk
