/*
 * Plays a parsed script one step at a time on the main run loop. runNext takes a step and hands it
 * to run; a step that finishes at once returns true and the next is queued, while one that waits
 * returns false and queues the next itself later. Waits go through waitUntil, which polls a
 * condition and may chain into a further wait, so timer_ and pendingCheck_ serve one wait at a
 * time. Channel results and broadcasts are recorded as they arrive, so a wait can also match what
 * came before it. The first failure stops the script and terminates the app.
 */
#include "host/engine/sample_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/engine/app_controller.h"
#include "host/engine/game_output.h"
#include "host/game_framework/channel_agent_event.h"
#include "host/game_framework/kq_delegate_event.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/net/url_session.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_catalogue.h"
#include "platform/storekit/store_knobs.h"
#include "platform/storekit/store_sheet.h"
#include "platform/uikit/application.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace host {
namespace {

using Kind = GameStep::Kind;
using platform::Json;

// The value indexes received_ and taken_, which have three slots, so the kinds' values must stay
// within 0 to 2.
int channelIndex(ChannelEvent::Kind kind) { return static_cast<int>(kind); }

// A name that matches none of the three kinds shares slot 0, so callers should pass only names the
// parser accepts for wait-for.
int channelIndex(const std::string& name) {
  for (auto kind : {ChannelEvent::Kind::initialized, ChannelEvent::Kind::login, ChannelEvent::Kind::logout})
    if (name == ChannelEvent::kindName(kind)) return channelIndex(kind);
  return 0;
}

// Writes the whole buffer to a new file next to the target, then moves it into place, so
// a reader never sees half a picture.
std::string writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Same directory as the target, hence the same file system, which rename needs to replace the
  // target in one step.
  std::string temp = path + ".part";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  std::size_t done = 0;
  // write may take fewer bytes than asked for. With 10000 bytes and a first result of 4096, the
  // next call starts at offset 4096 and asks for 5904.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before it wrote anything, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is read before close and unlink, since either may overwrite errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return "cannot write " + temp + ": " + reason;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so its result counts too. The rename runs only
  // after a clean close, and a failure of either removes the temporary file.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return "cannot save " + path + ": " + reason;
  }
  // An empty string means success; the screenshot step tests for that.
  return {};
}

}  // namespace

// Writes every change of the store's queue and finishes what ended, as a game that sells
// through the store by itself does.
class SampleGame::StoreWatcher final : public platform::storekit::PaymentTransactionObserver {
 public:
  explicit StoreWatcher(GameOutput& output) : output_(output) {}
  void paymentQueueUpdatedTransactions(platform::storekit::PaymentQueue& queue,
                                       const platform::storekit::TransactionList& transactions) override {
    using platform::storekit::TransactionState;
    // One call may carry several transactions, and the same transaction comes again as its state
    // changes, so one purchase can give several lines.
    for (const auto& t : transactions) {
      Json line{{"event", "storeTransaction"},
                {"product", t->payment().productIdentifier},
                {"state", static_cast<int>(t->transactionState())}};
      if (t->transactionIdentifier()) line["id"] = *t->transactionIdentifier();
      if (t->payment().applicationUsername) line["applicationUsername"] = *t->payment().applicationUsername;
      if (t->error()) line["error"] = t->error()->code;
      output_.write(line);
      // Purchased, failed and restored are the ended states. A transaction in another state is
      // written but left in the queue for a later update. The line is written before the
      // transaction is finished.
      const TransactionState state = t->transactionState();
      if (state == TransactionState::purchased || state == TransactionState::failed ||
          state == TransactionState::restored)
        queue.finishTransaction(t);
    }
  }

 private:
  GameOutput& output_;
};

// Entries are marked when a wait uses them, not erased, so the list keeps the order of arrival and
// grows for the life of the game.
struct SampleGame::BroadcastLog {
  struct Entry {
    std::string name;
    Json object;
    double t = 0;
    // Set once a wait-for-broadcast step has matched this entry, so that one broadcast satisfies
    // one step only.
    bool taken = false;
  };
  // Guards entries: the observer appends from the posting thread while waits search on the main
  // thread.
  std::mutex mutex;
  std::vector<Entry> entries;
};

// The script is moved in and its steps stay put from here on. Waits keep references to a GameStep
// across run loop turns, so script_.steps must not be changed while the script runs.
SampleGame::SampleGame(AppController& controller, GameScript script, GameOutput& output)
    : controller_(controller), script_(std::move(script)), output_(output),
      broadcasts_(std::make_shared<BroadcastLog>()) {}

// Queued callbacks hold weak pointers to alive_ and do nothing once it has expired. It is declared
// last, so it is the first member to be destroyed.
SampleGame::~SampleGame() {
  *alive_ = false;
  // Timer callbacks capture this without checking alive_, so the timer must be cancelled before
  // the members go.
  timer_.cancel();
  broadcastObserver_.reset();
  keyWindowObserver_.reset();
  // The receiver is cleared only while the controller's environment is the current one; with none
  // or another current, the channel is left alone.
  if (platform::Environment* env = platform::Environment::current(); env && &controller_.application().environment() == env)
    env->shared<ChannelAgentEvent>().setReceiver({});
}

void SampleGame::start() {
  auto& channel = controller_.application().environment().shared<ChannelAgentEvent>();
  std::weak_ptr<bool> alive = alive_;
  // Counting a result does not wake a wait; a wait-for step sees the new count at its next poll,
  // at most about kPollInterval later.
  channel.setReceiver([this, alive](const ChannelEvent& event) {
    if (alive.expired()) return;
    ++received_[static_cast<std::size_t>(channelIndex(event.kind))];
    output_.write(event.toJson());
  });
  platform::Environment& env = controller_.application().environment();
  const platform::Clock& clock = env.clock();
  // Set before the observers are made, since the broadcast observer copies it as its zero point.
  startTime_ = clock.now();
  // Broadcasts may be posted on any thread: the observer holds the log, not the game.
  broadcastObserver_ = platform::ScopedObserver(
      env.notificationCenter(), "", nullptr,
      [this, alive, log = broadcasts_, &clock, &loop = env.mainLoop(), start = startTime_](
          const platform::Notification& n) {
        // Taken on the posting thread before the lock, so time spent waiting for the mutex does
        // not show up in it.
        double t = clock.now() - start;
        {
          std::lock_guard<std::mutex> lock(log->mutex);
          log->entries.push_back({n.name, n.object, t, false});
        }
        // A wait for it looks at once, not at its next poll; the game itself is only
        // touched on the main queue, and only while it lives.
        loop.async([this, alive] {
          if (!alive.expired()) checkPendingWait();
        });
      });
  keyWindowObserver_ = platform::ScopedObserver(
      env.notificationCenter(), platform::Application::windowDidBecomeKeyNotification, nullptr,
      [this, alive](const platform::Notification& n) {
        if (!alive.expired()) windowBecameKey(n.sender);
      });
  // Only queues the first step, so start() returns before the script has done anything.
  scheduleNext();
}

// Same clock and zero point as the broadcast times, so the t values of window and broadcast lines
// can be compared.
double SampleGame::elapsed() const { return controller_.application().environment().clock().now() - startTime_; }

// The sender serves only as an address to compare and is never dereferenced. A window that is not
// in the application's list writes nothing.
void SampleGame::windowBecameKey(const void* sender) {
  if (!watchingWindows_ || stopped_) return;
  for (const auto& window : controller_.application().windows()) {
    if (window.get() != sender) continue;
    platform::UiDriver ui(controller_.application());
    output_.write(Json{{"event", "window"}, {"t", elapsed()}, {"texts", ui.visibleTexts(*window)}});
    return;
  }
}

// The identifier wins: if one view has the target as its identifier and another shows it as text,
// the first is returned.
std::shared_ptr<platform::View> SampleGame::findTarget(const std::string& target) const {
  platform::UiDriver ui(controller_.application());
  auto view = ui.findById(target);
  return view ? view : ui.findByText(target);
}

// The result is false in both outcomes, failure and wait, even when the target is hittable at
// once, because waitUntil then runs the action and queues the next step. Callers return this value
// as it is, so the next step is not queued twice.
bool SampleGame::whenHittable(const GameStep& step, const std::string& target,
                              std::function<bool(platform::View&)> action) {
  // A view that is not there at all is a script error now; one that is there but covered
  // or still fading in is waited for, as a player waits before tapping.
  if (!findTarget(target)) {
    fail(step, "nothing on screen is called '" + target + "'");
    return false;
  }
  waitUntil(
      step, waitLimit_,
      [this, target] {
        // Looked up by name at every poll instead of held, so a view the SDK replaces in the
        // meantime is found again.
        auto view = findTarget(target);
        return view && platform::UiDriver(controller_.application()).isHittable(*view);
      },
      "'" + target + "' taking touches",
      [this, target, action = std::move(action)] {
        auto view = findTarget(target);
        return view && action(*view);
      });
  return false;
}

void SampleGame::scheduleNext() {
  waiting_ = false;
  std::weak_ptr<bool> alive = alive_;
  // Queued instead of called directly, so a long run of quick steps does not nest one call inside
  // another.
  controller_.application().environment().mainLoop().async([this, alive] {
    if (!alive.expired()) runNext();
  });
}

void SampleGame::runNext() {
  if (stopped_) return;
  // An empty script gets here on its first turn. The app keeps running after scriptDone; only quit
  // or a failure terminates it.
  if (next_ >= script_.steps.size()) {
    stopped_ = true;
    output_.write(Json{{"event", "scriptDone"}});
    return;
  }
  // next_ moves on before the step runs, so whenever the step finishes, scheduleNext leads to the
  // following one.
  const GameStep& step = script_.steps[next_++];
  // A step that went through lets what it posted run before the next one looks.
  if (run(step)) scheduleNext();
}

// The state is cleared first, so neither the timer nor a late broadcast can run the old check, and
// runNext does nothing more. The error line is written before terminate starts the app's exit.
void SampleGame::fail(const GameStep& step, const std::string& message) {
  stopped_ = true;
  waiting_ = false;
  timer_.cancel();
  pendingCheck_.reset();
  output_.write(Json{{"event", "error"}, {"line", step.line}, {"step", step.source}, {"message", message}});
  controller_.application().terminate(kScriptFailedStatus);
}

// Matches part of a shown text: Log is found in Log in. A wait-gone step therefore lasts until no
// visible text contains its argument.
bool SampleGame::textOnScreen(const std::string& text) const {
  platform::UiDriver ui(controller_.application());
  for (const auto& shown : ui.visibleTexts())
    if (shown.find(text) != std::string::npos) return true;
  return false;
}

void SampleGame::waitUntil(const GameStep& step, double limit, std::function<bool()> done, std::string what,
                           std::function<bool()> then) {
  // A condition that already holds needs no timer. When then returns false, it has either failed
  // the script or begun the next wait, so nothing is queued here.
  if (done()) {
    if (!then || then()) scheduleNext();
    return;
  }
  waiting_ = true;
  auto& loop = controller_.application().environment().mainLoop();
  // A fixed moment, not a count of polls: at time 12 with a limit of 30 the wait ends at 42,
  // however late the timer fires.
  double deadline = loop.clock().now() + limit;
  auto check = std::make_shared<std::function<void()>>();
  *check = [this, &step, deadline, done = std::move(done), what = std::move(what), then = std::move(then), limit] {
    // done may consume a result, as wait-for does, so it runs once per look. The timer and
    // pendingCheck_ are cleared before then runs, because then may start a new wait that sets
    // both; clearing afterwards would wipe that wait out. Since done comes before the deadline
    // test, a condition met late still passes if this look finds it.
    if (done()) {
      timer_.cancel();
      pendingCheck_.reset();
      if (!then || then()) scheduleNext();
    } else if (controller_.application().environment().clock().now() >= deadline) {
      pendingCheck_.reset();
      fail(step, what + " did not happen within " + platform::format("%g", limit) + " s");
    }
  };
  pendingCheck_ = check;
  // The copy on the stack keeps the check alive while it cancels the timer that holds it.
  timer_ = loop.scheduleTimer(kPollInterval, true, [check] {
    auto keep = check;
    (*keep)();
  });
}

void SampleGame::checkPendingWait() {
  // The copy keeps the function alive while it resets pendingCheck_ from inside itself.
  if (auto keep = pendingCheck_) (*keep)();
}

// Cases that break fall through to the final true and let runNext queue the next step. Cases that
// wait, fail or quit return false.
bool SampleGame::run(const GameStep& step) {
  KQ_DelegateEvent& agent = controller_.agent();
  platform::Application& app = controller_.application();
  platform::UiDriver ui(app);
  switch (step.kind) {
    case Kind::initialize: agent.KQ_initialize(); break;
    case Kind::initUrl: {
      auto url = agent.KQ_InitUrl();
      // A missing URL is written as JSON null, so the line always has its value member.
      output_.write(Json{{"event", "initUrl"}, {"value", url ? Json(*url) : Json()}});
      break;
    }
    case Kind::login: agent.KQ_login(step.text); break;
    case Kind::logout: agent.KQ_logout(step.text); break;
    case Kind::pay: agent.KQ_pay(step.text, step.orderId, step.productId, step.number); break;
    case Kind::createRole: agent.KQ_ReportCreateRole(step.text); break;
    case Kind::loginRole: agent.KQ_ReportLoginRole(step.text); break;
    case Kind::enterZone: agent.KQ_ReportEnterZone(step.text); break;
    case Kind::levelUp: agent.KQ_ReportLevelUp(step.text); break;
    case Kind::reserve: agent.KQ_Reserve(step.text); break;
    case Kind::wait: {
      waiting_ = true;
      // No pendingCheck_ is set here, so a broadcast does not cut a plain wait short.
      timer_ = app.environment().mainLoop().scheduleTimer(step.number, false, [this] { scheduleNext(); });
      return false;
    }
    case Kind::waitFor: {
      auto index = static_cast<std::size_t>(channelIndex(step.text));
      waitUntil(step, waitLimit_, [this, index] {
        // Each result satisfies one wait-for. After two logins the first two waits for login pass
        // at once and a third waits for another.
        if (received_[index] <= taken_[index]) return false;
        ++taken_[index];
        return true;
      }, "the result '" + step.text + "'");
      return false;
    }
    case Kind::waitForText:
      waitUntil(step, waitLimit_, [this, text = step.text] { return textOnScreen(text); },
                "the text '" + step.text + "' on screen");
      return false;
    case Kind::waitGone:
      // Passes at once if the text is not on screen, even if it was never shown.
      waitUntil(step, waitLimit_, [this, text = step.text] { return !textOnScreen(text); },
                "the text '" + step.text + "' leaving the screen");
      return false;
    case Kind::waitForBroadcast: {
      // Stays empty when the step names no object, and then a broadcast with the right name
      // matches whatever its object.
      std::optional<Json> wanted;
      if (!step.text.empty()) wanted = parseScriptValue(step.text);
      waitUntil(step, waitLimit_, [this, name = step.target, wanted] {
        std::optional<BroadcastLog::Entry> seen;
        {
          std::lock_guard<std::mutex> lock(broadcasts_->mutex);
          for (auto& entry : broadcasts_->entries) {
            // The oldest unused match is taken. If a name was posted with 1 and then 2, waiting
            // for 2 takes the second and leaves the first for a later step.
            if (entry.taken || entry.name != name || (wanted && entry.object != *wanted)) continue;
            entry.taken = true;
            // Copied out under the lock, so the line below is written without holding up threads
            // that post.
            seen = entry;
            break;
          }
        }
        if (!seen) return false;
        output_.write(Json{{"event", "broadcast"}, {"name", seen->name}, {"object", seen->object}, {"t", seen->t}});
        return true;
      }, "the broadcast '" + step.target + (step.text.empty() ? "" : " " + step.text) + "'");
      return false;
    }
    case Kind::watchWindows: watchingWindows_ = true; break;
    // Holds for later waits until the next timeout step. A step made of several waits gets the
    // full limit for each.
    case Kind::timeout: waitLimit_ = step.number; break;
    case Kind::tap:
      return whenHittable(step, step.text, [this, &step](platform::View& view) {
        if (platform::UiDriver(controller_.application()).tap(view)) return true;
        fail(step, "the tap on '" + step.text + "' did not reach it");
        return false;
      });
    case Kind::type: {
      // Checked ahead of whenHittable only to give a message that speaks of a field.
      if (!findTarget(step.target)) {
        fail(step, "no field on screen is called '" + step.target + "'");
        return false;
      }
      return whenHittable(step, step.target, [this, &step](platform::View& field) {
        if (platform::UiDriver(controller_.application()).typeText(field, step.text)) return true;
        fail(step, "'" + step.target + "' does not take typing");
        return false;
      });
    }
    case Kind::screenshot: {
      std::string problem = writeFile(step.text, platform::Renderer::renderScreenPng(app));
      if (!problem.empty()) {
        fail(step, problem);
        return false;
      }
      output_.write(Json{{"event", "screenshot"}, {"path", step.text}});
      break;
    }
    case Kind::openUrl: {
      bool handled = controller_.openUrl(step.text);
      output_.write(Json{{"event", "openUrl"}, {"url", step.text}, {"handled", handled}});
      break;
    }
    case Kind::background: app.setApplicationState(platform::ApplicationState::background); break;
    case Kind::foreground: app.setApplicationState(platform::ApplicationState::active); break;
    case Kind::orientations:
      output_.write(Json{{"event", "orientations"},
                         {"mask", controller_.supportedInterfaceOrientations(controller_.gameWindow().get())}});
      break;
    case Kind::texts: output_.write(Json{{"event", "texts"}, {"texts", ui.visibleTexts()}}); break;
    case Kind::quit:
      // Ends the script before the app starts to terminate, so no further step runs and no
      // scriptDone line follows.
      stopped_ = true;
      app.terminate(step.status);
      return false;
    case Kind::storeKnobs:
      if (!platform::storekit::writeStoreKnobsText(app.environment(), step.text)) {
        fail(step, "the store's knobs cannot be written");
        return false;
      }
      break;
    case Kind::storePay: return storePay(step);
    case Kind::storeSheet: return storeSheet(step);
    case Kind::buy: return buy(step);
    case Kind::chooseChannel: return chooseChannel(step);
    case Kind::webConfirm: return webConfirm(step);
    case Kind::webPay: return webPay(step);
    case Kind::waitStoreEmpty: {
      auto& queue = app.environment().shared<platform::storekit::PaymentQueue>();
      // Passes at once if nothing was ever queued.
      waitUntil(step, waitLimit_, [&queue] { return queue.transactions().empty(); },
                "the store's payment queue emptying");
      return false;
    }
  }
  return true;
}

bool SampleGame::storePay(const GameStep& step) {
  auto& queue = controller_.application().environment().shared<platform::storekit::PaymentQueue>();
  // Added once, at the first store-pay, and before the payment, so the first change is seen too.
  // Later store-pay steps reuse it.
  if (!storeWatcher_) {
    storeWatcher_ = std::make_shared<StoreWatcher>(output_);
    queue.addTransactionObserver(storeWatcher_);
  }
  platform::storekit::Payment payment{step.productId, 1, std::nullopt};
  // The JSON goes through unparsed as the application's user name; without it the field stays
  // unset.
  if (!step.text.empty()) payment.applicationUsername = step.text;
  queue.addPayment(payment);
  return true;
}

bool SampleGame::storeSheet(const GameStep& step) {
  using platform::storekit::StoreSheet;
  // Whatever is not buy means cancel, which relies on the parser accepting only these two words.
  const std::string button = step.text == "buy" ? StoreSheet::kBuyButtonId : StoreSheet::kCancelButtonId;
  // The sheet comes a turn or two after the payment: wait for it before tapping.
  waitUntil(
      step, waitLimit_, [this, button] { return findTarget(button) != nullptr; }, "the store sheet",
      [this, &step, button] {
        // Three waits in a row: the button shows, takes touches, and the sheet's window goes. The
        // inner ones return false so that only the last, which has no then, queues the next step.
        // With a limit of 30 this step can take about 90 seconds.
        return whenHittable(step, button, [this, &step](platform::View& view) {
          platform::UiDriver ui(controller_.application());
          if (!ui.tap(view)) {
            fail(step, "the tap on the store sheet did not reach it");
            return false;
          }
          waitUntil(
              step, waitLimit_, [this] { return !findTarget(StoreSheet::kWindowId); }, "the store sheet closing");
          return false;
        });
      });
  return false;
}

bool SampleGame::buy(const GameStep& step) {
  platform::Environment& env = controller_.application().environment();
  // What the game knows of its product: the store catalogue's title and price; a product
  // the catalogue lacks is still asked for (the server then refuses it).
  std::string description = step.productId;
  double amount = 0;
  if (auto catalogue = platform::storekit::StoreCatalogue::load(env.shared<platform::Bundle>())) {
    if (const auto* product = catalogue->find(step.productId)) {
      description = product->title;
      // strtod turns a price such as 0.99 into the amount and gives 0 for text that does not start
      // with a number.
      amount = std::strtod(product->price.c_str(), nullptr);
    }
  }
  Json pay{{"ProductDesc", description},
           {"ZoneID", kBuyZoneId},
           {"RoleID", kBuyRoleId},
           {"RoleName", kBuyRoleName},
           {"RoleLevel", kBuyRoleLevel}};
  // The script's members are laid over the defaults: {"ZoneID": "7"} replaces the zone 1 and
  // leaves the role as it is. A value that is not an object adds nothing.
  if (!step.text.empty())
    if (std::optional<Json> extra = parseScriptValue(step.text); extra && extra->is_object())
      for (const auto& [key, value] : extra->items()) pay[key] = value;
  // Game order numbers must not repeat across runs of the same container (a relaunch buys
  // again): the wall clock's milliseconds and the step's count.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // For example game-1700000000000-1. The count keeps two buys within the same millisecond apart.
  const std::string orderId = "game-" + std::to_string(millis) + "-" + std::to_string(++buys_);
  // Written before the call, so the pay line comes ahead of results the call brings. The step does
  // not wait for them; later steps do.
  output_.write(Json{{"event", "pay"}, {"orderId", orderId}, {"productId", step.productId}, {"amount", amount}});
  controller_.agent().KQ_pay(platform::toJsonText(pay), orderId, step.productId, amount);
  return true;
}

// Takes the target's disappearance as proof that the tap worked, so it suits only buttons that
// leave the screen with their alert or page.
bool SampleGame::tapWhenShownThenGone(const GameStep& step, const std::string& target, const std::string& what) {
  waitUntil(
      step, waitLimit_, [this, target] { return findTarget(target) != nullptr; }, what,
      [this, &step, target, what] {
        return whenHittable(step, target, [this, &step, target, what](platform::View& view) {
          if (!platform::UiDriver(controller_.application()).tap(view)) {
            fail(step, "the tap on '" + target + "' did not reach it");
            return false;
          }
          waitUntil(
              step, waitLimit_, [this, target] { return !findTarget(target); }, what + " closing");
          return false;
        });
      });
  return false;
}

bool SampleGame::chooseChannel(const GameStep& step) {
  const std::string channel = step.text;
  // The pay button stands for the whole screen: once it is there, the channels are expected too,
  // and a channel that cannot be found fails the step instead of being waited for.
  waitUntil(
      step, waitLimit_, [this] { return findTarget(kPayButtonId) != nullptr; }, "the payment channel screen",
      [this, &step, channel] {
        return whenHittable(step, channel, [this, &step, channel](platform::View& cell) {
          if (!platform::UiDriver(controller_.application()).tap(cell)) {
            fail(step, "the tap on the channel '" + channel + "' did not reach it");
            return false;
          }
          // Picking a channel does not pay by itself; the pay button is tapped next. Its false
          // tells the waits around it that the next step is queued elsewhere.
          return tapWhenShownThenGone(step, kPayButtonId, "the payment channel screen");
        });
      });
  return false;
}

bool SampleGame::webConfirm(const GameStep& step) {
  // As with the store sheet, a word other than paid chooses the second button.
  const char* button = step.text == "paid" ? kWebPayPaidButtonId : kWebPayNotPaidButtonId;
  return tapWhenShownThenGone(step, button, "the web payment's confirmation");
}

bool SampleGame::webPay(const GameStep& step) {
  platform::Application& app = controller_.application();
  if (app.openedUrls().empty()) {
    fail(step, "no page was opened to pay on");
    return false;
  }
  // The page opened last is the one paid on, so web-pay belongs after the step that opened it and
  // before another URL is opened.
  const std::string url = app.openedUrls().back();
  platform::UrlRequest request;
  request.url = url;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The request's own timeout bounds this step, as no waitUntil runs here.
  request.timeoutSeconds = waitLimit_;
  waiting_ = true;
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop& loop = app.environment().mainLoop();
  app.environment().shared<platform::UrlSession>().dataTask(
      std::move(request), [this, alive, &loop, url](std::optional<std::vector<std::uint8_t>>,
                                                     std::optional<platform::UrlResponse> response,
                                                     std::optional<platform::Error>) {
        // Status 0 stands for no response. The script goes on with that or an HTTP error, and the
        // webPay line is where the outcome shows.
        const long status = response ? response->statusCode : 0;
        loop.async([this, alive, url, status] {
          // Checked on the main queue, since the game may have gone or the script ended while the
          // request was under way.
          if (alive.expired() || stopped_) return;
          output_.write(Json{{"event", "webPay"}, {"url", url}, {"status", status}});
          scheduleNext();
        });
      });
  return false;
}

}  // namespace host
