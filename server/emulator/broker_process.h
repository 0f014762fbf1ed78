#pragma once
// The message broker (Debian's mosquitto) run as a child process on a loopback port, with
// its own configuration: no anonymous access, a password file and an access-control file
// (BrokerLogins writes both), no persistence. Ready once a TCP connect succeeds within a
// bounded wait; stopped by its process id. Used by the emulator, the test fixtures and the
// demo.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace server {

// One broker login: its password and the topics it may read and write ('#' and '+'
// wildcards as the broker knows them).
struct BrokerLogin {
  std::string password;
  std::vector<std::string> readTopics;
  std::vector<std::string> writeTopics;
};

// Writes the broker's password file (PBKDF2-SHA512, the broker's own hashed form: no
// password stored in the clear) and its access-control file. Each login gets exactly the
// topics it names; nothing else is readable or writable.
class BrokerLogins {
 public:
  void set(const std::string& userName, BrokerLogin login) { logins_[userName] = std::move(login); }
  void remove(const std::string& userName) { logins_.erase(userName); }
  bool has(const std::string& userName) const { return logins_.count(userName) != 0; }
  // Writes both files (mode 0600), replacing them whole. False when a name or topic holds
  // a character the files cannot carry (a line break, a colon in a name) or a write failed.
  bool write(const std::filesystem::path& passwordFile, const std::filesystem::path& aclFile,
             std::string* error = nullptr) const;
  // One password file line: "name:$7$iterations$salt$hash" (Base64).
  static std::string passwordLine(const std::string& userName, const std::string& password);

 private:
  std::map<std::string, BrokerLogin> logins_;
};

class BrokerProcess {
 public:
  // Writes the configuration into `dir` (which must exist and hold the password and ACL
  // files named by passwordFile()/aclFile()), starts the broker on a free loopback port
  // (or `port`) and waits up to `readySeconds` for it to take connections. Null, with the
  // reason in `error`, on failure.
  static std::unique_ptr<BrokerProcess> start(const std::filesystem::path& dir, int port = 0,
                                              double readySeconds = 10, std::string* error = nullptr);
  static std::filesystem::path passwordFile(const std::filesystem::path& dir) { return dir / "broker.passwd"; }
  static std::filesystem::path aclFile(const std::filesystem::path& dir) { return dir / "broker.acl"; }
  // Stops the broker (SIGTERM, then SIGKILL after a bounded wait) by its process id.
  ~BrokerProcess();
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_; }
  // Asks the broker to read its password and ACL files again (SIGHUP).
  bool reload() const;
  // Stops the broker; start it again on the same port with restart(). False when it does
  // not come back.
  void stop();
  bool restart(double readySeconds = 10, std::string* error = nullptr);
  bool running() const { return pid_ > 0; }

 private:
  BrokerProcess(std::filesystem::path dir, int port) : dir_(std::move(dir)), port_(port) {}
  bool launch(double readySeconds, std::string* error);

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A free TCP port on 127.0.0.1 at the time of asking.
int freeLoopbackPort();
// Whether a TCP connect to 127.0.0.1:port succeeds.
bool loopbackPortAccepts(int port);

}  // namespace server
