#pragma once
// Opens SDK screens by kind: makes the kind's screen, gives it the opener's params and
// delegate, wraps it as the root of a new SdkNavigationController and hands that to the
// WindowManager. Class-level operations on the current environment.
//
// The router knows no screen of a layer above it: each layer that has screens (the
// login screens of sdk/account) registers a maker per kind when the environment is set
// up; a kind nobody registered opens the placeholder screen with the kind's name.
//
// A kind outside 0-8 is refused: nothing is made or opened, and a log line says so.

#include <any>
#include <functional>
#include <memory>

namespace platform {
class Environment;
class Window;
}  // namespace platform

namespace sdk {

class ScreenDelegate;
class SdkNavigationController;
class SdkScreenController;

enum class ScreenKind : int {
  firstLogin = 0,           // the login entry screen
  savedAccounts = 1,        // the saved-account list
  bindPhone = 2,            // phone binding (params: a flag and a text or web view)
  userCentre = 3,           // the user-centre web panel (params: URL text)
  payChannel = 4,           // the payment channel screen (params: the created order)
  changePassword = 5,       // password change (params: the calling web view, if any)
  webPopup = 6,             // a web popup (params: URL text or popup dictionary)
  guestCredentials = 7,     // the guest account's name and password after a quick login
  phoneAccountChooser = 8,  // choose among the accounts bound to one phone number
};

inline constexpr int kScreenKindCount = 9;

class ScreenRouter {
 public:
  using ScreenMaker = std::function<std::shared_ptr<SdkScreenController>()>;

  ScreenRouter() = delete;

  // Makes `maker` the maker of the kind's screen in the environment (replacing any
  // earlier one).
  static void registerScreenKind(platform::Environment& env, ScreenKind kind, ScreenMaker maker);

  // The kind's screen wrapped in a new container; null (logged) for an unknown kind.
  static std::shared_ptr<SdkNavigationController> makeScreen(int kind, std::any params,
                                                             std::weak_ptr<ScreenDelegate> delegate);
  static std::shared_ptr<SdkNavigationController> makeScreen(ScreenKind kind, std::any params,
                                                             std::weak_ptr<ScreenDelegate> delegate) {
    return makeScreen(static_cast<int>(kind), std::move(params), std::move(delegate));
  }
  // makeScreen, then WindowManager::present. False when the kind was refused.
  static bool openScreen(int kind, std::any params = {}, std::weak_ptr<ScreenDelegate> delegate = {});
  static bool openScreen(ScreenKind kind, std::any params = {}, std::weak_ptr<ScreenDelegate> delegate = {}) {
    return openScreen(static_cast<int>(kind), std::move(params), std::move(delegate));
  }
  // makeScreen, then WindowManager::presentDetached.
  static bool openScreenDetached(int kind, std::any params = {}, std::weak_ptr<ScreenDelegate> delegate = {});
  static bool openScreenDetached(ScreenKind kind, std::any params = {}, std::weak_ptr<ScreenDelegate> delegate = {}) {
    return openScreenDetached(static_cast<int>(kind), std::move(params), std::move(delegate));
  }

  static std::shared_ptr<platform::Window> currentKeyWindow();
  static void closeTopScreen();
  static void closeAllScreens();

  // The bare screen of a known kind (no params, delegate or container yet).
  static std::shared_ptr<SdkScreenController> screenOfKind(ScreenKind kind);
};

}  // namespace sdk
