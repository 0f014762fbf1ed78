/*
 * Keeps the messaging session supplied with settings and turns each message received into an
 * action. Settings are fetched, checked and then given to a session that is created once and
 * reused; failed fetches are retried after a delay, and a round number sets aside answers that
 * have become stale. The subscriptions follow the application's active state while the session is
 * connected. Incoming JSON is dispatched by its type text, compared with entries of the string
 * table, to the ball, a marquee, an alert, web screens, a timed disconnect or a review request.
 * The listener passes session and strip events back to the channel.
 */
#include "sdk/message/message_channel.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/storekit/store_review.h"
#include "platform/uikit/application.h"
#include "sdk/base/model.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/text_values.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/message/channel_actions.h"
#include "sdk/message/marquee_strip.h"
#include "sdk/message/message_strings.h"
#include "sdk/net/api_service.h"
#include "sdk/net/net_strings.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/window_manager.h"
#include "platform/uikit/window.h"
#include "sdk/message/marquee_item_view.h"

namespace sdk {
namespace {

using platform::Json;

// The result points into `object` and is valid only as long as that lives. A value that is no
// object, an empty key and a missing member all give null.
const Json* memberOf(const Json& object, const std::string& key) {
  if (!object.is_object() || key.empty()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member and one that is not a text look the same to the caller: both give an empty
// string.
std::string textMember(const Json& object, const std::string& key) {
  const Json* value = memberOf(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A whole number given as a number or as a text of digits; nullopt otherwise.
std::optional<std::int64_t> wholeNumber(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow; 60.0 gives 60,
    // while 60.5 is refused.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // At most 15 digits fit well within 64 bits, so the loop needs no overflow check. Signs and
  // spaces are refused as non-digits.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<platform::MqttConnectSettings> MessageChannel::connectSettingsOf(const ChannelConfig& config) {
  if (isBlank(config.host) || !config.port) return std::nullopt;
  // The port text takes the same path as JSON numbers: "1883" gives 1883, while "70000" parses but
  // fails the range check.
  std::optional<std::int64_t> port = wholeNumber(Json(*config.port));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  platform::MqttConnectSettings s;
  s.host = *config.host;
  s.port = static_cast<int>(*port);
  s.userName = config.userName.value_or("");
  s.password = config.password.value_or("");
  s.clientId = config.clientId.value_or("");
  // Clamping comes before the narrowing to int. A missing value gives 60, 2 becomes 5, and 100000
  // becomes 65535.
  s.keepAlive = static_cast<int>(std::clamp<std::int64_t>(config.keepAlive.value_or(60), 5, 65535));
  return s;
}

// Receives the session's callbacks (held weakly by the session) and the strips' for the
// channel.
class MessageChannel::Listener final : public platform::MqttSessionDelegate, public MarqueeStripDelegate {
 public:
  // The strips ask this before each call, so showing and ending single items never reaches the
  // channel.
  bool answers(Operation op) const override { return op == Operation::itemTapped || op == Operation::allFinished; }
  void itemTapped(MarqueeStrip&, MarqueeItemView& item) override {
    if (item.model() && item.model()->linkUrl)
      channel_.env_.shared<ChannelActions>().openLink(*item.model()->linkUrl);
  }
  void allFinished(MarqueeStrip& strip) override { channel_.stripFinished(&strip); }
  explicit Listener(MessageChannel& channel) : channel_(channel) {}
  void didReceiveMessage(const std::vector<std::uint8_t>& payload, const std::string& topic, bool) override {
    channel_.handleMessage(payload, topic);
  }
  // A reconnect of the session's own (after a lost or refused connection): fetch fresh
  // settings; the session goes on reconnecting with the ones it has meanwhile.
  void didReconnect() override { channel_.connect(); }

 private:
  // A plain reference, since the channel owns the listener; a strong pointer back would keep both
  // alive.
  MessageChannel& channel_;
};

std::unique_ptr<MessageChannelInterface> MessageChannelInterface::create(platform::Environment& env) {
  return std::make_unique<MessageChannel>(env);
}

std::unique_ptr<ChannelActions> ChannelActions::create(platform::Environment&) {
  return std::make_unique<RecordingChannelActions>();
}

MessageChannel::MessageChannel(platform::Environment& env, SessionFactory factory)
    : env_(env), factory_(std::move(factory)), listener_(std::make_shared<Listener>(*this)) {
  // A caller may pass its own factory to supply another session; an empty one selects the
  // platform's.
  if (!factory_) factory_ = [](platform::Environment& e) { return platform::MqttSession::make(e); };
  platform::NotificationCenter& center = env.notificationCenter();
  resignObserver_ = platform::ScopedObserver(center, platform::Application::willResignActiveNotification, nullptr,
                                             anchor_.bind([this](const platform::Notification&) {
                                               narrowSubscriptions(false);
                                             }));
  activeObserver_ = platform::ScopedObserver(center, platform::Application::didBecomeActiveNotification, nullptr,
                                             anchor_.bind([this](const platform::Notification&) {
                                               narrowSubscriptions(true);
                                             }));
}

MessageChannel::~MessageChannel() {
  // The window holds each strip as a subview too, so letting go of strips_ alone would leave them
  // on screen.
  for (const auto& strip : strips_) {
    strip->stop();
    strip->removeFromSuperview();
  }
}

// ---- settings

void MessageChannel::connect() {
  // Connecting now replaces a reconnect that a disconnect message had scheduled.
  delayedConnect_.cancel();
  // A request under way or a waiting retry already leads to new settings, so repeated calls, such
  // as from didReconnect, do not pile up requests.
  if (fetchInFlight_ || fetchRetry_.isActive()) return;
  fetch();
}

void MessageChannel::fetch() {
  fetchInFlight_ = true;
  // Each request remembers its round. If disconnect() raises the counter from 1 to 2, the answer
  // of round 1 no longer matches and is ignored.
  const std::uint64_t round = ++fetchRound_;
  ApiService::create()->fetchChannelConfigOnce(
      anchor_.bind([this, round](const Json& answer) {
        if (round != fetchRound_) return;
        fetchInFlight_ = false;
        // A success starts the series of delays afresh for the next failure.
        fetchBackoff_.reset();
        apply(answer);
      }),
      anchor_.bind([this, round](const std::optional<platform::Error>& error) {
        if (round != fetchRound_) return;
        fetchInFlight_ = false;
        SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
        const std::string described = error ? error->description + " " + std::to_string(error->code) : "-";
        // No error object, or the code the table gives for server errors, ends the attempt without
        // a retry; a later connect() may fetch again. Other errors are retried.
        if (!error || error->code == state.strings().serverErrorCode()) {
          SDK_LOG(kLogLevelWarning, this, channelConfigGiveUpLogFormat, described);
          return;
        }
        const double delay = fetchBackoff_.nextDelay();
        SDK_LOG(kLogLevelWarning, this, channelConfigRetryLogFormat, described, delay);
        // While this timer is active connect() returns early; the timer therefore calls fetch()
        // directly.
        fetchRetry_ = env_.mainLoop().scheduleTimer(delay, false, anchor_.bind([this] { fetch(); }));
      }));
}

void MessageChannel::apply(const Json& answer) {
  const StringTable& table = env_.shared<SdkRuntimeState>().strings();
  const MessageStrings& strings = table.view<MessageStrings>();
  const Json* data = memberOf(answer, table.view<NetStrings>().dataKey());
  std::shared_ptr<ChannelConfig> config = data ? fromDictionary<ChannelConfig>(*data) : nullptr;
  std::optional<platform::MqttConnectSettings> settings = config ? connectSettingsOf(*config) : std::nullopt;
  // Missing data, a failed mapping and an unusable host or port all end here, before config_ or an
  // existing session has been touched.
  if (!settings) {
    SDK_LOG(kLogLevelWarning, this, channelConfigInvalidLogFormat);
    return;
  }
  // Kept beyond this call because narrowSubscriptions works out the topics from it again.
  config_ = config;
  std::map<std::string, int> subscriptions = subscriptionsOf(strings, *config_, false);
  SDK_LOG(kLogLevelInfo, this, channelConnectLogFormat, settings->host, static_cast<std::int64_t>(settings->port),
          settings->clientId);
  // For a new session the delegate and the topics are set before connect(), so both are in place
  // when the connection comes up.
  if (!session_) {
    session_ = factory_(env_);
    session_->setDelegate(listener_);
    session_->setSubscriptions(std::move(subscriptions));
    session_->connect(*settings);
    return;
  }
  session_->setSubscriptions(std::move(subscriptions));
  platform::MqttSessionState s = session_->state();
  // Only a closed or just starting session is told to connect; in other states it is given the new
  // settings and stays in charge of its connection.
  if (s == platform::MqttSessionState::closed || s == platform::MqttSessionState::starting)
    session_->connect(*settings);
  else
    session_->updateConfiguration(*settings);
}

std::map<std::string, int> MessageChannel::subscriptionsOf(const MessageStrings& strings,
                                                           const ChannelConfig& config, bool activeOnly) {
  std::map<std::string, int> topics;
  if (!config.topics || !config.topics->is_array()) return topics;
  for (const Json& entry : *config.topics) {
    const std::string name = textMember(entry, strings.channelTopicNameKey());
    if (name.empty()) continue;
    const Json* qosValue = memberOf(entry, strings.channelTopicQosKey());
    // A missing level means 0, but one that is present and not a whole number from 0 to 2 drops
    // the entire topic.
    std::optional<std::int64_t> qos = qosValue ? wholeNumber(*qosValue) : std::optional<std::int64_t>(0);
    if (!qos || *qos < 0 || *qos > 2) continue;
    // The blank check matters: a topic without a mode reads as an empty text, which would equal an
    // empty table value and drop that topic too.
    if (activeOnly && isNotBlank(strings.channelQuitValue()) &&
        textMember(entry, strings.channelTopicModeKey()) == strings.channelQuitValue())
      continue;
    // If a name occurs twice, the later valid entry sets the level.
    topics[name] = static_cast<int>(*qos);
  }
  return topics;
}

void MessageChannel::narrowSubscriptions(bool active) {
  if (!session_ || !config_ || session_->state() != platform::MqttSessionState::connected) return;
  const MessageStrings& strings = env_.shared<SdkRuntimeState>().strings().view<MessageStrings>();
  // Inactive means activeOnly: topics whose mode is the quit value are left out until the
  // application is active again.
  session_->setSubscriptions(subscriptionsOf(strings, *config_, !active));
}

void MessageChannel::disconnect() {
  ++fetchRound_;  // an answer still under way is dropped
  // The dropped answer returns before it could clear this flag, so without this line every later
  // connect() would return early.
  fetchInFlight_ = false;
  fetchRetry_.cancel();
  delayedConnect_.cancel();
  if (session_) session_->disconnect();
}

// ---- messages

void MessageChannel::handleMessage(const std::vector<std::uint8_t>& payload, const std::string& topic) {
  const StringTable& table = env_.shared<SdkRuntimeState>().strings();
  const MessageStrings& strings = table.view<MessageStrings>();
  std::optional<Json> object = platform::parseJson(payload);
  if (!object || !object->is_object()) {
    SDK_LOG(kLogLevelWarning, this, channelBadPayloadLogFormat, topic);
    return;
  }
  std::shared_ptr<ChannelMessage> message = fromDictionary<ChannelMessage>(*object);
  const std::string type = textMember(*object, strings.channelMessageTypeKey());
  SDK_LOG(kLogLevelInfo, this, channelMessageLogFormat, topic, type, object->dump());
  // A message without a type has been logged but triggers nothing.
  if (type.empty() || !message) return;
  // A blank table entry matches no message, so a type the table leaves empty is switched off.
  auto is = [&](const std::string& entry) { return isNotBlank(entry) && entry == type; };

  if (is(strings.channelBallType())) {
    env_.shared<FloatingBallInterface>().setBadgeMessage(*object);
  } else if (is(strings.channelMarqueeType())) {
    showMarquee(message);
  } else if (is(strings.channelAlertType())) {
    showAlert(*message);
  } else if (is(strings.channelWebPopupType())) {
    env_.shared<ChannelActions>().openWebPopup(*object);
  } else if (is(strings.channelWebPageType())) {
    // Any other subAction, a missing one included, closes the top screen.
    if (isNotBlank(strings.channelOpenValue()) && message->subAction == strings.channelOpenValue())
      env_.shared<ChannelActions>().openWebPage(message->url.value_or(""));
    else
      env_.shared<ChannelActions>().closeTopScreen();
  } else if (is(strings.channelDisconnectType())) {
    const std::int64_t delay = message->reconnectDelay.value_or(0);
    SDK_LOG(kLogLevelInfo, this, channelDisconnectMessageLogFormat, delay > 0 ? delay : 0);
    // This must come before the timer is set, because disconnect() cancels delayedConnect_. A
    // delay of 30 reconnects after 30 s; with zero or less the channel stays down until connect()
    // is called.
    disconnect();
    if (delay > 0)
      delayedConnect_ = env_.mainLoop().scheduleTimer(double(delay), false, anchor_.bind([this] { connect(); }));
  } else if (is(strings.channelStoreReviewType())) {
    env_.shared<platform::storekit::StoreReview>().requestReview();
  }
}

// Every marquee message gets a strip of its own (strips of several messages may run at
// once, each at its own place); a strip goes when its last pass has ended.
void MessageChannel::showMarquee(const std::shared_ptr<ChannelMessage>& message) {
  const MessageStrings& strings = env_.shared<SdkRuntimeState>().strings().view<MessageStrings>();
  const std::int64_t asked = message->repeatCount.value_or(0);
  // A table value that is not positive gives a limit of 100, so 250 requested passes become 100.
  const std::int64_t cap = strings.marqueeMaxRepeatCount() > 0 ? strings.marqueeMaxRepeatCount() : 100;
  const std::int64_t passes = std::min(asked, cap);
  std::shared_ptr<platform::Window> window = env_.shared<WindowManager>().firstWindow();
  platform::Application* app = platform::Application::current();
  if (passes < 1 || !window || !app) {
    SDK_LOG(kLogLevelWarning, this, marqueeEmptyLogFormat, asked);
    return;
  }
  // The strip gets the same text height plus padding that show() gives its items, so a pass fills
  // it exactly.
  const platform::Size text = MarqueeMessageStrip::textSize(*message);
  const platform::Rect frame{0, window->safeAreaInsets().top + message->topOffset.value_or(0),
                             app->screenBounds().width(), text.height + MarqueeMessageStrip::kHeightPadding};
  auto strip = std::make_shared<MarqueeMessageStrip>(frame);
  strip->setDelegate(listener_);
  window->addSubview(strip);
  // The channel's own reference is what stripFinished later finds by address and the destructor
  // cleans up.
  strips_.push_back(strip);
  strip->start();
  strip->show(message, passes);
}

void MessageChannel::stripFinished(const MarqueeStrip* strip) {
  auto it = std::find_if(strips_.begin(), strips_.end(), [&](const auto& s) { return s.get() == strip; });
  if (it == strips_.end()) return;
  // This copy keeps the strip alive after the erase, while it is stopped and taken off the window.
  // The call comes from within that strip's own itemEnded.
  std::shared_ptr<MarqueeMessageStrip> finished = *it;
  strips_.erase(it);
  // All passes have ended, but the step timer would go on until the strip is stopped.
  finished->stop();
  finished->removeFromSuperview();
}

void MessageChannel::showAlert(const ChannelMessage& message) {
  const MessageStrings& strings = env_.shared<SdkRuntimeState>().strings().view<MessageStrings>();
  std::vector<Json> buttons;
  std::vector<std::string> titles;
  if (message.buttons && message.buttons->is_array())
    for (const Json& button : *message.buttons) {
      // Entries that are not objects are left out of both lists, so a title's index is also its
      // button's index. A button without a title keeps its place with an empty text.
      if (!button.is_object()) continue;
      buttons.push_back(button);
      titles.push_back(textMember(button, strings.channelButtonTitleKey()));
    }
  // The handler takes a copy of the buttons and a reference to the environment, not the channel,
  // so it does not depend on the channel when a button is pressed.
  AlertView::showAlert(message.title.value_or(""), message.content.value_or(""), titles,
                       [&env = env_, buttons](int index) {
                         if (index < 0 || std::size_t(index) >= buttons.size()) return;
                         // The runtime state is looked up at the press and may be gone by then, in
                         // which case the press does nothing.
                         SdkRuntimeState* state = SdkRuntimeState::current();
                         if (!state) return;
                         const MessageStrings& s = state->strings().view<MessageStrings>();
                         const Json* action = memberOf(buttons[std::size_t(index)], s.channelButtonActionKey());
                         if (!action || !action->is_object()) return;
                         const std::string name = textMember(*action, s.channelActionNameKey());
                         // An action without a name reads as an empty text; without the blank
                         // check it would match an empty table value and end the process.
                         if (isNotBlank(s.channelQuitValue()) && name == s.channelQuitValue()) {
                           platform::Application::exitProcess(0);
                         } else if (isNotBlank(s.channelOpenUrlValue()) && name == s.channelOpenUrlValue()) {
                           env.shared<ChannelActions>().openLink(textMember(*action, s.channelActionUrlKey()));
                         }
                       });
}

}  // namespace sdk
