#pragma once
// Test-only: the UI fixture (built bundle, application, game window, log capture) plus
// what the core's tests look at: a delegate that records what reaches the host, the
// recording stand-ins of the parts the core calls, and readers of the SDK screens and
// alerts on screen.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/uikit/label.h"
#include "platform/uikit/testing/ui_driver.h"
#include "sdk/net/account_store.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_delegate.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/message/message_channel_interface.h"
#include "sdk/payment/payment_flow_interface.h"
#include "sdk/services/event_reporter_interface.h"
#include "sdk/services/outside_sign_in.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/placeholder_screen.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/script_bridge_interface.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk::testing {

// Records every delegate call as a text ("didLogin {...}", "didLogout",
// "didFinishPayment 1", "didReportRole 0"); `answers` lists the operations it answers.
class RecordingSdkDelegate final : public SdkDelegate {
 public:
  std::vector<SdkDelegateOperation> answers{SdkDelegateOperation::didLogin, SdkDelegateOperation::didLogout,
                                            SdkDelegateOperation::didFinishPayment,
                                            SdkDelegateOperation::didReportRole};
  std::vector<std::string> calls;
  std::optional<platform::Json> lastLogin;
  std::function<void(const std::string&)> onCall;

  bool respondsTo(SdkDelegateOperation operation) const override {
    for (SdkDelegateOperation o : answers)
      if (o == operation) return true;
    return false;
  }
  void didLogin(const platform::Json& result) override {
    lastLogin = result;
    add("didLogin");
  }
  void didLogout() override { add("didLogout"); }
  void didFinishPayment(bool success) override { add(success ? "didFinishPayment 1" : "didFinishPayment 0"); }
  void didReportRole(bool success) override { add(success ? "didReportRole 1" : "didReportRole 0"); }

 private:
  void add(std::string call) {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};

// One SDK screen on screen: its kind and what it was opened with.
struct ShownScreen {
  ScreenKind kind;
  std::any params;
  bool detached = false;
};

class CoreFixture : public UiFixture {
 protected:
  CoreFixture() : CoreFixture(true) {}
  // recordingServices false: the real event reporter and service bridges (reporter(),
  // facebook(), vk(), outside() and ads() must then not be used).
  explicit CoreFixture(bool recordingServices) {
    // The recording stand-ins go in explicitly: the parts' own create() builds the real
    // ones.
    payments_ = installed<PaymentFlowInterface, RecordingPaymentFlow>();
    channel_ = installed<MessageChannelInterface, RecordingMessageChannel>();
    ball_ = installed<FloatingBallInterface, RecordingFloatingBall>();
    bridge_ = installed<ScriptBridgeInterface, RecordingScriptBridge>();
    if (recordingServices) {
      reporter_ = installed<EventReporterInterface, RecordingEventReporter>();
      facebook_ = installed<FacebookBridgeInterface, RecordingFacebookBridge>();
      vk_ = installed<VkBridgeInterface, RecordingVkBridge>();
      outside_ = installed<OutsidePlatformBridgeInterface, RecordingOutsidePlatformBridge>();
      ads_ = installed<AdsBridgeInterface, RecordingAdsBridge>();
    }
    app.setTerminationHandler([this](int status) { terminations.push_back(status); });
    core().setDelegate(delegate);
  }

  SdkCore& core() { return env.shared<SdkCore>(); }
  RecordingPaymentFlow& payments() { return *payments_; }
  RecordingMessageChannel& channel() { return *channel_; }
  RecordingFloatingBall& ball() { return *ball_; }
  RecordingEventReporter& reporter() { return *reporter_; }
  RecordingScriptBridge& bridge() { return *bridge_; }
  RecordingFacebookBridge& facebook() { return *facebook_; }
  RecordingVkBridge& vk() { return *vk_; }
  RecordingOutsidePlatformBridge& outside() { return *outside_; }
  RecordingAdsBridge& ads() { return *ads_; }
  const StringTable& strings() { return state().strings(); }
  const UiTexts& texts() { return state().uiTexts(); }

  // The SDK screens shown, bottom first (the presentation stack, then the detached
  // windows).
  std::vector<ShownScreen> screens() {
    std::vector<ShownScreen> shown;
    auto collect = [&](const std::vector<std::shared_ptr<platform::Window>>& windows, bool detached) {
      for (const auto& w : windows) {
        auto nav = std::dynamic_pointer_cast<SdkNavigationController>(w->rootViewController());
        if (!nav) continue;
        std::shared_ptr<SdkScreenController> screen = nav->topScreen();
        if (!screen) continue;
        if (std::optional<ScreenKind> kind = kindOf(*screen)) shown.push_back({*kind, screen->params(), detached});
      }
    };
    collect(manager().presentationStack(), false);
    collect(manager().detachedWindows(), true);
    return shown;
  }
  // A stand-in screen names its kind; a real one is recognised by its class.
  static std::optional<ScreenKind> kindOf(const SdkScreenController& screen) {
    if (auto placeholder = dynamic_cast<const PlaceholderScreen*>(&screen)) return placeholder->kind();
    for (int k = 0; k < kScreenKindCount; ++k) {
      std::shared_ptr<SdkScreenController> probe = ScreenRouter::screenOfKind(static_cast<ScreenKind>(k));
      if (!probe) continue;
      const SdkScreenController& made = *probe;
      if (typeid(made) == typeid(screen)) return static_cast<ScreenKind>(k);
    }
    return std::nullopt;
  }
  std::vector<int> screenKinds() {
    std::vector<int> kinds;
    for (const ShownScreen& s : screens()) kinds.push_back(static_cast<int>(s.kind));
    return kinds;
  }
  static platform::Json jsonParams(const ShownScreen& screen) {
    const platform::Json* value = std::any_cast<platform::Json>(&screen.params);
    return value ? *value : platform::Json("<not json>");
  }

  // The alerts on screen, oldest first.
  std::vector<std::shared_ptr<AlertView>> alerts() {
    std::vector<std::shared_ptr<AlertView>> found;
    for (const auto& v : ui.findAll([](const platform::View& view) { return view.className() == "AlertView"; }))
      if (auto a = std::dynamic_pointer_cast<AlertView>(v)) found.insert(found.begin(), a);
    return found;
  }
  static std::string titleOf(const AlertView& alert) {
    return alert.titleLabel() ? alert.titleLabel()->text() : std::string();
  }
  static std::string messageOf(const AlertView& alert) {
    return alert.messageLabel() ? alert.messageLabel()->text() : std::string();
  }
  // Presses a button of the newest alert and lets its fade-out and window go.
  void pressAlertButton(int index) {
    auto shown = alerts();
    ASSERT_FALSE(shown.empty()) << "no alert on screen";
    shown.back()->buttonPressed(index);
    advance(1.0);
  }

  // Moves virtual time on, running what falls due.
  void advance(double seconds) {
    loop().advance(seconds);
    settle();
  }

  // A logged-in player (the account is current and saved; status 3).
  AccountStore::Record logIn(const std::string& userId = "u1", const std::string& name = "player") {
    auto account = std::make_shared<AccountRecord>();
    account->userId = userId;
    account->userName = name;
    account->token = "t-" + userId;
    AccountStore::setCurrent(account);
    AccountStore::saveToList(account);
    state().setInitStatus(2);
    state().setLoginStatus(3);
    return account;
  }

  std::shared_ptr<RecordingSdkDelegate> delegate = std::make_shared<RecordingSdkDelegate>();
  std::vector<int> terminations;

 private:
  // Installs a Recording in place of Interface's own and returns it.
  template <class Interface, class Recording>
  Recording* installed() {
    auto made = std::make_unique<Recording>();
    Recording* raw = made.get();
    const bool fresh = env.install<Interface>(std::move(made));
    EXPECT_TRUE(fresh) << typeid(Interface).name() << " was created before the fixture installed its stand-in";
    return fresh ? raw : nullptr;
  }

  RecordingPaymentFlow* payments_ = nullptr;
  RecordingMessageChannel* channel_ = nullptr;
  RecordingFloatingBall* ball_ = nullptr;
  RecordingEventReporter* reporter_ = nullptr;
  RecordingScriptBridge* bridge_ = nullptr;
  RecordingFacebookBridge* facebook_ = nullptr;
  RecordingVkBridge* vk_ = nullptr;
  RecordingOutsidePlatformBridge* outside_ = nullptr;
  RecordingAdsBridge* ads_ = nullptr;
};

}  // namespace sdk::testing
