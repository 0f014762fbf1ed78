#pragma once
// The emulator's side of the message broker: every player gets a broker login of its own
// (a stable random password per player for the emulator's run) whose access list lets it
// read its own and the broadcast topics (those its channel settings name) and publish
// nothing; the broker's password and ACL files are rewritten and the broker asked to
// reload them when a login is new or its topics changed. The emulator itself publishes
// through a login of its own that may write every topic. Thread-safe.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/emulator/broker_process.h"

namespace server {

struct BrokerLinkOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  // The folder holding the broker's password and ACL files (BrokerProcess's names).
  std::filesystem::path dir;
  // The broker's process, asked to reload with SIGHUP.
  pid_t pid = -1;
};

class BrokerLink {
 public:
  struct Login {
    std::string userName;
    std::string password;
  };

  // Writes the files with the emulator's own publishing login (the broker must then be
  // started, or reloaded, to know it). Null with the reason when the files cannot be
  // written.
  static std::shared_ptr<BrokerLink> create(BrokerLinkOptions options, std::string* error = nullptr);
  ~BrokerLink();

  // The login of the player `userId` allowed to read `topics`; nullopt when the files
  // could not be written. A new login or new topics take effect before this returns
  // (bounded wait for the broker to accept the login).
  std::optional<Login> loginFor(const std::string& userId, const std::vector<std::string>& topics,
                                std::string* error = nullptr);
  // Publishes with the emulator's login (QoS 1, acknowledged by the broker).
  bool publish(const std::string& topic, const std::string& payload, bool retain = false,
               std::string* error = nullptr);
  // Publishes after `delaySeconds` on the link's own thread (a scenario's publish after
  // a player's sign-in); failures go to the log given to setLog.
  void publishLater(double delaySeconds, std::string topic, std::string payload);
  void setLog(std::function<void(const std::string&)> log);
  // True the first time it is asked for a player in this run (the scenario's publish
  // after sign-in goes out once per player).
  bool firstTimeFor(const std::string& userId);

  const BrokerLinkOptions& options() const { return options_; }
  // The broker's process once it runs (it is started after the files exist).
  void setBrokerPid(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.pid = pid;
  }
  // The emulator's publishing login (tests and tools publish with it too).
  const Login& publisherLogin() const { return publisher_; }

 private:
  explicit BrokerLink(BrokerLinkOptions options);
  bool writeFiles(std::string* error);
  void runLater();

  BrokerLinkOptions options_;
  Login publisher_;
  std::mutex mutex_;
  BrokerLogins logins_;
  std::map<std::string, std::vector<std::string>> topicsOf_;
  std::map<std::string, std::string> passwords_;
  std::set<std::string> announced_;
  std::function<void(const std::string&)> log_;

  struct Pending {
    std::chrono::steady_clock::time_point at;
    std::string topic;
    std::string payload;
  };
  std::mutex laterMutex_;
  std::condition_variable laterWake_;
  std::deque<Pending> later_;
  bool stopping_ = false;
  std::thread laterThread_;
};

}  // namespace server
