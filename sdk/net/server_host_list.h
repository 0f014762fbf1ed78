#pragma once
// The server hosts the start-up request may go to, and which one is in use: the init
// URL is initUrlFormat filled with the host in use. A start-up that fails on the network
// moves on to the next host (advance); a start-up that succeeded remembers its index in
// the user defaults (saveIndex). One per environment (env.shared<ServerHostList>()),
// created holding the string table's defaultHost at index 0. Main thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Environment;
}

namespace sdk {

class ServerHostList {
 public:
  static std::unique_ptr<ServerHostList> create(platform::Environment& env);
  // `hosts` must not be empty (an empty list holds one empty host).
  ServerHostList(platform::Environment& env, std::vector<std::string> hosts);
  ServerHostList(const ServerHostList&) = delete;
  ServerHostList& operator=(const ServerHostList&) = delete;

  const std::vector<std::string>& hosts() const { return hosts_; }
  std::size_t index() const { return index_; }
  const std::string& currentHost() const { return hosts_[index_]; }
  // initUrlFormat filled with the current host.
  std::string initUrl() const;

  // The next host, back to the first after the last (one host: stays at 0).
  void advance();
  // Writes the index as a number under hostIndexKey and synchronises the defaults.
  // False when the defaults refused the write.
  bool saveIndex();

 private:
  platform::Environment& env_;
  std::vector<std::string> hosts_;
  std::size_t index_ = 0;
};

}  // namespace sdk
