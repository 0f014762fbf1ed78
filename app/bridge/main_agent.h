#pragma once
// The game bridge: the one object where the game and the SDK meet. The host game
// framework hands it the application-delegate events and the game's bridge calls, which
// it turns into SDK facade calls; as the SDK's delegate it turns the SDK's results into
// the result channel's calls that reach the game. It keeps no state of its own and logs
// through NSLog. Main thread only.

#include <memory>
#include <string>

#include "app/bridge/ns_log.h"
#include "app/bridge/sdk_port.h"
#include "host/game_framework/kq_delegate_event.h"
#include "sdk/core/sdk_delegate.h"

namespace app {

class MainAgent : public host::KQ_DelegateEvent,
                  public sdk::SdkDelegate,
                  public std::enable_shared_from_this<MainAgent> {
 public:
  // The Info key of the game's init URL.
  static constexpr const char* kInitUrlKey = "Halcyon_InitUrl";

  // Make it shared: the SDK holds its delegate weakly (through weak_from_this), and one
  // that is not shared gets no results.
  explicit MainAgent(std::shared_ptr<SdkPort> sdk = SdkPort::facade(), NsLogSink log = standardErrorNsLog());

  // ---- application-delegate events
  // Registers itself as the SDK's delegate and hands the launch options on; true.
  bool didFinishLaunchingWithOptions(platform::Application& application, const platform::Json& launchOptions) override;
  // Hands the URL to the SDK; true whatever the SDK answered.
  bool openUrl(platform::Application& application, const std::string& url, const platform::Json& options) override;
  // Portrait only, for every window.
  unsigned supportedInterfaceOrientationsForWindow(platform::Application& application,
                                                   platform::Window* window) override;

  // ---- the game's bridge calls
  // The longest pay or role text read (64 KiB; the game's texts are some hundred
  // bytes). A longer one is taken as unreadable, as a text that does not parse: the
  // core then reports the missing members as it does for any unreadable text.
  static constexpr std::size_t kMaxGameTextBytes = 64u << 10;

  std::optional<std::string> KQ_InitUrl() override;
  void KQ_initialize() override;
  void KQ_login(const std::string& argument) override;
  void KQ_logout(const std::string& argument) override;
  void KQ_pay(const std::string& payJson, const std::string& orderId, const std::string& productId,
              double amount) override;
  void KQ_ReportCreateRole(const std::string& roleJson) override;
  void KQ_ReportLoginRole(const std::string& roleJson) override;
  void KQ_ReportEnterZone(const std::string& roleJson) override;
  void KQ_ReportLevelUp(const std::string& roleJson) override;
  void KQ_Reserve(const std::string& argument) override;
  // The three role reports' common path; `type` ("1" create, "2" enter zone, "3" level
  // up) does not change what is sent.
  void ReportSubmitInfo(const std::string& roleJson, const std::string& type);

  // ---- the SDK's results
  void didLogin(const platform::Json& loginResult) override;
  void didLogout() override;
  void didFinishPayment(bool success) override;
  void didReportRole(bool success) override;

 private:
  std::shared_ptr<SdkPort> sdk_;
  NsLogSink log_;
};

}  // namespace app
