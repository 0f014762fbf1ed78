// The session over libmosquitto. The client object lives on the session's I/O thread,
// which alone calls into libmosquitto: it polls the client's socket beside a wake pipe
// (so a command from the main thread is taken at once) and runs libmosquitto's read,
// write and housekeeping steps. What happens there is posted to the main queue, where the
// session's state, subscriptions and reconnect pauses live. libmosquitto's own reconnect
// is never used: its delay grows quadratically and it retries a refused login at once.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/mqtt/mqtt_session.h"
#include "platform/security/secure_random.h"

namespace platform {
namespace {

// mosquitto_lib_init() is not thread-safe, so sessions created side by side must share a single
// guarded call.
void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Dividing by 2^32 keeps the result below 1, the range the jitter option asks for. When the random
// source fails, the middle value 0.5 keeps reconnects going.
double secureJitter() {
  std::uint32_t value = 0;
  if (!secureRandomFill(reinterpret_cast<std::uint8_t*>(&value), sizeof value)) return 0.5;
  return double(value) / 4294967296.0;
}

// What the I/O thread reports, each tagged with the attempt it belongs to.
struct LinkUp {};
// The reason travels with the event, but the session treats every loss alike: it goes into error
// and schedules a retry.
struct LinkDown {
  int reason = 0;
};
struct Incoming {
  std::string topic;
  std::vector<std::uint8_t> payload;
  bool retained = false;
};

// What the main thread asks of the I/O thread.
struct ConnectCommand {
  // A copy, so the main thread may change its own settings while the command waits in the queue.
  MqttConnectSettings settings;
  std::uint64_t attempt = 0;
};
struct DisconnectCommand {};
struct SubscribeCommand {
  std::vector<std::pair<std::string, int>> topics;
};
struct UnsubscribeCommand {
  std::vector<std::string> topics;
};
using Command = std::variant<ConnectCommand, DisconnectCommand, SubscribeCommand, UnsubscribeCommand>;

class MosquittoSession;

// The main-thread half's handle as the I/O thread holds it: events are posted to the run
// loop and delivered only while the session is alive (checked on the main thread).
struct MainLink {
  // Set at construction and cleared by the session's destructor, both on the main thread. Posted
  // tasks read it there too, so it needs no lock; the I/O thread merely passes the weak pointer
  // on.
  MosquittoSession* session = nullptr;
};

// Owns the thread, the wake pipe and the libmosquitto client. Commands enter through send() under
// the mutex, run() takes them in batches, and results leave through post(). The client and its
// flags are touched by the thread alone, so they have no lock.
class IoThread {
 public:
  IoThread(RunLoop& loop, std::weak_ptr<MainLink> main, std::size_t maxMessageSize)
      : loop_(loop), main_(std::move(main)), maxMessageSize_(maxMessageSize) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead_ = fds[0];
      wakeWrite_ = fds[1];
    }
    // Started in the constructor body, not in the initializer list: thread_ is declared before the
    // mutex, the queue and the flags that run() uses, and these must exist first.
    thread_ = std::thread([this] { run(); });
  }
  // The order matters: set the flag, wake the poll, join, and close the pipe only once the thread
  // can no longer poll it. Commands still queued are dropped.
  ~IoThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
  }

  // The command is queued before the wake byte is written. If the thread is between taking its
  // batch and polling, the byte makes that poll return at once, so the command is not left
  // waiting.
  void send(Command command) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(std::move(command));
    }
    wake();
  }

 private:
  template <class Event>
  void post(std::uint64_t attempt, Event event);

  void wake() {
    if (wakeWrite_ < 0) return;
    const char byte = 1;
    // A failed write on a full pipe does no harm, since unread bytes already make the next poll
    // return.
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
  }

  // The pipe is non-blocking, so the loop ends once it is empty. Many sends may collapse into one
  // wake, because the next round takes the whole queue.
  void drainWake() {
    char buffer[64];
    while (wakeRead_ >= 0 && read(wakeRead_, buffer, sizeof buffer) > 0) {
    }
  }

  void closeClient() {
    if (!client_) return;
    if (linkOpen_) mosquitto_disconnect(client_);
    mosquitto_destroy(client_);
    client_ = nullptr;
    linkOpen_ = false;
  }

  // The link of the current attempt went down: reported once.
  void linkLost(int reason) {
    if (!linkOpen_) return;
    linkOpen_ = false;
    post(attempt_, LinkDown{reason});
  }

  // Replaces the client with a new one for this attempt. mosquitto_connect() may block while it
  // opens the connection, which holds up this thread and not the main one. Success is reported
  // later, when the broker's acknowledgement is read and the connect callback runs.
  void handle(ConnectCommand& c) {
    // Closed before attempt_ changes, so whatever the old client reports on its way out carries
    // the old number and is ignored by the session.
    closeClient();
    attempt_ = c.attempt;
    // A null id makes libmosquitto generate one, which it allows only with a clean session (the
    // `true`). `this` comes back as `self` in the callbacks.
    client_ = mosquitto_new(c.settings.clientId.empty() ? nullptr : c.settings.clientId.c_str(), true, this);
    if (!client_) {
      post(attempt_, LinkDown{MOSQ_ERR_NOMEM});
      return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(client_, c.settings.userName.c_str(), c.settings.password.c_str());
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
      auto* io = static_cast<IoThread*>(self);
      if (rc == 0)
        io->post(io->attempt_, LinkUp{});
      else
        io->linkLost(rc);
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int rc) {
      // Code 0 means a disconnect the client asked for; it is turned into an error code so that a
      // LinkDown from here has a non-zero reason.
      static_cast<IoThread*>(self)->linkLost(rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* io = static_cast<IoThread*>(self);
      if (!m || !m->topic || m->payloadlen < 0) return;
      if (std::size_t(m->payloadlen) > io->maxMessageSize_) return;
      // Topic and payload are copied, because libmosquitto frees the message once the callback
      // returns. An empty payload gives an empty vector.
      Incoming in;
      in.topic = m->topic;
      const auto* bytes = static_cast<const std::uint8_t*>(m->payload);
      in.payload.assign(bytes, bytes + m->payloadlen);
      in.retained = m->retain;
      io->post(io->attempt_, std::move(in));
    });
    // Set before connecting, because linkLost() reports nothing while the flag is false and an
    // immediate failure below would go unnoticed.
    linkOpen_ = true;
    // libmosquitto refuses keep-alives below 5 seconds, hence the clamp: 0 becomes 5, and the
    // default 60 stays.
    const int rc = mosquitto_connect(client_, c.settings.host.c_str(), c.settings.port,
                                     std::clamp(c.settings.keepAlive, 5, 65535));
    if (rc != MOSQ_ERR_SUCCESS) linkLost(rc);
  }

  void handle(DisconnectCommand&) {
    linkOpen_ = false;  // asked for: not reported as a loss
    closeClient();
  }
  // Without an open link the topics are dropped here; the session sends its whole dictionary again
  // after the next acknowledgement.
  void handle(SubscribeCommand& c) {
    if (!client_ || !linkOpen_) return;
    for (auto& [topic, qos] : c.topics) mosquitto_subscribe(client_, nullptr, topic.c_str(), std::clamp(qos, 0, 2));
  }
  void handle(UnsubscribeCommand& c) {
    if (!client_ || !linkOpen_) return;
    for (auto& topic : c.topics) mosquitto_unsubscribe(client_, nullptr, topic.c_str());
  }

  // Each round runs the queued commands, sleeps in poll() until the socket or the pipe has
  // something, then gives libmosquitto its read, write and housekeeping turns. Callbacks run
  // inside these turns, on this thread.
  void run() {
    for (;;) {
      std::deque<Command> batch;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        // Swapped out so that the commands run without the lock; a slow connect would otherwise
        // block send() on the main thread.
        batch.swap(commands_);
      }
      for (Command& c : batch) std::visit([this](auto& command) { handle(command); }, c);

      // After a loss the client still exists, but linkOpen_ is false, so the thread waits on the
      // pipe alone until the next command.
      const int sock = client_ && linkOpen_ ? mosquitto_socket(client_) : -1;
      pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {sock, short(POLLIN | (sock >= 0 && mosquitto_want_write(client_) ? POLLOUT : 0)), 0}};
      // The housekeeping step (keep-alive pings) needs a turn at least every second.
      const int n = poll(fds, sock >= 0 ? 2 : 1, sock >= 0 ? 1000 : -1);
      if (n < 0 && errno != EINTR) break;
      if (fds[0].revents) drainWake();
      if (sock < 0 || !client_) continue;
      int rc = MOSQ_ERR_SUCCESS;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(client_, 1);
      // linkOpen_ is checked again before each step, since a callback run by the step before may
      // have reported the link as lost.
      if (rc == MOSQ_ERR_SUCCESS && linkOpen_ && mosquitto_want_write(client_)) rc = mosquitto_loop_write(client_, 1);
      if (rc == MOSQ_ERR_SUCCESS && linkOpen_) rc = mosquitto_loop_misc(client_);
      if (rc != MOSQ_ERR_SUCCESS) linkLost(rc);
    }
    linkOpen_ = false;
    closeClient();
  }

  RunLoop& loop_;
  std::weak_ptr<MainLink> main_;
  const std::size_t maxMessageSize_;
  std::thread thread_;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::mutex mutex_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  // I/O thread only.
  mosquitto* client_ = nullptr;
  // True from just before the connect call until a loss or a close, so it does not mean that the
  // broker has accepted the login.
  bool linkOpen_ = false;
  std::uint64_t attempt_ = 0;
};

// The main-thread half. It decides when to connect and when to retry, and numbers each attempt;
// events come back with that number, and deliver() ignores those of an earlier attempt. No member
// here is locked, as the I/O thread never touches them.
class MosquittoSession final : public MqttSession {
 public:
  MosquittoSession(Environment& env, MqttSessionOptions options)
      : loop_(env.mainLoop()), options_(std::move(options)), link_(std::make_shared<MainLink>(MainLink{this})) {
    initLibraryOnce();
    if (!options_.jitter) options_.jitter = secureJitter;
    io_ = std::make_unique<IoThread>(loop_, link_, options_.maxMessageSize);
  }
  ~MosquittoSession() override {
    // Cleared before the join, so events already in the main queue, or posted while the thread
    // winds down, find a null session.
    link_->session = nullptr;
    io_.reset();  // joins the thread; what it posted finds no session
  }

  void setDelegate(std::weak_ptr<MqttSessionDelegate> delegate) override { delegate_ = std::move(delegate); }

  // Going from {a:0, b:1} to {b:2, c:0} unsubscribes a and subscribes b and c, as a changed QoS
  // counts as new. When not connected, the dictionary is just stored and LinkUp sends it all.
  void setSubscriptions(std::map<std::string, int> subscriptions) override {
    if (state_ == MqttSessionState::connected) {
      UnsubscribeCommand gone;
      SubscribeCommand added;
      for (auto& [topic, qos] : subscriptions_)
        if (!subscriptions.count(topic)) gone.topics.push_back(topic);
      for (auto& [topic, qos] : subscriptions) {
        auto it = subscriptions_.find(topic);
        if (it == subscriptions_.end() || it->second != qos) added.topics.emplace_back(topic, qos);
      }
      if (!gone.topics.empty()) io_->send(std::move(gone));
      if (!added.topics.empty()) io_->send(std::move(added));
    }
    subscriptions_ = std::move(subscriptions);
  }
  const std::map<std::string, int>& subscriptions() const override { return subscriptions_; }

  void connect(const MqttConnectSettings& settings) override {
    // This also holds during a retry pause: the same settings leave the timer running and do not
    // cut the pause short.
    if (wanted_ && settings == settings_) return;
    settings_ = settings;
    wanted_ = true;
    startAttempt();
  }

  bool updateConfiguration(const MqttConnectSettings& settings) override {
    if (settings == settings_) return false;
    settings_ = settings;
    // After disconnect(), or before the first connect(), the settings are kept without opening a
    // connection.
    if (wanted_) startAttempt();
    return true;
  }

  MqttSessionState state() const override { return state_; }

  void disconnect() override {
    wanted_ = false;
    retryTimer_.cancel();
    ++attempt_;  // whatever the old link still reports is stale
    inFlight_ = false;
    if (state_ != MqttSessionState::closed && state_ != MqttSessionState::starting) io_->send(DisconnectCommand{});
    setState(MqttSessionState::closed);
  }

  std::uint64_t connectionAttempts() const override { return attempts_; }
  bool attemptInFlight() const override { return inFlight_; }
  double pendingRetryDelay() const override { return retryTimer_.isActive() ? lastDelay_ : 0.0; }

  // Events from the I/O thread, on the main thread.
  void deliver(std::uint64_t attempt, LinkUp) {
    if (attempt != attempt_ || !wanted_) return;
    inFlight_ = false;
    retries_ = 0;
    setState(MqttSessionState::connected);
    SubscribeCommand all;
    for (auto& [topic, qos] : subscriptions_) all.topics.emplace_back(topic, qos);
    if (!all.topics.empty()) io_->send(std::move(all));
  }
  // Goes into error and schedules one reconnect. The number and wanted_ checks drop losses of
  // replaced or closed links, and an active timer means that a retry is already planned.
  void deliver(std::uint64_t attempt, LinkDown) {
    if (attempt != attempt_ || !wanted_ || retryTimer_.isActive()) return;
    inFlight_ = false;
    setState(MqttSessionState::error);
    // With the defaults, the base pauses are 2, 4, 8, 16, 32, 64, then 64 for good. The exponent
    // is capped at 30 to keep the power of two bounded however long the broker is away.
    const double base = std::min(options_.maxRetryDelay, options_.firstRetryDelay * std::ldexp(1.0, int(std::min(retries_, 30u))));
    const double j = std::clamp(options_.jitter(), 0.0, 1.0);
    // Jitter only shortens: base 2 with j = 0.5 gives 2 * (1 - 0.1 * 0.5) = 1.9 seconds.
    lastDelay_ = base * (1.0 - options_.jitterShare * j);
    ++retries_;
    retryTimer_ = loop_.scheduleTimer(lastDelay_, false, [link = std::weak_ptr<MainLink>(link_)] {
      if (auto l = link.lock(); l && l->session) l->session->reconnectBySelf();
    });
  }
  // The state check also drops messages still queued when the current link was lost.
  void deliver(std::uint64_t attempt, Incoming in) {
    if (attempt != attempt_ || state_ != MqttSessionState::connected) return;
    if (auto d = delegate_.lock()) d->didReceiveMessage(in.payload, in.topic, in.retained);
  }

 private:
  // Every connect goes through here. Cancelling the timer stops a planned retry from replacing the
  // new attempt, and the new number makes all earlier events stale.
  void startAttempt() {
    retryTimer_.cancel();
    ++attempt_;
    ++attempts_;
    inFlight_ = true;
    setState(MqttSessionState::connecting);
    io_->send(ConnectCommand{settings_, attempt_});
  }

  void reconnectBySelf() {
    if (!wanted_) return;
    startAttempt();
    // Told after the attempt has begun, so the delegate already finds the state at connecting.
    if (auto d = delegate_.lock()) d->didReconnect();
  }

  void setState(MqttSessionState s) {
    if (s == state_) return;
    // Stored before the delegate is called, so state() read from inside the callback gives the new
    // value.
    state_ = s;
    if (auto d = delegate_.lock()) d->didChangeState(s);
  }

  RunLoop& loop_;
  MqttSessionOptions options_;
  std::shared_ptr<MainLink> link_;
  std::unique_ptr<IoThread> io_;
  std::weak_ptr<MqttSessionDelegate> delegate_;
  std::map<std::string, int> subscriptions_;
  MqttConnectSettings settings_;
  MqttSessionState state_ = MqttSessionState::starting;
  bool wanted_ = false;
  bool inFlight_ = false;
  // The tag for events, also raised by disconnect(), whereas attempts_ counts connects alone:
  // connect, disconnect, connect leaves 3 here and 2 there.
  std::uint64_t attempt_ = 0;
  std::uint64_t attempts_ = 0;
  unsigned retries_ = 0;
  double lastDelay_ = 0;
  Timer retryTimer_;
};

// Defined after MosquittoSession because it calls deliver(), whose overload is picked by the event
// type. It runs on the I/O thread, while the liveness check and the delivery run later on the main
// loop.
template <class Event>
void IoThread::post(std::uint64_t attempt, Event event) {
  loop_.async([main = main_, attempt, event = std::move(event)]() mutable {
    if (auto link = main.lock(); link && link->session) link->session->deliver(attempt, std::move(event));
  });
}

}  // namespace

std::unique_ptr<MqttSession> MqttSession::make(Environment& env, MqttSessionOptions options) {
  return std::make_unique<MosquittoSession>(env, std::move(options));
}

}  // namespace platform
