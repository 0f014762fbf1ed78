/*
 * Wraps the service clients in classes that callers reach by class and selector name through the
 * ClassRegistry. Each namespace holds plain functions that fetch their client from the current
 * environment, convert the arguments and pass them on; its describe function lists them under
 * their selectors. The partner platform is instead an object with instance methods, registered
 * separately. Sign-in adapters turn the client's answer into the result structs of the bridges.
 * Both register functions first install a filter that strips credential members from the recorded
 * calls.
 */
#include "sdk/services/service_adapters.h"

#include <utility>

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/net/url_session.h"
#include "platform/services/app_lovin_client.h"
#include "platform/services/apps_flyer_client.h"
#include "platform/services/facebook_client.h"
#include "platform/services/firebase_client.h"
#include "platform/services/partner_platform_client.h"
#include "platform/services/service_call_log.h"
#include "platform/services/vk_id_client.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view_controller.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/dynamic_invocation.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/net/credential_filter.h"
#include "sdk/net/net_strings.h"
#include "sdk/services/outside_sign_in.h"
#include "sdk/services/rewarded_ad_adapter.h"
#include "sdk/services/services_strings.h"

namespace sdk {
namespace {

using platform::Json;

// The adapter functions take no environment argument, so a call acts on the environment that is
// current when it is made. Without one there is nothing to work on, and failWithoutEnvironment
// takes over.
platform::Environment& env() {
  platform::Environment* current = platform::Environment::current();
  if (!current) failWithoutEnvironment("service adapter");
  return *current;
}
template <class Client>
Client& client() {
  return env().shared<Client>();
}
const ServicesStrings& strings() { return env().shared<SdkRuntimeState>().strings().view<ServicesStrings>(); }

// {"uid": userId} with the game's parameters over it (the game's win).
Json withUser(const std::string& userId, const Json& params) {
  // With userId "u1", the parameters {"uid": "x", "level": 3} give {"uid": "x", "level": 3}, while
  // {"level": 3} gives both "uid": "u1" and the level. Parameters that are not an object, such as
  // null, leave just the uid.
  Json values = Json::object();
  values["uid"] = userId;
  if (params.is_object())
    for (auto it = params.begin(); it != params.end(); ++it) values[it.key()] = it.value();
  return values;
}

// Opens the app's deep link for `id` when the system can, else the web page; `id` is
// percent-encoded, so it cannot change the path.
void openAppOrWeb(const std::string& appFormat, const std::string& webFormat, const std::string& id) {
  platform::Application* app = platform::Application::current();
  // An empty id would open a link to no particular page, so nothing is opened.
  if (!app || id.empty()) return;
  // A server that sends the page's whole web address gets that page.
  if (std::optional<platform::Url> url = platform::Url::parse(id);
      url && (url->scheme() == "http" || url->scheme() == "https")) {
    // A plain id such as "12345" has no http or https scheme and goes on to the formats below; a
    // whole address skips them and is not encoded a second time.
    app->openUrl(url->absoluteString());
    return;
  }
  const std::string encoded = platform::percentEncode(id, platform::UrlCharacters::queryComponent);
  std::string deepLink = platform::format(appFormat, encoded);
  // An empty app format turns the deep link off and is tested first, so the system is not asked
  // about an empty address. If the web format is empty too, the call ends without opening
  // anything.
  if (!appFormat.empty() && app->canOpenUrl(deepLink)) {
    app->openUrl(deepLink);
    return;
  }
  if (!webFormat.empty()) app->openUrl(platform::format(webFormat, encoded));
}

// ---- Firebase Analytics ---------------------------------------------------------------

namespace firebase {
// The launch options are unused here; the parameter exists because the selector
// applicationLaunched: passes one argument, as it does for Facebook.
void applicationLaunched(Json) {
  platform::FirebaseClient& fb = client<platform::FirebaseClient>();
  // A repeated launch call stops here, so the client is configured at most once by this function
  // and the logger level is left alone.
  if (fb.configured()) return;
  fb.configure();
  fb.setLoggerLevel(3);
}
void conversionWithPhone(std::string phone) {
  client<platform::FirebaseClient>().initiateOnDeviceConversionMeasurement(phone);
}
std::string appInstanceId() { return client<platform::FirebaseClient>().appInstanceId(); }
void logStartEvent(std::string name) { client<platform::FirebaseClient>().logEvent(name, Json::object()); }
void logLogin(std::string userId) { client<platform::FirebaseClient>().logEvent("login", Json{{"uid", userId}}); }
void logRegistration(std::string userId) {
  client<platform::FirebaseClient>().logEvent("sign_up", Json{{"uid", userId}});
}
// The event name comes from the caller, unlike the fixed names for login and registration; the
// user id goes under the same "uid" key as there.
void logPaymentStart(std::string name, std::string userId) {
  client<platform::FirebaseClient>().logEvent(name, Json{{"uid", userId}});
}
// The price stays a number in the event rather than a text. The parameter order must match the
// selector logPurchase:orderId:currency:price: registered below.
void logPurchase(std::string name, std::string orderId, std::string currency, double price) {
  client<platform::FirebaseClient>().logEvent(
      name, Json{{"value", price}, {"transaction_id", orderId}, {"currency", currency}});
}
void logEvent(std::string name, std::string userId, Json params) {
  client<platform::FirebaseClient>().logEvent(name, withUser(userId, params));
}
std::string version() { return client<platform::FirebaseClient>().sdkVersion(); }

// The class is a function-local static, built on the first call and kept until the program ends,
// so the registry can refer to it from several environments. A new function becomes callable by
// name only when it is listed here, with one colon in the selector for each argument.
const DynamicClass& describe() {
  static const DynamicClass cls("FirebaseAdapter", {
      classMethod("applicationLaunched:", &applicationLaunched),
      classMethod("conversionWithPhone:", &conversionWithPhone),
      classMethod("appInstanceId", &appInstanceId),
      classMethod("logStartEvent:", &logStartEvent),
      classMethod("logLogin:", &logLogin),
      classMethod("logRegistration:", &logRegistration),
      classMethod("logPaymentStart:userId:", &logPaymentStart),
      classMethod("logPurchase:orderId:currency:price:", &logPurchase),
      classMethod("logEvent:userId:params:", &logEvent),
      classMethod("version", &version),
  });
  return cls;
}
}  // namespace firebase

// ---- AppsFlyer --------------------------------------------------------------------------

namespace apps_flyer {
void start(std::string devKey, std::string appId, std::optional<std::string> startEvent) {
  platform::AppsFlyerClient& af = client<platform::AppsFlyerClient>();
  // The key and the app id have to be set before start, which uses them to open the session.
  af.setAppsFlyerDevKey(devKey);
  af.setAppleAppId(appId);
  // The answer may arrive when a different environment is current, so the callback keeps this one
  // instead of calling env() again.
  platform::Environment* e = &env();
  af.start([e, startEvent](const Json& result, const std::optional<platform::Error>& error) {
    // The start event is sent only after a successful start with a result, and only if a non-empty
    // name was given.
    if (error || result.is_null() || !startEvent || startEvent->empty()) return;
    e->shared<platform::AppsFlyerClient>().logEvent(*startEvent, Json::object());
  });
}
std::string appsFlyerId() { return client<platform::AppsFlyerClient>().appsFlyerUid(); }
void logLogin(std::string userId) {
  client<platform::AppsFlyerClient>().logEvent("af_login", Json{{"af_customer_user_id", userId}});
}
void logRegistration(std::string userId) {
  client<platform::AppsFlyerClient>().logEvent("af_complete_registration", Json{{"af_customer_user_id", userId}});
}
void logPaymentStart(std::string name, std::string userId) {
  client<platform::AppsFlyerClient>().logEvent(name, Json{{"af_customer_user_id", userId}});
}
// The product type comes from the strings table and not from the caller, so it is the same for all
// purchases; the Facebook purchase event uses the same value.
void logPurchase(std::string name, std::string orderId, std::string currency, double price) {
  client<platform::AppsFlyerClient>().logEvent(name, Json{{"af_content_type", strings().purchaseProductType()},
                                                          {"af_content_id", orderId},
                                                          {"af_currency", currency},
                                                          {"af_revenue", price}});
}
// Here the user id goes under "uid" by way of withUser, where a game parameter of that name
// replaces it; the fixed events above use "af_customer_user_id" instead.
void logEvent(std::string name, std::string userId, Json params) {
  client<platform::AppsFlyerClient>().logEvent(name, withUser(userId, params));
}
std::string version() { return client<platform::AppsFlyerClient>().sdkVersion(); }

const DynamicClass& describe() {
  static const DynamicClass cls("AppsFlyerAdapter", {
      classMethod("start:appId:startEvent:", &start),
      classMethod("appsFlyerId", &appsFlyerId),
      classMethod("logLogin:", &logLogin),
      classMethod("logRegistration:", &logRegistration),
      classMethod("logPaymentStart:userId:", &logPaymentStart),
      classMethod("logPurchase:orderId:currency:price:", &logPurchase),
      classMethod("logEvent:userId:params:", &logEvent),
      classMethod("version", &version),
  });
  return cls;
}
}  // namespace apps_flyer

// ---- Facebook ---------------------------------------------------------------------------

// What the Facebook adapter keeps per environment: its did-become-active subscription and
// the anchor its downloads answer through.
struct FacebookAdapterState {
  // Creating the state is what subscribes to the notification, and destroying it ends the
  // subscription. The observer can keep a bare environment pointer because the state is held in a
  // slot of that same environment.
  static std::unique_ptr<FacebookAdapterState> create(platform::Environment& e) {
    auto state = std::make_unique<FacebookAdapterState>();
    platform::Environment* envp = &e;
    state->activation = platform::ScopedObserver(
        e.notificationCenter(), platform::Application::didBecomeActiveNotification, nullptr,
        [envp](const platform::Notification&) { envp->shared<platform::FacebookClient>().activateApp(); });
    return state;
  }
  platform::ScopedObserver activation;
  // Download answers are bound to this anchor, which ties their delivery to the state and not to
  // the caller that asked for the image.
  platform::WeakAnchor anchor;
};

namespace facebook {
constexpr const char* kShareMode = "native";

// The three settings are made before didFinishLaunching, so they already apply when the client
// handles the launch.
void applicationLaunched(Json options) {
  platform::FacebookClient& fb = client<platform::FacebookClient>();
  fb.setAutoLogAppEventsEnabled(true);
  fb.setAdvertiserIdCollectionEnabled(true);
  fb.enableProfileUpdatesOnAccessTokenChange(true);
  fb.didFinishLaunching(options);
}
bool openUrl(std::string url, Json options) { return client<platform::FacebookClient>().openUrl(url, options); }
std::string version() { return client<platform::FacebookClient>().sdkVersion(); }

void signIn(std::shared_ptr<platform::ViewController> presenter, FacebookBridgeInterface::SignInHandler handler) {
  platform::FacebookClient& fb = client<platform::FacebookClient>();
  // A fresh session each time, so the player can switch Facebook accounts.
  fb.logOut();
  // The login gets only the public_profile permission. The handler is moved into the callback, so
  // it lives until the client answers.
  fb.logIn({"public_profile"}, presenter, [handler = std::move(handler)](const platform::FacebookLoginResult& r) {
    // With an empty handler the login still takes place; only its result is dropped.
    if (!handler) return;
    FacebookSignInResult result;
    // The error is looked at first, so an answer that has both an error and the cancelled flag is
    // reported as a failure.
    if (r.error) {
      result.error = r.error;
    } else if (r.cancelled) {
      result.cancelled = true;
    } else {
      // The values are matched by position with the fields of FacebookSignInResult. The first five
      // are all strings, so reordering that struct would mix them up without a compile error.
      result = FacebookSignInResult{r.userId, r.profileName, r.accessToken, r.authToken, r.nonce, std::nullopt, false};
    }
    handler(result);
  });
}

// The id may also be a complete web address, which openAppOrWeb opens as it is.
void openPage(std::string pageId) {
  openAppOrWeb(strings().facebookPageAppUrlFormat(), strings().facebookPageWebUrlFormat(), pageId);
}

// The completion goes straight to the client, so its error argument arrives exactly as the client
// gives it.
void openFriendFinder(std::function<void(const std::optional<platform::Error>&)> completion) {
  client<platform::FacebookClient>().showFriendFinder(std::move(completion));
}

void shareLink(std::string url, std::shared_ptr<platform::ViewController> presenter) {
  client<platform::FacebookClient>().showShareDialog(Json{{"type", "link"}, {"url", url}}, kShareMode, presenter);
}

// Reads only the size of the decoded image and does so at once, so the image need not outlive the
// call.
void shareImage(const platform::Image& image, const std::shared_ptr<platform::ViewController>& presenter) {
  client<platform::FacebookClient>().showShareDialog(
      Json{{"type", "photo"}, {"width", image.size().width}, {"height", image.size().height}, {"userGenerated", false}},
      kShareMode, presenter);
}

void shareImageFromUrl(std::string url, std::shared_ptr<platform::ViewController> presenter) {
  // Taken now, because the completion below runs later from the main loop and needs the
  // environment for its log line. The presenter is captured as a shared_ptr and stays alive during
  // the download.
  platform::Environment* e = &env();
  FacebookAdapter::downloadImage(
      *e, url, [e, presenter](platform::ImagePtr image, const std::optional<platform::Error>& error) {
        if (image) {
          shareImage(*image, presenter);
          return;
        }
        // The bridge method has no completion, so a failed download shows up only in this log line
        // and no dialog opens.
        if (error) {
          SDK_LOG(kLogLevelWarning, e, shareImageFailedLogFormat, error->domain, error->code, error->description);
        }
      });
}

// Unlike the other services' login events, this one carries no user id, and neither does the
// registration event.
void logLogin() { client<platform::FacebookClient>().logEvent("fb_mobile_content_view", Json::object()); }
void logRegistration() {
  client<platform::FacebookClient>().logEvent("fb_mobile_complete_registration", Json::object());
}
// Two selectors begin with logEvent:, one with a content id and one with a user and parameters.
// Their functions have different names so that describe can take the address of each without a
// cast.
void logEventWithContent(std::string name, std::string contentId) {
  client<platform::FacebookClient>().logEvent(name, Json{{"fb_content_id", contentId}});
}
// The client takes the amount first, while the selector has it last. The currency is passed twice,
// as the client's own argument and among the parameters.
void logPurchase(std::string orderId, std::string currency, double amount) {
  client<platform::FacebookClient>().logPurchase(amount, currency,
                                                 Json{{"fb_content_type", strings().purchaseProductType()},
                                                      {"fb_content_id", orderId},
                                                      {"fb_currency", currency}});
}
void logEventWithUser(std::string name, std::string userId, Json params) {
  client<platform::FacebookClient>().logEvent(name, withUser(userId, params));
}

const DynamicClass& describe() {
  static const DynamicClass cls("FacebookAdapter", {
      classMethod("applicationLaunched:", &applicationLaunched),
      classMethod("openUrl:options:", &openUrl),
      classMethod("version", &version),
      classMethod("signIn:handler:", &signIn),
      classMethod("openPage:", &openPage),
      classMethod("openFriendFinder:", &openFriendFinder),
      classMethod("shareLink:presenter:", &shareLink),
      classMethod("shareImageFromUrl:presenter:", &shareImageFromUrl),
      classMethod("logLogin", &logLogin),
      classMethod("logRegistration", &logRegistration),
      classMethod("logEvent:contentId:", &logEventWithContent),
      classMethod("logPurchase:currency:amount:", &logPurchase),
      classMethod("logEvent:userId:params:", &logEventWithUser),
  });
  return cls;
}
}  // namespace facebook

// ---- VK ID ------------------------------------------------------------------------------

namespace vk {
void configure(std::string clientId, std::string clientSecret) {
  client<platform::VkIdClient>().configure(clientId, clientSecret);
}
// Takes the same steps as the Facebook sign-in but without a logout first, so an existing VK
// session is left to the client.
void signIn(std::shared_ptr<platform::ViewController> presenter, VkBridgeInterface::SignInHandler handler) {
  client<platform::VkIdClient>().authorize(
      presenter, [handler = std::move(handler)](int status, const std::string& userId, const std::string& token,
                                                const std::string& errorText) {
        if (!handler) return;
        VkSignInResult result;
        // A non-zero status counts as cancelled, and the other values are dropped. A failed
        // authorisation arrives with status 0 and a text, so callers must check errorText before
        // they use the account.
        if (status != 0) {
          result.cancelled = true;
        } else {
          result.userId = userId;
          result.accessToken = token;
          result.errorText = errorText;
        }
        handler(result);
      });
}
// The result does not depend on the URL, so a caller cannot use it to learn whether the URL
// belonged to VK.
bool openUrl(std::string url) {
  client<platform::VkIdClient>().openUrl(url);
  return true;
}
void openGroup(std::string groupId) {
  openAppOrWeb(strings().vkGroupAppUrlFormat(), strings().vkGroupWebUrlFormat(), groupId);
}
std::string version() { return "2.0.0-standin"; }

const DynamicClass& describe() {
  static const DynamicClass cls("VkAdapter", {
      classMethod("configure:clientSecret:", &configure),
      classMethod("signIn:handler:", &signIn),
      classMethod("openUrl:", &openUrl),
      classMethod("openGroup:", &openGroup),
      classMethod("version", &version),
  });
  return cls;
}
}  // namespace vk

// ---- the Meta Audience Network settings -------------------------------------------------

namespace meta {
// Keeps only the text entries. Anything other than a list becomes an empty list, which is still
// passed on, so a call always reaches the client.
void setDataProcessingOptions(Json options) {
  std::vector<std::string> list;
  if (options.is_array())
    for (const Json& o : options)
      if (o.is_string()) list.push_back(o.get<std::string>());
  client<platform::MetaAdSettings>().setDataProcessingOptions(list);
}
void setAdvertiserTrackingEnabled(bool enabled) { client<platform::MetaAdSettings>().setAdvertiserTrackingEnabled(enabled); }

// RewardedAdAdapter::start looks this class up by the name in the strings table and calls both
// selectors as texts. A changed selector has to be changed there too, as the compiler cannot check
// the match.
const DynamicClass& describe() {
  static const DynamicClass cls("FBAdSettings", {
      classMethod("setDataProcessingOptions:", &setDataProcessingOptions),
      classMethod("setAdvertiserTrackingEnabled:", &setAdvertiserTrackingEnabled),
  });
  return cls;
}
}  // namespace meta

// ---- the partner platform's stand-in ----------------------------------------------------

class PartnerPlatformAdapter final : public DynamicObject {
 public:
  // The local Slot type serves as the key of the adapter's place in the environment, so one
  // environment gives out the same object on each call and nothing outside this function can
  // replace it.
  static std::shared_ptr<PartnerPlatformAdapter> shared() {
    struct Slot {
      static std::unique_ptr<Slot> create(platform::Environment&) { return std::make_unique<Slot>(); }
      std::shared_ptr<PartnerPlatformAdapter> adapter = std::make_shared<PartnerPlatformAdapter>();
    };
    return env().shared<Slot>().adapter;
  }
  void start(std::string appId) { client<platform::PartnerPlatformClient>().start(appId); }
  void signIn(OutsidePlatformBridgeInterface::SignInHandler handler) {
    client<platform::PartnerPlatformClient>().signIn(
        [handler = std::move(handler)](const std::string& userId, const std::string& token, bool cancelled,
                                       const std::optional<platform::Error>& error) {
          if (!handler) return;
          // All four values are copied as they come, with no choice between error, cancel and
          // success; the handler has to check cancelled and error itself.
          PartnerSignInResult result;
          result.userId = userId;
          result.token = token;
          result.cancelled = cancelled;
          result.error = error;
          handler(result);
        });
  }
  // The amount stays a text from the caller to the client, so no rounding can happen on the way.
  // The names in the object are what a recorded payment is read by.
  void pay(std::string productId, std::string orderNumber, std::string description, std::string amount,
           std::string currency, std::string extra) {
    client<platform::PartnerPlatformClient>().pay(Json{{"productId", productId},
                                                       {"orderNumber", orderNumber},
                                                       {"description", description},
                                                       {"amount", amount},
                                                       {"currency", currency},
                                                       {"extra", extra}});
  }
  void reportRole(std::string zoneId, std::string zoneName, std::string roleId, std::string roleName,
                  std::string roleLevel) {
    client<platform::PartnerPlatformClient>().reportRole(Json{{"zoneId", zoneId},
                                                              {"zoneName", zoneName},
                                                              {"roleId", roleId},
                                                              {"roleName", roleName},
                                                              {"roleLevel", roleLevel}});
  }
  void logout() { client<platform::PartnerPlatformClient>().logOut(); }
  void setLogoutCallback(std::function<void()> callback) {
    client<platform::PartnerPlatformClient>().setLogoutHandler(std::move(callback));
  }
  std::string version() { return "1.0.0-standin"; }

  // Only shared is a class method. A caller first obtains the object through it and then invokes
  // the other selectors on that object.
  static const DynamicClass& describe() {
    static const DynamicClass cls("PartnerPlatformAdapter", {
        classMethod("shared", [] { return PartnerPlatformAdapter::shared(); }),
        method("start:", &PartnerPlatformAdapter::start),
        method("signIn:", &PartnerPlatformAdapter::signIn),
        method("pay:orderNumber:description:amount:currency:extra:", &PartnerPlatformAdapter::pay),
        method("reportRole:zoneName:roleId:roleName:roleLevel:", &PartnerPlatformAdapter::reportRole),
        method("logout", &PartnerPlatformAdapter::logout),
        method("setLogoutCallback:", &PartnerPlatformAdapter::setLogoutCallback),
        method("version", &PartnerPlatformAdapter::version),
    });
    return cls;
  }
  const DynamicClass& dynamicClass() const override { return describe(); }
};

// Removes the credential members of `value` at any depth, in place.
void dropCredentials(const CredentialFilter& filter, Json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (filter.isCredentialKey(it.key())) {
        // erase returns the iterator to the following member, so the loop must not advance here as
        // well. The member goes with everything nested in it.
        it = value.erase(it);
      } else {
        // A kept member can still hold credentials deeper down: if "token" is a credential key,
        // {"a": {"token": "x", "n": 1}} becomes {"a": {"n": 1}}.
        dropCredentials(filter, it.value());
        ++it;
      }
    }
  } else if (value.is_array()) {
    // Array elements have no key of their own, so they are searched and not removed; plain texts
    // and numbers are left as they are.
    for (Json& element : value) dropCredentials(filter, element);
  }
}

// The recorded calls lose every member the credential list names, and the services' own
// secret argument names.
void filterRecordedCalls(platform::Environment& e) {
  const StringTable& table = e.shared<SdkRuntimeState>().strings();
  // Starts from the keys of the general credential filter and adds the services' own list, so a
  // key added to the network list is dropped from the recorded calls as well.
  std::vector<std::string> keys = CredentialFilter(table.view<NetStrings>()).keys();
  for (const Json& key : table.view<ServicesStrings>().recordedCredentialKeys())
    if (key.is_string()) keys.push_back(key.get<std::string>());
  // Shared, so that copies of the callback below refer to one filter, which lives as long as the
  // call log keeps the callback.
  auto filter = std::make_shared<CredentialFilter>(std::move(keys));
  e.shared<platform::ServiceCallLog>().setFilter([filter](Json& call) { dropCredentials(*filter, call); });
}

}  // namespace

void registerServiceAdapters(platform::Environment& e) {
  // The filter goes in before the adapters can be found by name, so calls made through them are
  // recorded with the filter already in place.
  filterRecordedCalls(e);
  ClassRegistry& registry = e.shared<ClassRegistry>();
  for (const DynamicClass* cls : {&firebase::describe(), &apps_flyer::describe(), &facebook::describe(),
                                  &vk::describe(), &meta::describe(), &RewardedAdAdapter::describe()})
    registry.registerClass(*cls);
  // Asking for the slot creates the state and with it the did-become-active subscription. Without
  // this line the app's activations would go unreported until the first image download created it.
  e.shared<FacebookAdapterState>();
}

void registerPartnerPlatformStandIn(platform::Environment& e) {
  // Installs the filter itself, so the partner platform can be registered without
  // registerServiceAdapters; if both run, the same keys are collected again.
  filterRecordedCalls(e);
  e.shared<ClassRegistry>().registerClass(PartnerPlatformAdapter::describe());
}

namespace FacebookAdapter {

void downloadImage(platform::Environment& e, const std::string& url,
                   std::function<void(platform::ImagePtr image, const std::optional<platform::Error>& error)> completion) {
  constexpr const char* kDomain = "ImageDownloadErrorDomain";
  // The codes tell the stages apart: -1 for a URL that is refused, the HTTP status for an unwanted
  // response, -2 for data that gives no image.
  auto fail = [](std::int64_t code, std::string description) {
    return platform::Error::make(kDomain, code, std::move(description));
  };
  std::optional<platform::Url> parsed = platform::Url::parse(url);
  // Parsing alone is not enough: an address with another scheme, such as file or ftp, is refused
  // with the same error as a text that is no URL.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    // Posted to the main loop instead of called directly, so the completion does not run before
    // downloadImage has returned, just as with a real download.
    e.mainLoop().async([completion, error = fail(-1, "Invalid URL")] { completion(nullptr, error); });
    return;
  }
  const double cap = e.shared<SdkRuntimeState>().strings().view<ServicesStrings>().shareImageMaxBytes();
  // Without a positive value in the strings the limit is 20 << 20 = 20,971,520 bytes. Data of
  // exactly that size is still accepted, as only a larger size is refused.
  const std::size_t maxBytes = cap > 0 ? static_cast<std::size_t>(cap) : std::size_t{20} << 20;
  platform::UrlRequest request;
  request.url = parsed->absoluteString();
  platform::RunLoop* loop = &e.mainLoop();
  platform::WeakAnchor& anchor = e.shared<FacebookAdapterState>().anchor;
  // Binds the answer to the anchor of the environment's Facebook state. The completion gets either
  // an image and no error, or a null image and an error.
  auto deliver = anchor.bind([completion](platform::ImagePtr image, std::optional<platform::Error> error) {
    completion(std::move(image), error);
  });
  e.shared<platform::UrlSession>().dataTask(
      std::move(request),
      [loop, deliver, fail, maxBytes](std::optional<std::vector<std::uint8_t>> data,
                                      std::optional<platform::UrlResponse> response,
                                      std::optional<platform::Error> error) {
        platform::ImagePtr image;
        // A transport error from the session skips the checks and is passed on unchanged, with its
        // own domain and code.
        if (!error) {
          if (!response || response->statusCode != 200) {
            // Only status 200 is accepted. A 404 gives code 404 and "HTTP 404"; no response at all
            // gives code 0 and "HTTP 0".
            long status = response ? response->statusCode : 0;
            error = fail(status, platform::format("HTTP %ld", status));
          } else if (!data || data->size() > maxBytes ||
                     !(image = platform::Image::fromPng(std::span<const std::uint8_t>(*data)))) {
            // Covers absent, oversized and undecodable data alike. The size is tested before the
            // decoder in the condition, so oversized data is not decoded.
            error = fail(-2, "Failed to decode image data");
          }
        }
        // The completion is handed to the main loop whatever thread the session answers on, since
        // sharing the image opens a dialog.
        loop->async([deliver, image, error]() mutable { deliver(image, error); });
      });
}

}  // namespace FacebookAdapter

}  // namespace sdk
