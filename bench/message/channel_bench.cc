// Publish → handled: a message published to a loopback broker until the channel has
// handled it on the main queue (our session's I/O thread, the post to the main queue, the
// channel's parsing and dispatch), beside a raw libmosquitto round trip between two
// clients of the same broker in the same run. And the marquee's tick with three moving
// items (virtual time: the cost of one 0.01 s tick, animation and timers included).

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/mqtt/mqtt_session.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/message/marquee_item_view.h"
#include "sdk/message/marquee_strip.h"
#include "sdk/message/message_channel.h"
#include "server/emulator/broker_process.h"

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-secret";

// One broker for the whole run.
struct Broker {
  std::filesystem::path dir;
  std::unique_ptr<server::BrokerProcess> process;
  Broker() {
    // The process id keeps two runs at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("gs-channel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    server::BrokerLogins logins;
    // "#" is MQTT's wildcard for all topic levels, so this one login covers both bench/raw and
    // bench/channel.
    logins.set(kUser, {kPassword, {"#"}, {"#"}});
    std::string error;
    // process stays null when the login files cannot be written or the broker does not start. The
    // publish benchmarks test for that and skip themselves.
    if (logins.write(server::BrokerProcess::passwordFile(dir), server::BrokerProcess::aclFile(dir), &error))
      process = server::BrokerProcess::start(dir, 0, 10, &error);
    if (!process) std::fprintf(stderr, "broker: %s\n", error.c_str());
  }
  ~Broker() {
    // The broker goes before its directory, which holds its password and access files.
    process.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Started on first use and kept until the program exits, so repetitions share one broker and its
// start-up is never timed.
Broker& broker() {
  static Broker b;
  return b;
}

// A raw client with its own network thread.
struct RawClient {
  mosquitto* m = nullptr;
  // Guards connected and received, which the callbacks change on the library's network thread
  // while the benchmark's thread waits on them.
  std::mutex mutex;
  std::condition_variable cv;
  bool connected = false;
  std::uint64_t received = 0;
  explicit RawClient(const char* id) {
    // The last argument comes back to the callbacks as self. That lets them be lambdas without
    // captures, which a C function pointer requires.
    m = mosquitto_new(id, true, this);
    mosquitto_username_pw_set(m, kUser, kPassword);
    // Both callbacks are set before connecting, so the broker's first reply cannot arrive unseen.
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
      auto* c = static_cast<RawClient*>(self);
      std::lock_guard<std::mutex> lock(c->mutex);
      c->connected = rc == 0;
      c->cv.notify_all();
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message*) {
      auto* c = static_cast<RawClient*>(self);
      std::lock_guard<std::mutex> lock(c->mutex);
      ++c->received;
      c->cv.notify_all();
    });
    mosquitto_connect(m, "127.0.0.1", broker().process->port(), 30);
    mosquitto_loop_start(m);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before sleeping, so a connection accepted before this line is not
    // missed.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return connected; });
  }
  ~RawClient() {
    // The order matters: loop_stop without force joins the network thread, which ends only after a
    // disconnect, and the client may be destroyed only when that thread no longer uses it.
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
  }
  // Waits for the n-th message.
  bool waitFor(std::uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    // received is a running total, so a message that came in before the call counts too. Returns
    // false after five seconds without the n-th message.
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return received >= n; });
  }
};

const std::string& payload() {
  static const std::string p = R"({"type":"bench","title":"t","content":"a message of a typical size for the channel"})";
  return p;
}

void Publish_Baseline(benchmark::State& state) {
  if (!broker().process) return state.SkipWithError("no broker");
  // Has to come before the first client is created.
  mosquitto_lib_init();
  // Ids must differ among clients connected at once, because a broker drops the older connection
  // when the same id connects again.
  RawClient subscriber("bench-sub"), publisher("bench-pub");
  mosquitto_subscribe(subscriber.m, nullptr, "bench/raw", 0);
  // Until the subscription is in force.
  std::uint64_t want = 1;
  while (true) {
    // The two clients have separate connections, so the broker may see a publish before the
    // subscription and discard it. Publishing again until one arrives settles that before the
    // clock starts.
    mosquitto_publish(publisher.m, nullptr, "bench/raw", int(payload().size()), payload().data(), 0, false);
    if (subscriber.waitFor(1)) break;
  }
  want = subscriber.received;
  for (auto _ : state) {
    mosquitto_publish(publisher.m, nullptr, "bench/raw", int(payload().size()), payload().data(), 0, false);
    // One message is under way at a time: with one received in the warm-up, the first iteration
    // waits for the second message, the next for the third.
    if (!subscriber.waitFor(++want)) return state.SkipWithError("lost a message");
  }
}

struct Handled final : platform::MqttSessionDelegate {
  // Not owned; Publish_Channel sets it before connecting, as the first message already uses it.
  sdk::MessageChannel* channel = nullptr;
  std::uint64_t count = 0;
  void didReceiveMessage(const std::vector<std::uint8_t>& bytes, const std::string& topic, bool) override {
    channel->handleMessage(bytes, topic);
    // Counted after handleMessage returns, so the waiting loop cannot go on before the channel has
    // parsed and dispatched the message. The plain integer relies on this running on the main
    // queue, where the loop's condition reads it.
    ++count;
  }
  void didReconnect() override {}
};

void Publish_Channel(benchmark::State& state) {
  if (!broker().process) return state.SkipWithError("no broker");
  platform::EnvironmentOptions options;
  options.containerDir = broker().dir / "container";
  platform::Environment env(options);
  sdk::MessageChannel channel(env);
  auto handled = std::make_shared<Handled>();
  handled->channel = &channel;
  auto session = platform::MqttSession::make(env);
  // Delegate and subscriptions are in place before connect, so nothing can be delivered without a
  // receiver.
  session->setDelegate(handled);
  session->setSubscriptions({{"bench/channel", 0}});
  platform::MqttConnectSettings settings{"127.0.0.1", broker().process->port(), kUser, kPassword, "bench-session", 30};
  session->connect(settings);
  platform::RunLoop& loop = env.mainLoop();
  if (!loop.runUntil([&] { return session->state() == platform::MqttSessionState::connected; }, 5))
    return state.SkipWithError("no connection");
  RawClient publisher("bench-pub2");
  while (true) {
    mosquitto_publish(publisher.m, nullptr, "bench/channel", int(payload().size()), payload().data(), 0, false);
    // Being connected does not prove that the subscription is in force, so this repeats the
    // baseline's warm-up, here by running the main loop, without which no message would be
    // handled.
    if (loop.runUntil([&] { return handled->count > 0; }, 1)) break;
  }
  std::uint64_t want = handled->count;
  for (auto _ : state) {
    mosquitto_publish(publisher.m, nullptr, "bench/channel", int(payload().size()), payload().data(), 0, false);
    ++want;
    // Runs the main queue on this thread, so the hop from the session's I/O thread is part of the
    // measured time.
    if (!loop.runUntil([&] { return handled->count >= want; }, 5)) return state.SkipWithError("lost a message");
  }
}

// One 0.01 s tick of a strip with three items moving (three lanes, items sharing them).
void MarqueeTick_ThreeItems(benchmark::State& state) {
  platform::EnvironmentOptions options;
  options.containerDir = broker().dir / "container-tick";
  // advance moves the clock by hand instead of sleeping, so the benchmark measures the work of a
  // tick and not its 0.01 s length.
  options.virtualTime = true;
  platform::Environment env(options);
  platform::Application& app = env.shared<platform::Application>();
  auto window = std::make_shared<platform::Window>(app.firstWindowScene());
  window->makeKeyAndVisible();
  auto strip = std::make_shared<sdk::MarqueeStrip>(platform::Rect{0, 60, 390, 80});
  window->addSubview(strip);
  strip->start();
  std::vector<std::shared_ptr<sdk::MarqueeItemView>> items;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<sdk::MarqueeItemView>();
    item->size = {120, 20};
    item->duration = 1e6;  // moving for the whole run
    item->channelCount = 3;
    items.push_back(item);
  }
  strip->enqueue(std::move(items));
  // Three items need three steps; the fourth is a spare.
  env.mainLoop().advance(4 * sdk::MarqueeStrip::kStepInterval);  // one item enters per step
  // With fewer items moving, a tick would be cheaper and the figure would not be what the name
  // says.
  if (strip->active().size() != 3) return state.SkipWithError("three items are not moving");
  for (auto _ : state) env.mainLoop().advance(sdk::MarqueeItemView::kTickInterval);
  strip->stop();
  // With the strip stopped nothing ticks any more.
  if (env.mainLoop().nextTimerDelay()) state.SkipWithError("a timer runs with no strip moving");
}

// Neither function reads the argument; it gives both names the same "/0" part. Five repetitions
// yield a median for each side.
BENCHMARK(Publish_Baseline)->Arg(0)->UseRealTime()->Repetitions(5);
BENCHMARK(Publish_Channel)->Arg(0)->UseRealTime()->Repetitions(5);
BENCHMARK(MarqueeTick_ThreeItems);

}  // namespace

int main(int argc, char** argv) {
  // Wall-clock time is compared because most of a trip passes in the broker and on other threads,
  // which this thread's CPU time would leave out.
  bench::RatioReporter reporter(bench::NameKey::kFullName, bench::TimeKind::kReal, [](const bench::Times& times) {
    std::printf("\nPublish → handled on the main queue, over a raw libmosquitto round trip (target within 1.3x):\n");
    bench::printBaselineRatios(times);
  });
  return bench::runBenchmarks(argc, argv, reporter);
}
