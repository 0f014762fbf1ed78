#pragma once
// The script bridge: runs the native action that a page's script message, an SDK-scheme
// link or a channel message names (open SDK screens and links, log out, pay, hand account
// data to the page, save a screenshot, share, the Facebook operations).
//
// Where an action came from decides whether it runs: a page of one of the publisher's
// hosts, a channel message and a value of the publisher's server may run every action; a
// link the system or another app opened and a page of any other host only the actions
// that open or close SDK screens and links. A refused action is logged (its name and
// origin) and does nothing else.
//
// The core operations it calls are behind BridgeActions, which the core installs in the
// environment; until then (and in the bridge's own tests) a recording stand-in answers.
// Values put into the page's JavaScript are written as JavaScript literals, so no value
// can end the literal or the page's script element.
//
// One per environment (env.shared<ScriptBridgeInterface>()). Main thread only.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"
#include "platform/foundation/weak_anchor.h"
#include "sdk/base/call_recorder.h"
#include "sdk/base/facade_types.h"
#include "sdk/ui/script_bridge_interface.h"

namespace platform {
class Environment;
class WebView;
}  // namespace platform

namespace sdk {

struct PayInfo;

// The core operations the bridge's actions call. Main thread.
class BridgeActions {
 public:
  virtual ~BridgeActions() = default;

  // Screen kinds 5 and 7 with the caller's value (the page's web view for kind 5).
  virtual void openLoginAreaScreen(int kind, std::any value) = 0;
  virtual void openPhoneBinding(bool forced, std::shared_ptr<platform::WebView> webView) = 0;
  virtual void logout() = 0;
  // Resets the store purchases, then logs out.
  virtual void switchAccount() = 0;
  // Follows a link; an SDK-scheme link comes back to the bridge with `origin`.
  virtual void openLink(const std::string& text, const ActionOrigin& origin) = 0;
  virtual void openWebPanel(const std::string& url) = 0;
  // A URL text or a popup dictionary.
  virtual void openWebPopup(const platform::Json& urlOrPopup) = 0;
  virtual void openAccountPage(const std::string& text) = 0;
  virtual void startPay(const PayInfo& info, bool fromWebPage) = 0;
  virtual void shareLink(const std::string& url) = 0;
  virtual void shareImageFromUrl(const std::string& url) = 0;
  virtual void openFacebookPage() = 0;
  virtual void bindFacebookForGame(SdkFacade::BindCompletion completion) = 0;
  virtual void openFriendFinder() = 0;

  // The default: a RecordingBridgeActions.
  static std::unique_ptr<BridgeActions> create(platform::Environment& env);
  static BridgeActions& shared();
};

// Records every call ("openLink" [text, origin source name, page url], "startPay" [pay
// dictionary, fromWebPage], ...) and does nothing else; keeps the last bind completion.
class RecordingBridgeActions final : public BridgeActions {
 public:
  void openLoginAreaScreen(int kind, std::any value) override;
  void openPhoneBinding(bool forced, std::shared_ptr<platform::WebView> webView) override;
  void logout() override { recorder.record("logout"); }
  void switchAccount() override { recorder.record("switchAccount"); }
  void openLink(const std::string& text, const ActionOrigin& origin) override;
  void openWebPanel(const std::string& url) override { recorder.record("openWebPanel", platform::Json::array({url})); }
  void openWebPopup(const platform::Json& urlOrPopup) override {
    recorder.record("openWebPopup", platform::Json::array({urlOrPopup}));
  }
  void openAccountPage(const std::string& text) override {
    recorder.record("openAccountPage", platform::Json::array({text}));
  }
  void startPay(const PayInfo& info, bool fromWebPage) override;
  void shareLink(const std::string& url) override { recorder.record("shareLink", platform::Json::array({url})); }
  void shareImageFromUrl(const std::string& url) override {
    recorder.record("shareImageFromUrl", platform::Json::array({url}));
  }
  void openFacebookPage() override { recorder.record("openFacebookPage"); }
  void bindFacebookForGame(SdkFacade::BindCompletion completion) override {
    recorder.record("bindFacebookForGame");
    bindCompletion = std::move(completion);
  }
  void openFriendFinder() override { recorder.record("openFriendFinder"); }

  CallRecorder recorder;
  SdkFacade::BindCompletion bindCompletion;
};

class ScriptBridge final : public ScriptBridgeInterface {
 public:
  // The actions, numbered 1-22 in the order their names are compared.
  enum class Action {
    bindAccount = 1,
    bindPhone,
    confirmLogout,
    logout,
    openLink,
    userCentre,
    closeAll,
    switchAccount,
    accountInfo,
    accountRequest,
    userCentreUrl,
    token,
    popup,
    screenshot,
    closeTop,
    back,
    accountPage,
    pay,
    share,
    facebookPage,
    bindFacebook,
    friendFinder,
  };
  static constexpr int kActionCount = 22;
  // The user-centre action drops this many characters of its link's query.
  static constexpr std::size_t kUserCentrePrefixLength = 4;

  explicit ScriptBridge(platform::Environment& env);

  void handleAction(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                    const platform::Json& body, const ActionOrigin& origin) override;

  // The first action whose name equals `name`; none for a blank or unknown name.
  std::optional<Action> actionNamed(std::string_view name) const;
  // Whether an action coming from `origin` may run: every action from a page of one of
  // the publisher's hosts, a channel message or a server value; only the screen actions
  // from a link of the system or another app, or from a page of any other host.
  bool allows(Action action, const ActionOrigin& origin) const;
  // True for the actions that only open or close SDK screens and links (the ones a link
  // of the system or a page of another host may run).
  static bool isScreenAction(Action action);

 private:
  void run(Action action, const std::shared_ptr<platform::WebView>& webView, const std::string& name,
           const platform::Json& body, const ActionOrigin& origin);
  void evaluate(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                const std::string& scriptTemplate, const platform::Json& value);
  void saveScreenshot(const std::shared_ptr<platform::WebView>& webView, const std::string& name);
  void sendAccountRequest();
  void startPay(const std::string& name, const platform::Json& body);

  platform::Environment& env_;
  platform::WeakAnchor anchor_;
};

// `value` as a JSON text that is also a JavaScript literal safe inside a page's script
// element: U+2028 and U+2029 escaped, "</" written as "<\/", "<!--" as "\u003C!--";
// bytes that are not UTF-8 become U+FFFD.
std::string javaScriptLiteral(const platform::Json& value);

}  // namespace sdk
