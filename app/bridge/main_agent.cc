/*
 * Carries calls between the game and the SDK in both directions. A pay or role text is logged,
 * parsed by gameDictionary() and read through Members, which gives a member either as formatted
 * text or as its raw JSON value; an unreadable text does not stop the call, it only leaves the
 * members missing. In the other direction, login results are reshaped and sent to the game as JSON
 * text and logouts are passed on, while payment and role outcomes are only logged.
 */
#include "app/bridge/main_agent.h"

#include "host/game_framework/channel_agent_event.h"
#include "host/game_framework/channel_tools.h"
#include "host/game_framework/find_value.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/view_controller.h"

namespace app {
namespace {

using platform::Json;

// The game's JSON members as the bridge reads them from the parsed text (which may be
// absent when the text did not parse).
class Members {
 public:
  // Keeps a reference, not a copy, so the optional must outlive this object; callers hold it in a
  // local declared before.
  explicit Members(const std::optional<Json>& dictionary) : dictionary_(dictionary) {}

  // The member as "%@" writes it: a number as its decimal text, a text unchanged, a
  // missing member (or no dictionary) as "(null)".
  Json text(const char* key) const { return platform::format("%@", find(key)); }
  // The member as it stands; null when missing.
  Json value(const char* key) const {
    // A missing member and one that is JSON null both come out null here, whereas text() tells
    // them apart as "(null)" and "<null>".
    const Json* member = find(key);
    return member ? *member : Json();
  }

 private:
  const Json* find(const char* key) const {
    if (!dictionary_) return nullptr;
    auto it = dictionary_->find(key);
    return it == dictionary_->end() ? nullptr : &*it;
  }
  const std::optional<Json>& dictionary_;
};

// The game's JSON text as a dictionary; nullopt when it is longer than the bound, does
// not parse or is no object.
std::optional<Json> gameDictionary(const std::string& text) {
  // The length is checked before parsing, so an oversized text costs no parse. Exactly 65536 bytes
  // is still read, 65537 is not.
  if (text.size() > MainAgent::kMaxGameTextBytes) return std::nullopt;
  return host::ChannelTools::getDictionaryFromJSONString(text);
}

Json withoutToken(const Json& dictionary) {
  // Works on a copy because didLogin still needs the token in the original for the game.
  Json copy = dictionary;
  if (copy.is_object()) copy.erase("token");
  return copy;
}

}  // namespace

MainAgent::MainAgent(std::shared_ptr<SdkPort> sdk, NsLogSink log) : sdk_(std::move(sdk)), log_(std::move(log)) {}

// ---------------------------------------------------------------- application delegate

bool MainAgent::didFinishLaunchingWithOptions(platform::Application&, const Json& launchOptions) {
  // The delegate is set first, so a result raised while the launch is handled already has a
  // receiver.
  sdk_->setDelegate(std::weak_ptr<sdk::SdkDelegate>(weak_from_this()));
  sdk_->handleLaunch(launchOptions);
  return true;
}

bool MainAgent::openUrl(platform::Application&, const std::string& url, const Json& options) {
  sdk_->handleOpenUrl(url, options);
  return true;
}

unsigned MainAgent::supportedInterfaceOrientationsForWindow(platform::Application&, platform::Window*) {
  return platform::orientationMaskPortrait;
}

// ---------------------------------------------------------------- bridge

std::optional<std::string> MainAgent::KQ_InitUrl() { return host::findValue(kInitUrlKey); }

void MainAgent::KQ_initialize() { host::ChannelAgentEvent::initialized(true); }

void MainAgent::KQ_login(const std::string&) { sdk_->login(); }

void MainAgent::KQ_logout(const std::string&) { host::ChannelAgentEvent::logout(""); }

void MainAgent::KQ_pay(const std::string& payJson, const std::string& orderId, const std::string& productId,
                       double amount) {
  NSLog(log_, "pay:%@", payJson);
  std::optional<Json> dictionary = gameDictionary(payJson);
  Members pay(dictionary);
  // Two decimals, rounded: 9.999 becomes "10.00".
  std::string amountText = platform::format("%.2f", amount);
  // orderId goes in twice, as the first and the sixth value.
  sdk_->pay(orderId, productId, amountText, pay.value("ProductDesc"), pay.text("ZoneID"), orderId, pay.text("RoleID"),
            pay.value("RoleName"), pay.text("RoleLevel"));
}

void MainAgent::KQ_ReportCreateRole(const std::string& roleJson) { ReportSubmitInfo(roleJson, "1"); }

void MainAgent::KQ_ReportEnterZone(const std::string& roleJson) { ReportSubmitInfo(roleJson, "2"); }

void MainAgent::KQ_ReportLevelUp(const std::string& roleJson) { ReportSubmitInfo(roleJson, "3"); }

void MainAgent::KQ_ReportLoginRole(const std::string&) {}

void MainAgent::ReportSubmitInfo(const std::string& roleJson, const std::string&) {
  NSLog(log_, "submit:%@", roleJson);
  std::optional<Json> dictionary = gameDictionary(roleJson);
  Members role(dictionary);
  sdk_->reportRole(role.text("ZoneID"), role.value("ZoneName"), role.text("RoleID"), role.value("RoleName"),
                   role.text("RoleLevel"), Json::object());
}

void MainAgent::KQ_Reserve(const std::string& argument) { NSLog(log_, "KQ_Reserve : %@", argument); }

// ---------------------------------------------------------------- SDK results

void MainAgent::didLogin(const Json& loginResult) {
  Json shown = withoutToken(loginResult);
  NSLog(log_, "登录回调-登录成功 - %@", shown);
  NSLog(log_, "登录回调-登录成功 - %@", shown);

  Json result = Json::object();
  if (loginResult.is_object()) {
    const std::pair<const char*, const char*> members[] = {{"uid", "id"}, {"name", "name"}, {"token", "token"}};
    // Members absent from the login result are left out rather than sent as null: {"id":8} becomes
    // {"uid":8}.
    for (const auto& [to, from] : members)
      if (auto it = loginResult.find(from); it != loginResult.end()) result[to] = *it;
  }
  auto logged = host::ChannelTools::getJSONStringFromDictionary(withoutToken(result));
  NSLog(log_, "=====sdk_login:success|data=%@", logged ? Json(*logged) : Json());
  auto text = host::ChannelTools::getJSONStringFromDictionary(result);
  // The game gets a login event in every case: a result that is no object arrives as "{}".
  host::ChannelAgentEvent::login(text.value_or("{}"));
}

void MainAgent::didLogout() { host::ChannelAgentEvent::logout(""); }

void MainAgent::didFinishPayment(bool) { NSLog(log_, "支付回调"); }

// The format is %i followed by a plain letter d, so true is logged as 1d and false as 0d.
void MainAgent::didReportRole(bool success) { NSLog(log_, "支付回调 %id", success); }

}  // namespace app
