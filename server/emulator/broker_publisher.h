#pragma once
// Publishes messages to the broker with a login allowed to write: a blocking client
// (connect, publish at QoS 1, wait for the broker's acknowledgement, disconnect) for the
// emulator's admin publish and scenario publish, and for tests. Any thread; one call at
// a time per object.

#include <cstdint>
#include <string>
#include <utility>

namespace server {

class BrokerPublisher {
 public:
  BrokerPublisher(std::string host, int port, std::string userName, std::string password)
      : host_(std::move(host)), port_(port), userName_(std::move(userName)), password_(std::move(password)) {}

  // True once the broker acknowledged the message within `timeoutSeconds`; otherwise
  // false with the reason in `error`.
  bool publish(const std::string& topic, const std::string& payload, bool retain = false,
               double timeoutSeconds = 5, std::string* error = nullptr) const;
  // Whether the broker accepts the login (connects and disconnects again).
  bool loginAccepted(double timeoutSeconds = 2) const;

 private:
  bool run(const std::string* topic, const std::string& payload, bool retain, double timeoutSeconds,
           std::string* error) const;

  std::string host_;
  int port_;
  std::string userName_;
  std::string password_;
};

}  // namespace server
