/*
 * Turns a named message into one native action. handleAction looks the name up, asks allows
 * whether the origin may run it, and then hands over to run, which does not check again. The work
 * goes out through BridgeActions, ScreenRouter or ApiService, and answers for the page come back
 * through evaluate, which puts a JavaScript literal into a script template. Callbacks that finish
 * later are bound to anchor_ and fetch the shared objects from env_ again instead of keeping
 * references from the first call.
 */
#include "sdk/ui/script_bridge.h"

#include <array>
#include <utility>

#include "platform/foundation/environment.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url.h"
#include "platform/uikit/photo_library.h"
#include "platform/webkit/web_view.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/model.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/url_utils.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
#include "sdk/net/api_service.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/publisher_hosts.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {

namespace script_bridge_detail {

using Action = ScriptBridge::Action;
using NameEntry = const std::string& (UiStrings::*)() const;

// The action names in the order they are compared.
constexpr std::array<std::pair<Action, NameEntry>, ScriptBridge::kActionCount> kActionNames{{
    {Action::bindAccount, &UiStrings::bridgeBindAccountAction},
    {Action::bindPhone, &UiStrings::bridgeBindPhoneAction},
    {Action::confirmLogout, &UiStrings::bridgeConfirmLogoutAction},
    {Action::logout, &UiStrings::bridgeLogoutAction},
    {Action::openLink, &UiStrings::bridgeOpenLinkAction},
    {Action::userCentre, &UiStrings::bridgeUserCentreAction},
    {Action::closeAll, &UiStrings::bridgeCloseAllAction},
    {Action::switchAccount, &UiStrings::bridgeSwitchAccountAction},
    {Action::accountInfo, &UiStrings::bridgeAccountInfoAction},
    {Action::accountRequest, &UiStrings::bridgeAccountRequestAction},
    {Action::userCentreUrl, &UiStrings::bridgeUserCentreUrlAction},
    {Action::token, &UiStrings::bridgeTokenAction},
    {Action::popup, &UiStrings::bridgePopupAction},
    {Action::screenshot, &UiStrings::bridgeScreenshotAction},
    {Action::closeTop, &UiStrings::bridgeCloseTopAction},
    {Action::back, &UiStrings::bridgeBackAction},
    {Action::accountPage, &UiStrings::bridgeAccountPageAction},
    {Action::pay, &UiStrings::bridgePayAction},
    {Action::share, &UiStrings::bridgeShareAction},
    {Action::facebookPage, &UiStrings::bridgeFacebookPageAction},
    {Action::bindFacebook, &UiStrings::bridgeBindFacebookAction},
    {Action::friendFinder, &UiStrings::bridgeFriendFinderAction},
}};

// A received name as a log line shows it: at most this many bytes, cut at a character.
constexpr std::size_t kLoggedNameLimit = 128;

// Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands on
// a first byte. With a three-byte character at bytes 127 to 129, byte 128 is a continuation, the
// end moves to 127, and the result has 127 bytes.
std::string clippedForLog(const std::string& text) {
  if (text.size() <= kLoggedNameLimit) return text;
  std::size_t end = kLoggedNameLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The host of a page's address, for log lines (never its path or query).
std::string hostForLog(const std::string& pageUrl) {
  // An address that does not parse gives an empty host, so the refusal is still logged.
  std::optional<platform::Url> url = platform::Url::parse(pageUrl);
  return url ? url->host() : std::string();
}

// The member `key` of a dictionary; null for anything else.
const platform::Json& member(const platform::Json& dictionary, const std::string& key) {
  // Static, because the function returns a reference that must outlive the call. In the found case
  // the reference points into the dictionary, so the caller has to keep that dictionary alive
  // while using it.
  static const platform::Json kNull;
  if (!dictionary.is_object()) return kNull;
  auto it = dictionary.find(key);
  return it == dictionary.end() ? kNull : *it;
}

// No value means the body was not a string, which callers can tell apart from an empty string.
std::optional<std::string> textOf(const platform::Json& body) {
  if (!body.is_string()) return std::nullopt;
  return body.get<std::string>();
}

// An absent value becomes JSON null, so the page finds the key with null instead of a missing key.
// The two overloads below follow the same rule.
platform::Json jsonOf(const std::optional<std::string>& value) {
  return value ? platform::Json(*value) : platform::Json(nullptr);
}

platform::Json jsonOf(const std::optional<std::int64_t>& value) {
  return value ? platform::Json(*value) : platform::Json(nullptr);
}

platform::Json jsonOf(const std::optional<bool>& value) {
  return value ? platform::Json(*value) : platform::Json(nullptr);
}

const UiStrings& strings(platform::Environment& env) {
  return env.shared<SdkRuntimeState>().strings().view<UiStrings>();
}

// Empty when the server config has no user-centre part or that part has no base URL. The
// user-centre action opens this address, and the user-centre URL action hands it to the page.
std::string configuredUserCentreUrl(platform::Environment& env) {
  const std::shared_ptr<UserCentreConfig>& centre = env.shared<SdkRuntimeState>().serverConfig()->userCentre;
  return centre && centre->baseUrl ? *centre->baseUrl : std::string();
}

// The player's non-secret account fields (never the password digest or an outside
// service's tokens); null without a current account.
platform::Json accountInfo(platform::Environment& env) {
  const UiStrings& s = strings(env);
  platform::Json info = platform::Json::object();
  AccountStore::Record account = AccountStore::currentAccount();
  if (!account) {
    // The member is still written, so the page receives an object holding null, not a bare null.
    info[s.bridgeAccountMemberKey()] = nullptr;
    return info;
  }
  platform::Json bindings = platform::Json::object();
  bindings[s.bridgeFacebookBoundKey()] = jsonOf(account->facebookBound);
  bindings[s.bridgeVkBoundKey()] = jsonOf(account->vkBound);
  bindings[s.bridgePhoneBoundKey()] = jsonOf(account->phoneBound);
  platform::Json entry = platform::Json::object();
  entry[s.bridgeUserIdKey()] = jsonOf(account->userId);
  entry[s.bridgeUserNameKey()] = jsonOf(account->userName);
  entry[s.bridgeTokenKey()] = jsonOf(account->token);
  entry[s.bridgePhoneKey()] = jsonOf(account->phone);
  entry[s.bridgeLastLoginTimeKey()] = jsonOf(account->lastLoginTime);
  entry[s.bridgeLoginTypeKey()] = jsonOf(account->loginType);
  entry[s.bridgeBindingsKey()] = std::move(bindings);
  info[s.bridgeAccountMemberKey()] = std::move(entry);
  return info;
}

// The search resumes behind the inserted text, so a replacement is not scanned again. The searched
// text must not be empty: it would match at each position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace script_bridge_detail

std::string javaScriptLiteral(const platform::Json& value) {
  using namespace script_bridge_detail;
  std::string text;
  try {
    // The replace handler keeps dump from throwing on bytes that are not valid UTF-8, which it
    // does by default. The indent of -1 gives compact output on one line.
    text = value.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Still a valid JavaScript expression, so the script around it stays well formed.
    return "null";
  }
  // Outside a text JSON has none of these, so each one found is inside a text literal.
  replaceAll(text, "\xE2\x80\xA8", "\\u2028");
  replaceAll(text, "\xE2\x80\xA9", "\\u2029");
  // These are string escapes that JavaScript reads back as the original characters, so the page
  // sees an unchanged value: the text a</b is written as a<\/b and evaluates to a</b.
  replaceAll(text, "<!--", "\\u003C!--");
  replaceAll(text, "</", "<\\/");
  return text;
}

// ---- the recording actions ------------------------------------------------------------

void RecordingBridgeActions::openLoginAreaScreen(int kind, std::any value) {
  // The pointer form of any_cast gives null for another type instead of throwing. The recorded
  // flag is true only when the value holds exactly this shared pointer type and the pointer is not
  // null.
  const auto* view = std::any_cast<std::shared_ptr<platform::WebView>>(&value);
  recorder.record("openLoginAreaScreen", platform::Json::array({kind, view != nullptr && *view != nullptr}));
}

void RecordingBridgeActions::openPhoneBinding(bool forced, std::shared_ptr<platform::WebView> webView) {
  // A web view has no JSON form, so the record keeps just whether one was passed.
  recorder.record("openPhoneBinding", platform::Json::array({forced, webView != nullptr}));
}

void RecordingBridgeActions::openLink(const std::string& text, const ActionOrigin& origin) {
  recorder.record("openLink", platform::Json::array({text, actionSourceName(origin.source), origin.pageUrl}));
}

void RecordingBridgeActions::startPay(const PayInfo& info, bool fromWebPage) {
  recorder.record("startPay", platform::Json::array({toDictionary(info), fromWebPage}));
}

std::unique_ptr<BridgeActions> BridgeActions::create(platform::Environment&) {
  return std::make_unique<RecordingBridgeActions>();
}

BridgeActions& BridgeActions::shared() { return sharedOfCurrentEnvironment<BridgeActions>("BridgeActions"); }

// ---- the bridge -----------------------------------------------------------------------

ScriptBridge::ScriptBridge(platform::Environment& env) : env_(env) {}

std::optional<ScriptBridge::Action> ScriptBridge::actionNamed(std::string_view name) const {
  using namespace script_bridge_detail;
  // A blank name is turned away before the string table is consulted.
  if (isBlank(name)) return std::nullopt;
  const UiStrings& s = strings(env_);
  // A new action needs a row in the table, a matching kActionCount and a case in run. A count
  // larger than the number of rows would leave a null member pointer, which the call below would
  // follow.
  for (const auto& [action, entry] : kActionNames) {
    const std::string& actionName = (s.*entry)();
    if (!actionName.empty() && actionName == name) return action;
  }
  return std::nullopt;
}

// This is an allow list: an action added to the enum falls to the default and stays refused for
// system links and pages of other hosts until it is listed here.
bool ScriptBridge::isScreenAction(Action action) {
  switch (action) {
    case Action::bindAccount:
    case Action::bindPhone:
    case Action::openLink:
    case Action::userCentre:
    case Action::closeAll:
    case Action::popup:
    case Action::closeTop:
    case Action::back:
    case Action::accountPage:
    case Action::facebookPage:
    case Action::friendFinder:
      return true;
    default:
      return false;
  }
}

bool ScriptBridge::allows(Action action, const ActionOrigin& origin) const {
  // Screen actions pass before the origin is looked at. A system link may therefore run popup,
  // while token from the same link reaches the switch and is refused.
  if (isScreenAction(action)) return true;
  switch (origin.source) {
    case ActionSource::channelMessage:
    case ActionSource::serverValue:
      return true;
    case ActionSource::page:
      // For a page the decision rests on the address stored in the origin, so whoever builds the
      // origin has to fill in the address of the page that sent the message.
      return publisher_hosts::isPublisherUrl(env_, origin.pageUrl);
    case ActionSource::systemLink:
      return false;
  }
  // Reached only by a source value outside the enumerators; it is refused.
  return false;
}

void ScriptBridge::handleAction(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                                const platform::Json& body, const ActionOrigin& origin) {
  using namespace script_bridge_detail;
  // Logged before the lookup, so a name that matches no action still leaves a trace.
  SDK_LOG(kLogLevelInfo, this, bridgeActionLogFormat, clippedForLog(name));
  std::optional<Action> action = actionNamed(name);
  if (!action) return;
  // This is the one place where the origin is checked, so it has to stay ahead of run.
  if (!allows(*action, origin)) {
    SDK_LOG(kLogLevelWarning, this, bridgeActionRefusedLogFormat, clippedForLog(name),
            actionSourceName(origin.source), hostForLog(origin.pageUrl));
    return;
  }
  run(*action, webView, name, body, origin);
}

void ScriptBridge::run(Action action, const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                       const platform::Json& body, const ActionOrigin& origin) {
  using namespace script_bridge_detail;
  BridgeActions& actions = env_.shared<BridgeActions>();
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  const UiStrings& s = state.strings().view<UiStrings>();
  // Empty when the body is not a string. Link-like actions then treat it as an empty query, and
  // the account page action refuses it.
  const std::optional<std::string> text = textOf(body);
  switch (action) {
    case Action::bindAccount:
      // Kind 5 is ScreenKind::changePassword, whose params are the calling web view.
      actions.openLoginAreaScreen(5, webView);
      return;
    case Action::bindPhone:
      actions.openPhoneBinding(false, webView);
      return;
    case Action::confirmLogout: {
      const UiTexts& t = state.uiTexts();
      // Button indexes follow the title list: 0 is OK and logs out, while 1 is Cancel and does
      // nothing. The callback captures this and runs after the function has returned, hence the
      // binding to anchor_.
      AlertView::showAlert(t.tipAlertTitle(), t.view<UiLayerTexts>().bridgeLogoutQuestion(),
                           {t.okButtonTitle(), t.cancelButtonTitle()}, anchor_.bind([this](int index) {
                             if (index == 0) env_.shared<BridgeActions>().logout();
                           }));
      return;
    }
    case Action::logout:
      actions.logout();
      return;
    case Action::openLink: {
      platform::Json parameters = queryParameters(text.value_or(std::string()));
      // The reference points into parameters or to the static null, so parameters has to stay in
      // scope until the link is opened.
      const platform::Json& url = member(parameters, s.bridgeUrlParameter());
      // A body without parameters ends silently; parameters without a string URL are logged as
      // unusable.
      if (parameters.empty()) return;
      if (!url.is_string()) {
        SDK_LOG(kLogLevelWarning, this, bridgeBodyUnusableLogFormat, clippedForLog(name));
        return;
      }
      // The origin travels with the link, so an SDK-scheme link that returns to the bridge is
      // judged by where it first came from, not by this hop.
      actions.openLink(url.get<std::string>(), origin);
      return;
    }
    case Action::userCentre: {
      // Open screens are closed before the link is examined, so they are gone even if its page
      // address fails to decode below.
      ScreenRouter::closeAllScreens();
      std::optional<platform::Url> url = text ? platform::Url::parse(*text) : std::nullopt;
      // Without a parsable link, or with a query no longer than the prefix, there is no page to
      // decode and the configured address is opened.
      if (!url || url->query().size() <= kUserCentrePrefixLength) {
        actions.openWebPanel(configuredUserCentreUrl(env_));
        return;
      }
      // The prefix is cut by length and not compared. A query of abc=x%2Fy loses its first four
      // characters, and the remaining x%2Fy decodes to x/y.
      std::optional<std::string> page = urlDecode(std::string_view(url->query()).substr(kUserCentrePrefixLength));
      if (!page) {
        SDK_LOG(kLogLevelWarning, this, bridgeBodyUnusableLogFormat, clippedForLog(name));
        return;
      }
      actions.openWebPanel(*page);
      return;
    }
    case Action::closeAll:
      ScreenRouter::closeAllScreens();
      return;
    case Action::switchAccount:
      actions.switchAccount();
      return;
    case Action::accountInfo:
      evaluate(webView, name, s.bridgeAccountInfoScript(), accountInfo(env_));
      return;
    case Action::accountRequest:
      sendAccountRequest();
      return;
    case Action::userCentreUrl:
      evaluate(webView, name, s.bridgeUserCentreUrlScript(), platform::Json(configuredUserCentreUrl(env_)));
      return;
    case Action::token: {
      AccountStore::Record account = AccountStore::currentAccount();
      // Without an account or a token the page's script still runs and receives an empty string,
      // so the page gets an answer in both cases.
      std::string token = account && account->token ? *account->token : std::string();
      evaluate(webView, name, s.bridgeTokenScript(), platform::Json(std::move(token)));
      return;
    }
    case Action::popup: {
      platform::Json parameters = queryParameters(text.value_or(std::string()));
      // Has to come before the type test, since an empty body would otherwise fall into the branch
      // that closes the top screen.
      if (parameters.empty()) return;
      const platform::Json& type = member(parameters, s.bridgeTypeParameter());
      // The matching type opens a popup from the whole parameter dictionary. A missing type, or
      // one that is different or not a string, closes the top screen instead.
      if (type.is_string() && type.get<std::string>() == s.bridgePopupTypeValue())
        actions.openWebPopup(parameters);
      else
        ScreenRouter::closeTopScreen();
      return;
    }
    case Action::screenshot:
      saveScreenshot(webView, name);
      return;
    case Action::closeTop:
    case Action::back:
      ScreenRouter::closeTopScreen();
      return;
    case Action::accountPage:
      // In other login states the request is dropped without a log line.
      if (state.loginStatus() != 3) return;
      if (!text) {
        SDK_LOG(kLogLevelWarning, this, bridgeBodyUnusableLogFormat, clippedForLog(name));
        return;
      }
      actions.openAccountPage(*text);
      return;
    case Action::pay:
      startPay(name, body);
      return;
    case Action::share: {
      platform::Json parameters = queryParameters(text.value_or(std::string()));
      const platform::Json& url = member(parameters, s.bridgeUrlParameter());
      const platform::Json& image = member(parameters, s.bridgeImageParameter());
      // The link takes precedence: when both are given the image is ignored, and when both are
      // blank nothing is shared.
      if (isNotBlank(url))
        actions.shareLink(url.get<std::string>());
      else if (isNotBlank(image))
        actions.shareImageFromUrl(image.get<std::string>());
      return;
    }
    case Action::facebookPage:
      actions.openFacebookPage();
      return;
    case Action::bindFacebook:
      // The outcome is read from the message alone: a message is shown in an alert, and its
      // absence leads to the toast that reports the binding. The first argument is not used.
      actions.bindFacebookForGame(
          anchor_.bind([this](std::optional<platform::Json>, std::optional<std::string> message) {
            const UiTexts& t = env_.shared<SdkRuntimeState>().uiTexts();
            if (message)
              AlertView::showMessage(t.tipAlertTitle(), *message, nullptr);
            else
              Toast::showBottom(t.view<UiLayerTexts>().bridgeFacebookBoundText());
          }));
      return;
    case Action::friendFinder:
      actions.openFriendFinder();
      return;
  }
}

// The template's placeholder must stand without quotes, because the literal brings its own: the
// token abc is inserted as "abc", and account data as an object literal. The name serves the log
// line only.
void ScriptBridge::evaluate(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                            const std::string& scriptTemplate, const platform::Json& value) {
  using namespace script_bridge_detail;
  // There is no page to run the script in, so the answer is dropped after a log line.
  if (!webView) {
    SDK_LOG(kLogLevelWarning, this, bridgeNoWebViewLogFormat, clippedForLog(name));
    return;
  }
  webView->evaluateJavaScript(platform::format(scriptTemplate, javaScriptLiteral(value)));
}

void ScriptBridge::saveScreenshot(const std::shared_ptr<platform::WebView>& webView, const std::string& name) {
  using namespace script_bridge_detail;
  if (!webView) {
    SDK_LOG(kLogLevelWarning, this, bridgeNoWebViewLogFormat, clippedForLog(name));
    return;
  }
  // Held weakly so that a pending snapshot or save does not keep the page's view alive.
  std::weak_ptr<platform::WebView> weakView = webView;
  // Two asynchronous steps follow each other: the snapshot delivers an image, then the photo
  // library reports the result of saving it. Each callback is bound to anchor_ separately, since
  // each uses this at a later time.
  webView->snapshot(anchor_.bind([this, weakView, name](platform::ImagePtr image) {
    env_.shared<platform::PhotoLibrary>().saveImage(
        std::move(image),
        anchor_.bind([this, weakView, name](bool success, const std::optional<platform::Error>& error) {
          if (!success)
            SDK_LOG(kLogLevelWarning, this, bridgeScreenshotFailedLogFormat,
                    error ? error->description : std::string());
          // The view may have gone while the image was being saved. The save result stands, but
          // there is no page left to tell.
          std::shared_ptr<platform::WebView> view = weakView.lock();
          if (!view) return;
          // The page is told 1 for a saved image and 0 for a failure, as numbers and not as true
          // or false.
          evaluate(view, name, strings(env_).bridgeScreenshotScript(), platform::Json(success ? 1 : 0));
        }));
  }));
}

// Success logs the player out and then shows the toast; failure shows a message and leaves the
// login as it is.
void ScriptBridge::sendAccountRequest() {
  ApiService::create()->postAccountRequest(
      anchor_.bind([this](const platform::Json&) {
        env_.shared<BridgeActions>().logout();
        Toast::showBottom(env_.shared<SdkRuntimeState>().uiTexts().view<UiLayerTexts>().bridgeAccountRequestSentText());
      }),
      anchor_.bind([this](const std::optional<platform::Error>& error) {
        SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
        const UiTexts& t = state.uiTexts();
        // A failure without an error object is reported as an invalid answer with code 0. Both
        // branches use the same format, which takes a text followed by a number.
        std::string message =
            error ? platform::format(state.strings().failureMessageFormat(), error->description, error->code)
                  : platform::format(state.strings().failureMessageFormat(),
                                     t.view<UiLayerTexts>().bridgeInvalidAnswerText(), 0);
        AlertView::showMessage(t.serverErrorTitle(), message, nullptr);
      }));
}

void ScriptBridge::startPay(const std::string& name, const platform::Json& body) {
  using namespace script_bridge_detail;
  // The order may arrive as a JSON text or as a ready object. A body of another type leaves this
  // empty and ends in the refusal below.
  std::optional<platform::Json> order;
  if (body.is_string()) {
    order = platform::parseJson(body.get<std::string>());
  } else if (body.is_object()) {
    order = body;
  }
  // Text can be valid JSON without being an order: [1] parses but is an array, so the object test
  // is needed before the conversion. Failed parsing, a wrong type and a failed conversion all end
  // as a null info.
  std::shared_ptr<PayInfo> info = order && order->is_object() ? fromDictionary<PayInfo>(*order) : nullptr;
  if (!info) {
    SDK_LOG(kLogLevelWarning, this, bridgeBodyUnusableLogFormat, clippedForLog(name));
    return;
  }
  env_.shared<BridgeActions>().startPay(*info, true);
}

}  // namespace sdk
