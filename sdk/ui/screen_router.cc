#include "sdk/ui/screen_router.h"

#include "platform/foundation/environment.h"
#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/guest_credentials_screen.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_account_chooser_screen.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/log/logger.h"
#include "sdk/ui/placeholder_screen.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

std::shared_ptr<SdkScreenController> ScreenRouter::screenOfKind(ScreenKind kind) {
  // Each kind's own screen takes its place here as it joins the SDK.
  switch (kind) {
    case ScreenKind::savedAccounts:
      return std::make_shared<SavedAccountsScreen>();
    case ScreenKind::firstLogin:
      return std::make_shared<FirstLoginScreen>();
    case ScreenKind::bindPhone:
      return std::make_shared<BindPhoneScreen>();
    case ScreenKind::changePassword:
      return std::make_shared<ChangePasswordScreen>();
    case ScreenKind::phoneAccountChooser:
      return std::make_shared<PhoneAccountChooserScreen>();
    case ScreenKind::guestCredentials:
      return std::make_shared<GuestCredentialsScreen>();
    case ScreenKind::userCentre:
    case ScreenKind::payChannel:
    case ScreenKind::webPopup:
      return std::make_shared<PlaceholderScreen>(kind);
  }
  return nullptr;
}

std::shared_ptr<SdkNavigationController> ScreenRouter::makeScreen(int kind, std::any params,
                                                                  std::weak_ptr<ScreenDelegate> delegate) {
  if (kind < 0 || kind >= kScreenKindCount) {
    SDK_LOG(kLogLevelError, nullptr, screenKindRefusedLogFormat, kind);
    return nullptr;
  }
  auto screen = screenOfKind(static_cast<ScreenKind>(kind));
  if (!screen) return nullptr;
  screen->setDelegate(std::move(delegate));
  screen->setParams(std::move(params));
  auto container = std::make_shared<SdkNavigationController>();
  container->pushViewController(screen, false);
  return container;
}

bool ScreenRouter::openScreen(int kind, std::any params, std::weak_ptr<ScreenDelegate> delegate) {
  auto container = makeScreen(kind, std::move(params), std::move(delegate));
  if (!container) return false;
  WindowManager::shared().present(container);
  return true;
}

bool ScreenRouter::openScreenDetached(int kind, std::any params, std::weak_ptr<ScreenDelegate> delegate) {
  auto container = makeScreen(kind, std::move(params), std::move(delegate));
  if (!container) return false;
  WindowManager::shared().presentDetached(container);
  return true;
}

std::shared_ptr<platform::Window> ScreenRouter::currentKeyWindow() { return WindowManager::shared().currentKeyWindow(); }

void ScreenRouter::closeTopScreen() { WindowManager::shared().dismissTop(); }

void ScreenRouter::closeAllScreens() { WindowManager::shared().dismissAll(); }

}  // namespace sdk
