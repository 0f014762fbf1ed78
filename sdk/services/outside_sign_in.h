#pragma once
// The bridges to the outside sign-in and sharing services (Facebook, VK ID, the partner
// platform) and to rewarded ads, as the core uses them. Each environment slot
// (env.shared<FacebookBridgeInterface>() ...) holds the service bridge (service_bridges.h);
// tests may install the recording stand-ins below instead. Sign-in handlers are called once, on the
// main thread. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
class ViewController;
}  // namespace platform

namespace sdk {

// What a Facebook sign-in hands back.
struct FacebookSignInResult {
  std::string userId;
  std::string profileName;
  std::string accessToken;
  std::string authToken;
  std::string nonce;
  std::optional<platform::Error> error;
  bool cancelled = false;
};

// What a VK sign-in hands back; a non-blank errorText is a failure.
struct VkSignInResult {
  bool cancelled = false;
  std::string userId;
  std::string accessToken;
  std::string errorText;
};

class FacebookBridgeInterface {
 public:
  using SignInHandler = std::function<void(const FacebookSignInResult& result)>;
  virtual ~FacebookBridgeInterface() = default;
  virtual void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) = 0;
  virtual void shareLink(const std::string& url, std::shared_ptr<platform::ViewController> presenter) = 0;
  virtual void shareImageFromUrl(const std::string& url, std::shared_ptr<platform::ViewController> presenter) = 0;
  virtual void openPage(const std::string& address) = 0;
  // The completion gets an error when the dialog failed.
  virtual void openFriendFinder(std::function<void(const std::optional<platform::Error>& error)> completion) = 0;

  static std::unique_ptr<FacebookBridgeInterface> create(platform::Environment& env);
  static FacebookBridgeInterface& shared();
};

class VkBridgeInterface {
 public:
  using SignInHandler = std::function<void(const VkSignInResult& result)>;
  virtual ~VkBridgeInterface() = default;
  virtual void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) = 0;
  virtual void openGroupPage(const std::string& address) = 0;

  static std::unique_ptr<VkBridgeInterface> create(platform::Environment& env);
  static VkBridgeInterface& shared();
};

// What the partner platform's sign-in hands back: (user id, token) on success; else
// cancelled, or the error it failed with.
struct PartnerSignInResult {
  std::string userId;
  std::string token;
  bool cancelled = false;
  std::optional<platform::Error> error;
};

// The partner platform, present when its app id came with the start-up answer.
class OutsidePlatformBridgeInterface {
 public:
  using SignInHandler = std::function<void(const PartnerSignInResult& result)>;
  virtual ~OutsidePlatformBridgeInterface() = default;
  // Shows the platform's own sign-in; the handler runs once: with the account, or when
  // the player cancelled or the sign-in failed.
  virtual void signIn(SignInHandler handler) = 0;
  virtual void logout() = 0;
  virtual void pay(const std::string& productId, const std::string& orderNumber, const std::string& description,
                   const std::string& amount, const std::string& currency, const std::string& extra) = 0;
  virtual void reportRole(const std::string& zoneId, const std::string& zoneName, const std::string& roleId,
                          const std::string& roleName, const std::string& roleLevel) = 0;

  static std::unique_ptr<OutsidePlatformBridgeInterface> create(platform::Environment& env);
  static OutsidePlatformBridgeInterface& shared();
};

class AdsBridgeInterface {
 public:
  virtual ~AdsBridgeInterface() = default;
  // Shows a rewarded ad with the custom data text; completion(true) when rewarded.
  virtual void show(const std::string& customData, std::function<void(bool rewarded)> completion) = 0;

  static std::unique_ptr<AdsBridgeInterface> create(platform::Environment& env);
  static AdsBridgeInterface& shared();
};

// ---- recording stand-ins: every call is recorded under its operation's name; the
// handlers are kept so a test can answer them (a second sign-in replaces the handler).

class RecordingFacebookBridge final : public FacebookBridgeInterface {
 public:
  void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) override;
  void shareLink(const std::string& url, std::shared_ptr<platform::ViewController> presenter) override;
  void shareImageFromUrl(const std::string& url, std::shared_ptr<platform::ViewController> presenter) override;
  void openPage(const std::string& address) override;
  void openFriendFinder(std::function<void(const std::optional<platform::Error>& error)> completion) override;
  // Answers the pending sign-in (false when none is pending).
  bool answerSignIn(const FacebookSignInResult& result);
  bool answerFriendFinder(const std::optional<platform::Error>& error);
  // The presenter of the last sign-in or share.
  std::shared_ptr<platform::ViewController> lastPresenter;
  CallRecorder recorder;

 private:
  SignInHandler signIn_;
  std::function<void(const std::optional<platform::Error>&)> friendFinder_;
};

class RecordingVkBridge final : public VkBridgeInterface {
 public:
  void signIn(std::shared_ptr<platform::ViewController> presenter, SignInHandler handler) override;
  void openGroupPage(const std::string& address) override;
  bool answerSignIn(const VkSignInResult& result);
  std::shared_ptr<platform::ViewController> lastPresenter;
  CallRecorder recorder;

 private:
  SignInHandler signIn_;
};

class RecordingOutsidePlatformBridge final : public OutsidePlatformBridgeInterface {
 public:
  void signIn(SignInHandler handler) override;
  void logout() override { recorder.record("logout"); }
  void pay(const std::string& productId, const std::string& orderNumber, const std::string& description,
           const std::string& amount, const std::string& currency, const std::string& extra) override;
  void reportRole(const std::string& zoneId, const std::string& zoneName, const std::string& roleId,
                  const std::string& roleName, const std::string& roleLevel) override;
  // Answers the pending sign-in with an account, as cancelled, or as failed (false when
  // none is pending).
  bool answerSignIn(const std::string& userId, const std::string& token);
  bool cancelSignIn();
  bool failSignIn(const platform::Error& error);
  CallRecorder recorder;

 private:
  SignInHandler signIn_;
};

class RecordingAdsBridge final : public AdsBridgeInterface {
 public:
  void show(const std::string& customData, std::function<void(bool rewarded)> completion) override;
  bool answerShow(bool rewarded);
  CallRecorder recorder;

 private:
  std::function<void(bool)> completion_;
};

}  // namespace sdk
