#pragma once
// The service bridges: each reaches one outside service through an adapter class looked
// up by name at run time (the class name is a string-table entry), so a build without an
// adapter still works and that service simply gets nothing. The first use looks the
// adapter up, once per environment, and logs one line (found with its version, or absent).
// Every operation forwards to the adapter operation of the same role through dynamic
// invocation. Without an adapter an operation does nothing, except those that owe their
// caller an answer: the sign-ins answer at once with the sign-in-failed text, an ad show
// answers false. Main thread.
//
// FirebaseBridge, AppsFlyerBridge, FacebookBridge, VkBridge and ExtraBridge call the
// adapter class's class-level operations; AuxAnalyticsBridge, AdsBridge and
// OutsidePlatformBridge the object its "shared" operation returns.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/dynamic_invocation.h"
#include "sdk/services/outside_sign_in.h"

namespace platform {
class Environment;
}

namespace sdk {

class ServicesStrings;

// The adapter lookup every bridge shares.
class ServiceBridge {
 public:
  using NameEntry = const std::string& (ServicesStrings::*)() const;
  ServiceBridge(platform::Environment& env, NameEntry name, bool sharedObject);
  virtual ~ServiceBridge() = default;

  // The adapter: looked up on first call, then kept. Null when absent.
  const InvokeTarget& adapter();
  bool hasAdapter() { return !adapter().isNull(); }

 protected:
  // Forwards to the adapter; nullopt when there is none or it did not run.
  std::optional<InvokeValue> call(std::string_view selector, std::vector<InvokeValue> arguments = {});
  platform::Environment& env_;

 private:
  NameEntry name_;
  bool sharedObject_;
  bool looked_ = false;
  InvokeTarget adapter_ = nullptr;
};

class FirebaseBridge final : public ServiceBridge {
 public:
  static std::unique_ptr<FirebaseBridge> create(platform::Environment& env);
  explicit FirebaseBridge(platform::Environment& env);
  void applicationLaunched(const platform::Json& launchOptions);
  void conversionWithPhone(const std::string& phone);
  // Firebase's app instance id; nullopt without an adapter.
  std::optional<std::string> appInstanceId();
  void logStartEvent(const std::string& name);
  void logLogin(const std::string& userId);
  void logRegistration(const std::string& userId);
  void logPaymentStart(const std::string& name, const std::string& userId);
  void logPurchase(const std::string& name, const std::string& orderId, const std::string& currency, double price);
  void logEvent(const std::string& name, const std::string& userId, const platform::Json& params);
};

class AppsFlyerBridge final : public ServiceBridge {
 public:
  static std::unique_ptr<AppsFlyerBridge> create(platform::Environment& env);
  explicit AppsFlyerBridge(platform::Environment& env);
  void start(const std::string& devKey, const std::string& appId, const std::optional<std::string>& startEvent);
  std::optional<std::string> appsFlyerId();
  void logLogin(const std::string& userId);
  void logRegistration(const std::string& userId);
  void logPaymentStart(const std::string& name, const std::string& userId);
  void logPurchase(const std::string& name, const std::string& orderId, const std::string& currency, double price);
  void logEvent(const std::string& name, const std::string& userId, const platform::Json& params);
};

class FacebookBridge final : public FacebookBridgeInterface, public ServiceBridge {
 public:
  explicit FacebookBridge(platform::Environment& env);
  void applicationLaunched(const platform::Json& launchOptions);
  // The Facebook application delegate's answer; false without an adapter.
  bool openUrl(const std::string& url, const platform::Json& options);
  void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) override;
  void openPage(const std::string& pageId) override;
  void openFriendFinder(std::function<void(const std::optional<platform::Error>& error)> completion) override;
  void shareLink(const std::string& url, std::shared_ptr<platform::ViewController> presenter) override;
  void shareImageFromUrl(const std::string& url, std::shared_ptr<platform::ViewController> presenter) override;
  void logLogin();
  void logRegistration();
  void logPaymentStart(const std::string& name, const std::string& userId);
  void logPurchase(const std::string& orderId, const std::string& currency, double price);
  void logEvent(const std::string& name, const std::string& userId, const platform::Json& params);
};

class VkBridge final : public VkBridgeInterface, public ServiceBridge {
 public:
  explicit VkBridge(platform::Environment& env);
  void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) override;
  void openGroupPage(const std::string& groupId) override;
  void openUrl(const std::string& url, const platform::Json& options);
  void configure(const std::string& clientId, const std::string& clientSecret);
};

class AuxAnalyticsBridge final : public ServiceBridge {
 public:
  static std::unique_ptr<AuxAnalyticsBridge> create(platform::Environment& env);
  explicit AuxAnalyticsBridge(platform::Environment& env);
  void start(const std::string& token, const std::string& secondValue, std::function<void(const platform::Json&)> callback);
  void logLogin(const std::string& name, const std::string& userId);
  void logRegistration(const std::string& name, const std::string& userId);
  void logPaymentStart(const std::string& name, const std::string& userId);
  void logPurchase(const std::string& name, const std::string& orderId, const std::string& currency,
                   const std::string& userId, double price);
  void logEvent(const std::string& name, const std::string& userId, const platform::Json& params);
};

class AdsBridge final : public AdsBridgeInterface, public ServiceBridge {
 public:
  explicit AdsBridge(platform::Environment& env);
  void start(const std::string& sdkKey, const std::string& adUnitId, const std::vector<std::string>& testDeviceIds);
  void show(const std::string& customData, std::function<void(bool rewarded)> completion) override;
};

class OutsidePlatformBridge final : public OutsidePlatformBridgeInterface, public ServiceBridge {
 public:
  explicit OutsidePlatformBridge(platform::Environment& env);
  void start(const std::string& appId);
  void signIn(SignInHandler handler) override;
  void logout() override;
  void pay(const std::string& productId, const std::string& orderNumber, const std::string& description,
           const std::string& amount, const std::string& currency, const std::string& extra) override;
  void reportRole(const std::string& zoneId, const std::string& zoneName, const std::string& roleId,
                  const std::string& roleName, const std::string& roleLevel) override;
  void setLogoutCallback(std::function<void()> callback);
};

class ExtraBridge final : public ServiceBridge {
 public:
  static std::unique_ptr<ExtraBridge> create(platform::Environment& env);
  explicit ExtraBridge(platform::Environment& env);
  void start();
};

}  // namespace sdk
