#pragma once
// The server message channel: fetches the broker settings from the SDK server, keeps an
// MQTT session to the broker and turns each message into an action of the app (a badge
// on the floating ball, a marquee strip, an alert, a web popup or page, a timed
// disconnect, the store's review prompt). The environment's MessageChannelInterface.
//
// One settings fetch is in flight at a time: a fetch that fails at the transport level
// is repeated after a growing pause (2 s doubling to 64 s, with jitter; a success starts
// again at 2 s), a refusal by the server ends it until the next connect(). The session
// reports only the reconnects it makes by itself, so an update that we cause never
// counts as one. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/mqtt/mqtt_session.h"
#include "sdk/message/channel_models.h"
#include "sdk/message/message_channel_interface.h"
#include "sdk/net/startup_backoff.h"

namespace platform {
class Environment;
}

namespace sdk {

class MarqueeMessageStrip;
class MarqueeStrip;
class MessageStrings;

class MessageChannel final : public MessageChannelInterface {
 public:
  // Makes the session; tests give their own options (retry jitter).
  using SessionFactory = std::function<std::unique_ptr<platform::MqttSession>(platform::Environment&)>;

  explicit MessageChannel(platform::Environment& env, SessionFactory factory = {});
  ~MessageChannel() override;

  // Fetches the settings and connects, or updates the session that exists. While a fetch
  // is in flight or waiting to be repeated, nothing more.
  void connect() override;
  // Ends the fetching, cancels a pending delayed reconnect and closes the session.
  void disconnect() override;

  // A message as it came from the broker (also for tests and the fuzz target).
  void handleMessage(const std::vector<std::uint8_t>& payload, const std::string& topic);

  // ---- what tests look at
  platform::MqttSession* session() const { return session_.get(); }
  const std::shared_ptr<ChannelConfig>& config() const { return config_; }
  bool fetchInFlight() const { return fetchInFlight_; }
  bool fetchRepeatPending() const { return fetchRetry_.isActive(); }
  bool delayedConnectPending() const { return delayedConnect_.isActive(); }
  // The strips on screen, oldest first.
  const std::vector<std::shared_ptr<MarqueeMessageStrip>>& strips() const { return strips_; }
  StartupBackoff& fetchBackoff() { return fetchBackoff_; }

  // The session settings of a settings object; nullopt without a usable host and port
  // (1-65535, a number or a text of digits).
  static std::optional<platform::MqttConnectSettings> connectSettingsOf(const ChannelConfig& config);
  // The topic dictionary of a settings object (entries without a text topic or with a
  // QoS outside 0-2 left out); `activeOnly` drops the topics whose mode is the quit value.
  static std::map<std::string, int> subscriptionsOf(const MessageStrings& strings, const ChannelConfig& config,
                                                    bool activeOnly);

 private:
  class Listener;

  void fetch();
  void apply(const platform::Json& answer);
  void showAlert(const ChannelMessage& message);
  void showMarquee(const std::shared_ptr<ChannelMessage>& message);
  void narrowSubscriptions(bool active);
  void stripFinished(const MarqueeStrip* strip);

  platform::Environment& env_;
  SessionFactory factory_;
  std::shared_ptr<ChannelConfig> config_;
  std::unique_ptr<platform::MqttSession> session_;
  std::shared_ptr<Listener> listener_;
  bool fetchInFlight_ = false;
  std::uint64_t fetchRound_ = 0;
  StartupBackoff fetchBackoff_;
  platform::Timer fetchRetry_;
  platform::Timer delayedConnect_;
  std::vector<std::shared_ptr<MarqueeMessageStrip>> strips_;
  platform::ScopedObserver resignObserver_;
  platform::ScopedObserver activeObserver_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
