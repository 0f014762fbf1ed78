/*
 * Runs a short-lived MQTT client for each call. publish() and loginAccepted() both go through
 * run(), which connects, drives the library's network loop on the calling thread and leaves when
 * the awaited answer arrives or time is up. The callbacks run inside that loop and report through
 * a Progress on run()'s stack, so they need no lock.
 */
#include "server/emulator/broker_publisher.h"

#include <mosquitto.h>

#include <chrono>
#include <mutex>

namespace server {
namespace {

// connectResult stays -1 until the broker answers the login; then 0 means accepted and a value
// above 0 refused.
struct Progress {
  bool connected = false;
  int connectResult = -1;
  bool published = false;
};

}  // namespace

bool BrokerPublisher::publish(const std::string& topic, const std::string& payload, bool retain,
                              double timeoutSeconds, std::string* error) const {
  return run(&topic, payload, retain, timeoutSeconds, error);
}

bool BrokerPublisher::loginAccepted(double timeoutSeconds) const { return run(nullptr, {}, false, timeoutSeconds, nullptr); }

// Connects, then publishes `topic` (when given) and waits for its acknowledgement.
bool BrokerPublisher::run(const std::string* topic, const std::string& payload, bool retain, double timeoutSeconds,
                          std::string* error) const {
  // The library's set-up is not meant to run concurrently, and publishers may be used from several
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  Progress progress;
  // Without a client id the library makes a random one, so parallel runs do not push each other
  // off the broker.
  mosquitto* client = mosquitto_new(nullptr, true, &progress);
  if (!client) return fail("could not make a broker client");
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_username_pw_set(client, userName_.c_str(), password_.c_str());
  mosquitto_connect_callback_set(client, [](mosquitto*, void* p, int rc) {
    auto* progress = static_cast<Progress*>(p);
    progress->connectResult = rc;
    progress->connected = rc == 0;
  });
  mosquitto_publish_callback_set(client, [](mosquitto*, void* p, int) { static_cast<Progress*>(p)->published = true; });
  bool ok = false;
  std::string why;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  if (mosquitto_connect(client, host_.c_str(), port_, 30) != MOSQ_ERR_SUCCESS) {
    why = "the broker does not take connections";
  } else {
    bool sent = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // Waits at most 50 ms for traffic, so the deadline is looked at often.
      if (mosquitto_loop(client, 50, 1) != MOSQ_ERR_SUCCESS) {
        why = "the broker closed the connection";
        break;
      }
      if (progress.connectResult > 0) {
        why = "the broker refused the publisher's login";
        break;
      }
      if (progress.connected && !topic) {
        ok = true;
        break;
      }
      // The message waits for the accepted login, and `sent` keeps later rounds from queuing it
      // again. At QoS 1 the publish callback fires on the broker's acknowledgement.
      if (progress.connected && !sent) {
        if (mosquitto_publish(client, nullptr, topic->c_str(), int(payload.size()), payload.data(), 1, retain) !=
            MOSQ_ERR_SUCCESS) {
          why = "the message could not be sent";
          break;
        }
        sent = true;
      }
      if (progress.published) {
        ok = true;
        break;
      }
    }
    if (!ok && why.empty()) why = "the broker did not acknowledge in time";
    mosquitto_disconnect(client);
  }
  mosquitto_destroy(client);
  if (!ok) return fail(why);
  return true;
}

}  // namespace server
