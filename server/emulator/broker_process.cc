/*
 * Writes the broker's login files and configuration, then runs the broker as a child and follows
 * it by process id. BrokerLogins turns its map into a password file and an ACL file;
 * BrokerProcess::launch writes a configuration naming those two files, forks the broker and polls
 * its port until a connect succeeds. Login files already in the folder are kept by launch, so
 * logins can be written before the start; later changes reach a running broker through reload().
 * The methods share pid_, which is above zero while there is a child to signal and reap.
 */
#include "server/emulator/broker_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/base64.h"
#include "platform/security/secure_random.h"

namespace server {
namespace {

// The count is written into the password line too, so whoever checks a password can repeat the
// hash from the line alone.
constexpr int kPbkdf2Iterations = 101;
constexpr std::size_t kSaltBytes = 12;
constexpr std::size_t kHashBytes = 64;

// Both login files are read line by line: a line break inside a value would end its entry and
// begin another. Empty text passes here, so write() tests names and topics for emptiness itself.
bool carriable(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// Writes a sibling ".tmp" file and renames it over `path`, so a broker reading at that moment
// finds the old file or the new one whole. The temporary file sits in the same folder because a
// rename cannot cross file systems. A failure before the rename leaves the old file in place.
bool writePrivate(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* at = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // A write may take fewer bytes than offered: of 5000 bytes with 4096 taken, the next round
    // offers the remaining 904. Empty content skips the loop and still yields an empty file, which
    // launch() relies on.
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    at += n;
    left -= std::size_t(n);
  }
  ::close(fd);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// Returns the child's id to the parent, or -1 when the fork failed. If the log file cannot be
// opened, the child keeps the output it inherited.
pid_t spawnBroker(const std::filesystem::path& config, const std::filesystem::path& logFile) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // A broker left behind by a killed parent would hold the port: end with the parent.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string conf = config.string();
    const char* candidates[] = {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"};
    // An exec call returns only on failure, so the loop falls through to the next path, then to a
    // PATH search, then to exit status 127, which launch() notices as a child that ended at start.
    for (const char* exe : candidates) ::execl(exe, "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// A fresh salt makes two lines for the same password differ. Empty on failure, which write() takes
// as an error. The 12 salt bytes fill 16 Base64 characters without padding.
std::string BrokerLogins::passwordLine(const std::string& userName, const std::string& password) {
  std::uint8_t salt[kSaltBytes];
  if (!platform::secureRandomFill(salt, sizeof salt)) return {};
  std::uint8_t hash[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(sizeof salt), kPbkdf2Iterations,
                        EVP_sha512(), int(sizeof hash), hash) != 1)
    return {};
  return userName + ":$7$" + std::to_string(kPbkdf2Iterations) + "$" +
         platform::base64Encode(std::span<const std::uint8_t>(salt, sizeof salt)) + "$" +
         platform::base64Encode(std::span<const std::uint8_t>(hash, sizeof hash));
}

bool BrokerLogins::write(const std::filesystem::path& passwordFile, const std::filesystem::path& aclFile,
                         std::string* error) const {
  // Both texts are built in memory first, so a login that is refused leaves the files on disk
  // untouched.
  std::string passwords, acl;
  for (const auto& [name, login] : logins_) {
    // A colon ends the name in a password line, so a name holding one would be cut short there.
    if (name.empty() || name.find(':') != std::string::npos || !carriable(name) || !carriable(login.password) ||
        name.find_first_of(" \t") != std::string::npos) {
      if (error) *error = "a broker login name or password the files cannot carry";
      return false;
    }
    std::string line = passwordLine(name, login.password);
    if (line.empty()) {
      if (error) *error = "could not hash a broker password";
      return false;
    }
    passwords += line + "\n";
    // The topic lines below belong to the user line before them, so this order matters. A player
    // "p1" reading "a/b" gives "user p1", then "topic read a/b".
    acl += "user " + name + "\n";
    for (const std::string& t : login.readTopics) {
      if (!carriable(t) || t.empty()) {
        if (error) *error = "a topic the ACL file cannot carry";
        return false;
      }
      acl += "topic read " + t + "\n";
    }
    for (const std::string& t : login.writeTopics) {
      if (!carriable(t) || t.empty()) {
        if (error) *error = "a topic the ACL file cannot carry";
        return false;
      }
      acl += "topic write " + t + "\n";
    }
    acl += "\n";
  }
  if (!writePrivate(passwordFile, passwords) || !writePrivate(aclFile, acl)) {
    if (error) *error = "could not write the broker's password or ACL file";
    return false;
  }
  return true;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it took. The socket
// is closed before returning, so the port is not reserved. 0 means failure.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool loopbackPortAccepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::unique_ptr<BrokerProcess> BrokerProcess::start(const std::filesystem::path& dir, int port, double readySeconds,
                                                    std::string* error) {
  if (port == 0) port = freeLoopbackPort();
  if (port == 0) {
    if (error) *error = "no free loopback port";
    return nullptr;
  }
  // Owned before launch() runs, so a failed start destroys the object and its destructor stops
  // whatever child is left.
  std::unique_ptr<BrokerProcess> broker(new BrokerProcess(dir, port));
  if (!broker->launch(readySeconds, error)) return nullptr;
  return broker;
}

bool BrokerProcess::launch(double readySeconds, std::string* error) {
  std::string config = std::string("listener " + std::to_string(port_) + " 127.0.0.1\n") +
                       "allow_anonymous false\n"
                       "persistence false\n"
                       "password_file " + passwordFile(dir_).string() + "\n" +
                       "acl_file " + aclFile(dir_).string() + "\n" +
                       "log_dest stdout\n";
  // Started by root, the broker would switch to its own system user, which cannot read
  // our private files: it stays the user that starts it.
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name) config += std::string("user ") + user->pw_name + "\n";
  const std::filesystem::path configPath = dir_ / "broker.conf";
  if (!writePrivate(configPath, config)) {
    if (error) *error = "could not write the broker configuration";
    return false;
  }
  // The configuration names both files, so they must exist before the broker starts. Existing ones
  // stay as they are, which lets logins survive restart().
  for (const auto& file : {passwordFile(dir_), aclFile(dir_)})
    if (!std::filesystem::exists(file) && !writePrivate(file, "")) {
      if (error) *error = "could not write the broker's login files";
      return false;
    }
  pid_ = spawnBroker(configPath, dir_ / "broker.log");
  if (pid_ <= 0) {
    if (error) *error = "could not start the broker";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(readySeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (loopbackPortAccepts(port_)) return true;
    int status = 0;
    // A match means the child has ended and is now reaped. Its id may be reused by the system, so
    // it is dropped at once and stop() will not signal a stranger.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (error) *error = "the broker ended at start (see " + (dir_ / "broker.log").string() + ")";
      return false;
    }
    // A bounded wait for a child process to listen, not a timed test step.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop();
  if (error) *error = "the broker did not take connections in time";
  return false;
}

// True means the signal was delivered, not that the files have been read again. The test for a
// positive id matters: kill() with 0 or -1 would address a whole group of processes.
bool BrokerProcess::reload() const { return pid_ > 0 && ::kill(pid_, SIGHUP) == 0; }

void BrokerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means the child still runs; its id or an error ends the loop. After five seconds SIGKILL
  // follows, with a blocking wait so that no zombie remains.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

bool BrokerProcess::restart(double readySeconds, std::string* error) {
  stop();
  return launch(readySeconds, error);
}

BrokerProcess::~BrokerProcess() { stop(); }

}  // namespace server
