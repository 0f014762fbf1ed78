/*
 * Maps six screen kinds to the screen classes that serve them, so code that knows just a
 * ScreenKind can have the right screen made.
 */
#include "sdk/account/screens/account_screens.h"

#include "sdk/account/screens/first_login_screen.h"
#include "sdk/account/screens/guest_credentials_screen.h"
#include "sdk/account/screens/password_screens.h"
#include "sdk/account/screens/phone_account_chooser_screen.h"
#include "sdk/account/screens/phone_code_screens.h"
#include "sdk/account/screens/saved_accounts_screen.h"
#include "sdk/ui/screen_router.h"

namespace sdk {

namespace {

// Screen must be default-constructible, since the maker passes no arguments. The maker captures
// nothing, so it holds no reference to env and can run after this call has returned; each run
// makes a new screen.
template <class Screen>
void registerKind(platform::Environment& env, ScreenKind kind) {
  ScreenRouter::registerScreenKind(env, kind, [] { return std::make_shared<Screen>(); });
}

}  // namespace

void registerAccountScreens(platform::Environment& env) {
  registerKind<SavedAccountsScreen>(env, ScreenKind::savedAccounts);
  registerKind<FirstLoginScreen>(env, ScreenKind::firstLogin);
  registerKind<BindPhoneScreen>(env, ScreenKind::bindPhone);
  registerKind<ChangePasswordScreen>(env, ScreenKind::changePassword);
  registerKind<PhoneAccountChooserScreen>(env, ScreenKind::phoneAccountChooser);
  registerKind<GuestCredentialsScreen>(env, ScreenKind::guestCredentials);
}

}  // namespace sdk
