#pragma once
// The game-facing surface of the SDK: class-level operations that forward to the core
// (SdkCore of the current environment). All of them run on the main thread. The ones
// marked "gated" do nothing at all while the server has disabled the SDK.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/facade_types.h"

namespace sdk {

class SdkDelegate;

namespace SdkFacade {

// Stores the delegate weakly; the caller keeps it alive.
void setDelegate(std::weak_ptr<SdkDelegate> delegate);

// Gated. Logs in (or answers didLogin at once when already logged in); a login asked
// for before start-up finished runs by itself once it has.
void login();
// Gated. Logs out; didLogout follows once the SDK windows are closed.
void logout();
// Gated. Starts a payment; didFinishPayment(false) at once when nobody is logged in.
// Each value is normally a text; null (a member the game left out) and other JSON
// values are accepted as they come (numbers become their decimal text).
void pay(const platform::Json& orderId, const platform::Json& productId, const platform::Json& amount,
         const platform::Json& productDescription, const platform::Json& zoneId, const platform::Json& extra,
         const platform::Json& roleId, const platform::Json& roleName, const platform::Json& roleLevel);
// Gated. Reports a role. The five values are normally texts; one that is missing or not
// a text (a number, null) counts as blank and shows the incomplete-data alert.
// `extra` is a dictionary (null: none).
void reportRole(const platform::Json& zoneId, const platform::Json& zoneName, const platform::Json& roleId,
                const platform::Json& roleName, const platform::Json& roleLevel, const platform::Json& extra);

// The application's launch: `launchOptions` is an object (e.g.
// {"UIApplicationLaunchOptionsURLKey": "myapp://x"}); either argument may be absent.
void handleLaunch(const std::optional<platform::Json>& launchOptions,
                  const std::optional<SceneConnectionOptions>& connectionOptions);
// A URL the system asks the app to open. Answers whether it was handled: true for the
// SDK's own scheme, else what the outside services answer (false for a text that is
// not a URL).
bool handleOpenUrl(const std::string& url, const std::optional<platform::Json>& options,
                   const std::optional<std::vector<std::string>>& urlContexts);

// Opens the user centre's account page for `text` (only while logged in).
void openAccountPage(const std::string& text);
// Resets the store purchases, then logs out.
void switchAccount();
// The current account's bound flags; false without a current account.
bool isFacebookBound();
bool isVkBound();

void shareLink(const std::string& url);
void shareImageFromUrl(const std::string& imageUrl);
void openVkGroup();
void openFacebookPage();
void openFriendFinder();

// Binds an outside account to the logged-in account: completion(login dictionary,
// null) on success, (null, a text for the player) otherwise.
void bindFacebookAccount(BindCompletion completion);
void bindVkAccount(BindCompletion completion);

void logFacebookEvent(const std::string& name, const platform::Json& parameters);
void logAppsFlyerEvent(const std::string& name, const platform::Json& parameters);
void logFirebaseEvent(const std::string& name, const platform::Json& parameters);
void logAuxEvent(const std::string& name, const platform::Json& parameters);

// Shows a rewarded ad; completion(true) when the player earned the reward.
void showRewardedAd(const std::optional<std::string>& placement, std::function<void(bool)> completion);
// Sends two values to the server; no answer is awaited.
void submitPair(const std::string& first, const std::string& second);
void submitTextList(const std::string& first, const std::string& second, const std::string& item,
                    TextListCompletion completion);

}  // namespace SdkFacade
}  // namespace sdk
