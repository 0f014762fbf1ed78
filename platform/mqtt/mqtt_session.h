#pragma once
// The MQTT client session manager: one connection to a broker (MQTT 3.1.1, clean session,
// user name and password), a subscription dictionary kept in force across reconnects, and
// reconnection after a lost or refused connection on a back-off of its own, timed on the
// main run loop's clock (virtual in tests). Network I/O runs on the session's own thread;
// every delegate call arrives on the main queue. Main thread only, except where noted.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Environment;

// Connection states, numbered as the session manager's clients know them.
enum class MqttSessionState : int { starting = 0, connecting = 1, error = 2, connected = 3, closing = 4, closed = 5 };

struct MqttConnectSettings {
  std::string host;
  int port = 0;
  std::string userName;
  std::string password;
  std::string clientId;
  int keepAlive = 60;
  bool operator==(const MqttConnectSettings&) const = default;
};

// Limits the session is created with.
struct MqttSessionOptions {
  // Incoming payloads above this size are dropped (and logged through onDiagnostic).
  std::size_t maxMessageSize = 64u * 1024 * 1024;
  // The reconnect pause: first, doubling each attempt, never above the ceiling. Each
  // pause is stretched down by up to jitterShare (never above the ceiling).
  double firstRetryDelay = 2.0;
  double maxRetryDelay = 64.0;
  double jitterShare = 0.1;
  // Values in [0, 1); empty: the system's secure random source.
  std::function<double()> jitter;
};

class MqttSessionDelegate {
 public:
  virtual ~MqttSessionDelegate() = default;
  // A message arrived on a subscribed topic.
  virtual void didReceiveMessage(const std::vector<std::uint8_t>& payload, const std::string& topic,
                                 bool retained) = 0;
  // The session is about to reconnect by itself after a lost or refused connection (not
  // after connect(), updateConfiguration() or disconnect() asked for it).
  virtual void didReconnect() = 0;
  // The state changed (optional).
  virtual void didChangeState(MqttSessionState) {}
};

class MqttSession {
 public:
  virtual ~MqttSession() = default;

  // Held weakly.
  virtual void setDelegate(std::weak_ptr<MqttSessionDelegate> delegate) = 0;
  // Topic filter → QoS (0-2). While connected the session subscribes to what is new and
  // unsubscribes from what is gone; after every connection acknowledgement it subscribes
  // to the whole dictionary again (a clean session forgets subscriptions).
  virtual void setSubscriptions(std::map<std::string, int> subscriptions) = 0;
  virtual const std::map<std::string, int>& subscriptions() const = 0;
  // Connects with `settings` (also after disconnect()); a session that is already
  // connected or connecting with the same settings stays as it is.
  virtual void connect(const MqttConnectSettings& settings) = 0;
  // Takes new settings: reconnects when one of them changed and the session is meant to
  // be connected; otherwise keeps the connection. Returns whether a setting changed.
  virtual bool updateConfiguration(const MqttConnectSettings& settings) = 0;
  virtual MqttSessionState state() const = 0;
  // Closes the connection and stops reconnecting until the next connect().
  virtual void disconnect() = 0;

  // Connection attempts made so far (each connect to the broker, first or repeated).
  virtual std::uint64_t connectionAttempts() const = 0;
  // Whether an attempt is under way on the I/O thread (tests wait for it to settle).
  virtual bool attemptInFlight() const = 0;
  // The pause before the next automatic reconnect, while one is scheduled (tests).
  virtual double pendingRetryDelay() const = 0;

  // A session over libmosquitto on the environment's main run loop.
  static std::unique_ptr<MqttSession> make(Environment& env, MqttSessionOptions options = {});
};

}  // namespace platform
