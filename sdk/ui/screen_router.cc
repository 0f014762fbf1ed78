/*
 * Turns a kind number and untyped params into a presented screen. openScreen and
 * openScreenDetached both go through makeScreen, which refuses bad input, gets the bare screen
 * from screenOfKind, and fills and wraps it; they differ in the WindowManager call that follows.
 * The makers sit in a table shared per environment, so a layer has to register its maker before a
 * screen of that kind is opened, or the fallback is used.
 */
#include "sdk/ui/screen_router.h"

#include <array>

#include "platform/foundation/environment.h"
#include "sdk/base/current_environment.h"
#include "sdk/log/logger.h"
#include "sdk/ui/placeholder_screen.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/user_centre_panel_controller.h"
#include "sdk/ui/web_popup_controller.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The environment's makers, one slot per kind.
struct ScreenMakers {
  static std::unique_ptr<ScreenMakers> create(platform::Environment&) { return std::make_unique<ScreenMakers>(); }
  // An empty slot means no maker was registered, and screenOfKind then falls back to its own
  // choice.
  std::array<ScreenRouter::ScreenMaker, kScreenKindCount> makers;
};

}  // namespace

void ScreenRouter::registerScreenKind(platform::Environment& env, ScreenKind kind, ScreenMaker maker) {
  // The kind is used as an index without a range check, so it must be one of the declared
  // enumerators.
  env.shared<ScreenMakers>().makers[static_cast<size_t>(kind)] = std::move(maker);
}

std::shared_ptr<SdkScreenController> ScreenRouter::screenOfKind(ScreenKind kind) {
  // Registration names its environment, but this lookup uses the current one, so a maker
  // registered in another environment is not found here.
  const ScreenMaker& maker = sharedOfCurrentEnvironment<ScreenMakers>("ScreenRouter").makers[static_cast<size_t>(kind)];
  // A registered maker also overrides the built-in user-centre and popup screens. Its result is
  // returned as it is, even when null.
  if (maker) return maker();
  switch (kind) {
    case ScreenKind::userCentre: return std::make_shared<UserCentrePanelController>();
    case ScreenKind::webPopup: return std::make_shared<WebPopupController>();
    default: return std::make_shared<PlaceholderScreen>(kind);
  }
}

std::shared_ptr<SdkNavigationController> ScreenRouter::makeScreen(int kind, std::any params,
                                                                  std::weak_ptr<ScreenDelegate> delegate) {
  // Checked before the cast to ScreenKind, because the value later indexes the maker table: 8
  // passes, 9 and -1 do not.
  if (kind < 0 || kind >= kScreenKindCount) {
    SDK_LOG(kLogLevelError, nullptr, screenKindRefusedLogFormat, kind);
    return nullptr;
  }
  // A popup of no http or https page is no request: nothing is made.
  if (kind == static_cast<int>(ScreenKind::webPopup) && !WebPopupController::optionsFrom(params)) {
    SDK_LOG(kLogLevelWarning, nullptr, popupParamsRefusedLogFormat);
    return nullptr;
  }
  auto screen = screenOfKind(static_cast<ScreenKind>(kind));
  // A registered maker may return null; this ends without a log line.
  if (!screen) return nullptr;
  // Delegate and params are set before the push, so the screen already has both when the container
  // receives it.
  screen->setDelegate(std::move(delegate));
  screen->setParams(std::move(params));
  auto container = std::make_shared<SdkNavigationController>();
  container->pushViewController(screen, false);
  return container;
}

bool ScreenRouter::openScreen(int kind, std::any params, std::weak_ptr<ScreenDelegate> delegate) {
  auto container = makeScreen(kind, std::move(params), std::move(delegate));
  // False therefore also covers refused popup params and a maker that returned null.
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
