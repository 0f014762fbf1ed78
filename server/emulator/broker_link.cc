/*
 * Gives players logins on a running message broker and publishes to it, at once or after a delay.
 * Logins are written to the broker's password and access files and put into force by a signal.
 * Delayed messages wait in a queue sorted by due time, which a thread owned by the object sends
 * through publish(). mutex_ covers the login tables, laterMutex_ the queue, the stop flag and the
 * log function.
 */
#include "server/emulator/broker_link.h"

#include <signal.h>

#include <algorithm>

#include "platform/foundation/base64.h"
#include "platform/security/secure_random.h"
#include "server/emulator/broker_publisher.h"

namespace server {
namespace {

std::string randomSecret() {
  // Eighteen bytes make exactly 24 base64 characters, without padding. An empty result means that
  // no random bytes were available, and callers treat it as failure.
  std::optional<std::vector<std::uint8_t>> bytes = platform::secureRandomBytes(18);
  if (!bytes) return {};
  std::string text = platform::base64Encode(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  // Letters and digits only: the password file and the wire carry it as it is.
  for (char& c : text)
    if (c == '+' || c == '/' || c == '=') c = 'x';
  return text;
}

// A player's login name: its user id, kept to the characters the files can carry.
std::string loginNameOf(const std::string& userId) {
  std::string name = "player-";
  for (char c : userId) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return name;
}

}  // namespace

BrokerLink::BrokerLink(BrokerLinkOptions options) : options_(std::move(options)) {
  laterThread_ = std::thread([this] { runLater(); });
}

BrokerLink::~BrokerLink() {
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    // Set under the mutex so that the thread cannot test the flag, miss the wake-up and then sleep
    // on. join() waits for a publish in progress; messages still queued are dropped.
    stopping_ = true;
  }
  laterWake_.notify_all();
  laterThread_.join();
}

std::shared_ptr<BrokerLink> BrokerLink::create(BrokerLinkOptions options, std::string* error) {
  std::shared_ptr<BrokerLink> link(new BrokerLink(std::move(options)));
  link->publisher_ = {"emulator-publisher", randomSecret()};
  if (link->publisher_.password.empty()) {
    if (error) *error = "no secure random bytes for the broker password";
    return nullptr;
  }
  link->logins_.set(link->publisher_.userName, {link->publisher_.password, {}, {"#"}});
  // Declared after link, so on failure the lock is released before the object and its mutex are
  // destroyed.
  std::lock_guard<std::mutex> lock(link->mutex_);
  if (!link->writeFiles(error)) return nullptr;
  return link;
}

bool BrokerLink::writeFiles(std::string* error) {
  if (!logins_.write(BrokerProcess::passwordFile(options_.dir), BrokerProcess::aclFile(options_.dir), error))
    return false;
  // Signalled after the write, so the reload reads the new files. The test on pid matters: kill()
  // with 0 or a negative number addresses more than one process.
  if (options_.pid > 0) ::kill(options_.pid, SIGHUP);
  return true;
}

std::optional<BrokerLink::Login> BrokerLink::loginFor(const std::string& userId,
                                                      const std::vector<std::string>& topics, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::string name = loginNameOf(userId);
  std::string& password = passwords_[name];
  if (password.empty()) password = randomSecret();
  if (password.empty()) {
    if (error) *error = "no secure random bytes for the broker password";
    return std::nullopt;
  }
  // Sorted so that the same topics in another order compare equal and cause no new files or
  // reload.
  std::vector<std::string> sorted = topics;
  std::sort(sorted.begin(), sorted.end());
  auto known = topicsOf_.find(name);
  if (known != topicsOf_.end() && known->second == sorted) return Login{name, password};
  logins_.set(name, {password, sorted, {}});
  if (!writeFiles(error)) {
    logins_.remove(name);
    return std::nullopt;
  }
  topicsOf_[name] = sorted;
  // The probing below can take three seconds, and calls for other players should not wait for it.
  lock.unlock();
  // The broker reloads on its own time: the login is handed out once it works, so the
  // player's first connection is not refused.
  BrokerPublisher probe(options_.host, options_.port, name, password);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Once the deadline has passed, the login is returned even if no probe was accepted.
  while (std::chrono::steady_clock::now() < deadline && !probe.loginAccepted(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Login{name, password};
}

bool BrokerLink::publish(const std::string& topic, const std::string& payload, bool retain, std::string* error) {
  BrokerPublisher publisher(options_.host, options_.port, publisher_.userName, publisher_.password);
  return publisher.publish(topic, payload, retain, 5, error);
}

bool BrokerLink::firstTimeFor(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return announced_.insert(userId).second;
}

void BrokerLink::setLog(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> lock(laterMutex_);
  log_ = std::move(log);
}

void BrokerLink::publishLater(double delaySeconds, std::string topic, std::string payload) {
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    later_.push_back({std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, delaySeconds))),
                      std::move(topic), std::move(payload)});
    std::sort(later_.begin(), later_.end(), [](const Pending& a, const Pending& b) { return a.at < b.at; });
  }
  // Needed even when the queue was not empty: the new message may be due before the one the thread
  // is waiting for. Each wake-up makes the loop look at the front again.
  laterWake_.notify_all();
}

void BrokerLink::runLater() {
  std::unique_lock<std::mutex> lock(laterMutex_);
  while (!stopping_) {
    if (later_.empty()) {
      laterWake_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < later_.front().at) {
      laterWake_.wait_until(lock, later_.front().at);
      continue;
    }
    Pending next = std::move(later_.front());
    later_.pop_front();
    // Copied under the lock, since setLog() may replace it while the sending runs unlocked.
    // Unlocking keeps a slow broker from holding up publishLater().
    auto log = log_;
    lock.unlock();
    std::string error;
    if (!publish(next.topic, next.payload, false, &error) && log) log("scenario publish to " + next.topic + " failed: " + error);
    lock.lock();
  }
}

}  // namespace server
