// Money survives a killed app: the app bundle buys through the App Store channel and is
// killed (SIGKILL, no destructor, no flush) at a named crash point between "the store
// charged" and "the transaction is finished", then relaunched with the same container,
// and the emulator's ledger and the container's store files must show every charged
// transaction credited exactly once, nothing left unfinished and the game told of the
// success exactly once: by the run that completed the purchase, or, killed after the
// store finished the transaction, by the killed run alone. Each case has its own emulator, app bundle copy and container, so the cases
// run side by side.
//
// GS_KILL_RANDOM_ROUNDS=N adds N rounds that kill at a random moment of one of up to
// three purchases in a row (GS_KILL_RANDOM_SEED picks the sequence); off by default.

#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/security/keychain_store.h"
#include "platform/storekit/transaction_file.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

using platform::Json;

const std::string kProduct = "com.gameshell.demo.gems_60";

// What the game does; every run logs the guest in first (the same account comes back).
std::string loginSteps(double timeout) {
  return "timeout " + std::to_string(timeout) + "\ninitialize\nwait-for initialized\nlogin\nwait-for login\n";
}

// The game pays as a game does: a fresh game order number, the catalogue's price.
std::string payStep() { return "buy " + kProduct + "\n"; }

std::string successText() { return builtUiText("paySucceededText"); }

// One purchase that, unkilled, ends with the success toast.
std::string purchaseScript() {
  return loginSteps(40) + payStep() + "store-sheet buy\nwait-for-text " + successText() + "\nwait-store-empty\nquit 0\n";
}

// A relaunch that must complete the interrupted purchase and tell the game.
std::string completingScript() {
  return loginSteps(30) + "wait-for-text " + successText() + "\nwait-store-empty\nquit 0\n";
}

// A relaunch whose verification cannot get through: it ends once the app has given up and
// told the player (the alert of the failed payment).
std::string givingUpScript() {
  return loginSteps(100) + "wait-for-text " + builtUiText("tipAlertTitle") + "\nwait 1\nquit 0\n";
}

// A relaunch that only gives the pending check its time and ends.
std::string idleScript(double seconds) {
  return loginSteps(30) + "wait " + std::to_string(seconds) + "\nquit 0\n";
}

// What MainAgent logs (standard error, one write a line: it outlives a kill) each time the
// game is told a payment's result (didFinishPayment).
std::size_t gameTold(const AppResult& run) {
  const std::string line = "支付回调\n";
  std::size_t count = 0;
  for (std::size_t at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + line.size())) ++count;
  return count;
}

std::string tail(const std::string& text) { return text.size() <= 1200 ? text : text.substr(text.size() - 1200); }

struct Point {
  std::string name;
  // The GS_CRASH_POINT value.
  std::string arm;
  // A fault on the verification path for the killed run only (e.g. the answer held or
  // dropped), null for none; `count` as the admin interface takes it.
  Json fault;
  int count = 1;
  // The killed run told the game of the success before it died: a relaunch must not
  // tell it again.
  bool toldBeforeKill = false;
};

enum class Relaunch {
  networkBack,  // relaunched once, everything answers
  dropsFirst,   // a first relaunch whose receipt and order-status requests are dropped, then one with both back
};

const char* relaunchName(Relaunch r) { return r == Relaunch::networkBack ? "network back" : "drops first"; }

// The points the app bundle reaches on the store channel. A kill inside the purchase reset
// ("reset.finished") needs an account switch, which the game cannot ask for yet.
const std::vector<Point>& matrixPoints() {
  static const std::vector<Point> points = {
      {"store saved the purchase", "store.purchased.saved", nullptr},
      {"store wrote the receipt", "store.receipt.written", nullptr},
      {"pending store saved status 3", "pending.paid.saved", nullptr},
      {"before the verification is sent", "verify.before_send", nullptr},
      // The emulator credits, then holds the answer; the app dies while it waits.
      {"verification in flight", "verify.sent@1+1500", Json{{"kind", "delay"}, {"delayMs", 8000}}},
      // Every attempt of the transport is credited (once) and its answer dropped.
      {"credited, answer dropped", "verify.failed", Json{{"kind", "run_then_drop"}}, 0},
      {"status paid, not finished", "status.paid", nullptr},
      {"finished, record not removed", "store.finished", nullptr, 1, true},
  };
  return points;
}

// One worker's world: an emulator of its own and an app bundle copy naming it, made before
// any app runs (an executable copied while another thread starts a child would be held
// open by that child, and could not be started: "text file busy"); each case then gets
// the emulator reset and a fresh container.
class KillCase {
 public:
  // Empty when everything held; otherwise what went wrong.
  std::string setUp() {
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    if (!strings) return "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    if (!texts) return "the string table has no protocol texts";
    Json scenario = server::Scenario::defaultSource();
    scenario["switches"]["autoGuestLogin"] = true;
    scenario["orders"]["channels"] = Json::array({Json{{"name", "App Store"}, {"type", "appstore"}}});
    server::EmulatorOptions options;
    options.databasePath = dir_.path / "emulator.sqlite";
    options.scenario = scenario;
    std::string error;
    emulator_ = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    if (!emulator_) return "the emulator did not start: " + error;
    appDir_ = copyAppBundle(dir_.path / "GameShell.app");
    if (!testing_support::writeBundleForHost(appDir_, emulator_->baseUrl())) return "no bundle for the emulator";
    return {};
  }

  // A new case: the emulator forgets everything (ledger, accounts, faults), and the app
  // gets an empty container.
  std::string newRound() {
    std::string error;
    if (!emulator_->reset(&error)) return "the emulator does not reset: " + error;
    std::error_code ignored;
    if (!container_.empty()) std::filesystem::remove_all(container_, ignored);
    container_ = dir_.path / ("container-" + std::to_string(++rounds_));
    std::filesystem::create_directories(container_);
    return {};
  }

  server::PublisherEmulator& emulator() { return *emulator_; }
  const std::filesystem::path& container() const { return container_; }

  AppRunOptions options(const std::string& script, const std::string& crashPoint = {}) const {
    AppRunOptions o;
    o.script = script;
    o.appDir = appDir_;
    o.containerDir = container_;
    o.timeoutSeconds = 60;
    if (!crashPoint.empty()) o.env["GS_CRASH_POINT"] = crashPoint;
    return o;
  }

  std::size_t requestsOn(const std::string& operation, std::int64_t after = 0) const {
    return emulator_->exchanges(operation, after).size();
  }
  std::int64_t lastSequence() const {
    std::vector<server::Exchange> all = emulator_->exchanges();
    return all.empty() ? 0 : all.back().sequence;
  }

  // The ledger's orders and credits (GET /admin/orders).
  std::optional<Json> ledger() const {
    httplib::Client http("127.0.0.1", emulator_->port());
    auto result = http.Get("/admin/orders");
    if (!result || result->status != 200) return std::nullopt;
    return platform::parseJson(result->body);
  }

  struct StoreState {
    std::vector<std::string> paid;   // transaction ids the store charged
    std::size_t unfinished = 0;      // transactions still in the queue
    std::vector<int> recordStatuses; // the pending store's records
    std::string error;
  };
  StoreState storeState() const {
    StoreState s;
    platform::Error error;
    auto file = platform::storekit::TransactionFile::open(container_ / "Library" / "StoreKit" / "transactions.sqlite", &error);
    if (!file) {
      s.error = "the store file does not open: " + error.description;
      return s;
    }
    auto paid = file->paid(&error);
    auto unfinished = file->unfinished(&error);
    if (!paid || !unfinished) {
      s.error = "the store file does not read: " + error.description;
      return s;
    }
    for (const auto& p : *paid) s.paid.push_back(p.transactionId);
    s.unfinished = unfinished->size();
    const std::filesystem::path keychainFile = container_ / "Library" / "Keychain" / "keychain.sqlite";
    if (!std::filesystem::exists(keychainFile)) return s;
    auto keychain = platform::newSqliteKeychainStore(keychainFile);
    platform::KeychainResult item = keychain->readItem(bundleId() + "service", bundleId() + "account");
    if (item.failed()) {
      s.error = "the keychain does not read: " + item.error.description;
    } else if (item.ok()) {
      std::optional<Json> list = platform::parseJson(item.value);
      if (!list || !list->is_array()) {
        s.error = "the pending store's item is no list: " + item.value;
      } else {
        for (const Json& record : *list)
          s.recordStatuses.push_back(record.is_object() && record["status"].is_number() ? record["status"].get<int>() : -1);
      }
    }
    return s;
  }

 private:
  std::string bundleId() const {
    std::optional<Json> info = platform::parseJson(readText(appDir_ / "Info.json"));
    return info && (*info)["CFBundleIdentifier"].is_string() ? (*info)["CFBundleIdentifier"].get<std::string>() : "";
  }
  static std::string readText(const std::filesystem::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  int rounds_ = 0;
  testing_support::ScopedTempDir dir_{"gs-kill-"};
  std::unique_ptr<server::PublisherEmulator> emulator_;
  std::filesystem::path appDir_;
  std::filesystem::path container_;
};

// The ledger's and the store's end state against the rules of money: every charged
// transaction credited exactly once, no order credited twice, nothing left in the queue,
// no record waiting for verification. Empty when they hold.
std::string moneyProblems(const KillCase& c, std::optional<std::size_t> expectedCharges) {
  KillCase::StoreState store = c.storeState();
  if (!store.error.empty()) return store.error;
  std::optional<Json> ledger = c.ledger();
  if (!ledger || !(*ledger)["credits"].is_array()) return "the ledger does not read";
  std::string problems;
  auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
  if (expectedCharges && store.paid.size() != *expectedCharges)
    problem(std::to_string(store.paid.size()) + " charges, expected " + std::to_string(*expectedCharges));
  const Json& credits = (*ledger)["credits"];
  for (const std::string& id : store.paid) {
    const auto n = std::count_if(credits.begin(), credits.end(), [&](const Json& credit) {
      return credit["storeTransactionId"].is_string() && credit["storeTransactionId"] == id;
    });
    if (n != 1) problem("transaction " + id + " credited " + std::to_string(n) + " times");
  }
  std::vector<std::string> creditedOrders;
  for (const Json& credit : credits) {
    const std::string order = credit["orderId"].is_string() ? credit["orderId"].get<std::string>() : "";
    if (std::find(creditedOrders.begin(), creditedOrders.end(), order) != creditedOrders.end())
      problem("order " + order + " credited twice");
    creditedOrders.push_back(order);
    const bool charged = credit["storeTransactionId"].is_string() &&
                         std::find(store.paid.begin(), store.paid.end(), credit["storeTransactionId"].get<std::string>()) !=
                             store.paid.end();
    if (!charged) problem("order " + order + " credited without a charge: " + credit.dump());
  }
  if (store.unfinished != 0) problem(std::to_string(store.unfinished) + " transactions left in the store's queue");
  for (int status : store.recordStatuses)
    if (status == 3 || status == 4) problem("a pending record with status " + std::to_string(status) + " is left");
  return problems;
}

// Runs one case: the purchase killed at the point, then the relaunches. Empty when the
// money came through; otherwise what went wrong.
std::string runCase(KillCase& c, const Point& point, Relaunch relaunch, std::string* trace) {
  if (std::string e = c.newRound(); !e.empty()) return e;
  if (!point.fault.is_null()) {
    std::string error;
    if (!c.emulator().addFault("receiptUrl", point.fault, point.count, &error)) return "fault refused: " + error;
  }
  AppResult killed = runApp(c.options(purchaseScript(), point.arm));
  if (killed.status != 128 + SIGKILL)
    return "the purchase run was not killed at the point (status " + std::to_string(killed.status) + "): " + tail(killed.err);
  if (c.storeState().paid.size() != 1) return "the killed run charged " + std::to_string(c.storeState().paid.size()) + " times";
  if (gameTold(killed) != (point.toldBeforeKill ? 1u : 0u))
    return "the killed run told the game " + std::to_string(gameTold(killed)) + " results: " + tail(killed.err);
  c.emulator().clearFaults();
  *trace = "credits after the kill " + std::to_string((*c.ledger())["credits"].size()) + ", queue " +
           std::to_string(c.storeState().unfinished) + ", records " + std::to_string(c.storeState().recordStatuses.size());

  if (relaunch == Relaunch::dropsFirst) {
    const Json drop{{"kind", "drop_connection"}};
    c.emulator().addFault("receiptUrl", drop, 0);
    c.emulator().addFault("orderStatusUrl", drop, 0);
    const std::int64_t before = c.lastSequence();
    const std::size_t creditsBefore = (*c.ledger())["credits"].size();
    // A purchase already told is not told again, not even as failed: that relaunch only
    // gives the verification its time.
    AppRunOptions giveUp = c.options(point.toldBeforeKill ? idleScript(10) : givingUpScript());
    giveUp.timeoutSeconds = 120;
    AppResult dropped = runApp(giveUp);
    if (dropped.status != 0)
      return "the relaunch without answers did not give up and tell the player (status " +
             std::to_string(dropped.status) + "): " + tail(dropped.err);
    if (point.toldBeforeKill && gameTold(dropped) != 0)
      return "the relaunch without answers told the game again: " + tail(dropped.err);
    // Four attempts, each with the transport's own six retries: bounded, no hot loop.
    const std::size_t attempts = c.requestsOn("receiptUrl", before);
    if (attempts == 0 || attempts > 28)
      return "the relaunch without answers sent " + std::to_string(attempts) + " verifications";
    KillCase::StoreState kept = c.storeState();
    const bool recordKept = kept.unfinished > 0 || std::any_of(kept.recordStatuses.begin(), kept.recordStatuses.end(),
                                                               [](int s) { return s == 3 || s == 4; });
    if (!recordKept) return "the relaunch without answers lost the purchase: nothing left to verify";
    if ((*c.ledger())["credits"].size() != creditsBefore) return "a dropped verification credited";
    *trace += ", gave up after " + std::to_string(attempts) + " dropped verifications";
    c.emulator().clearFaults();
  }

  const std::int64_t beforeLast = c.lastSequence();
  // The relaunch that settles a purchase told before the kill says nothing; any other
  // tells the success once.
  AppResult completed =
      runApp(c.options(point.toldBeforeKill ? idleScript(10) : completingScript()));
  *trace += ", last run verified " + std::to_string(c.requestsOn("receiptUrl", beforeLast)) + " and queried " +
            std::to_string(c.requestsOn("orderStatusUrl", beforeLast));
  std::string problems = moneyProblems(c, 1);
  auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
  if (completed.status != 0)
    problem("the relaunch did not tell the game of the success (status " + std::to_string(completed.status) +
            "): " + tail(completed.err));
  const std::size_t told = gameTold(completed);
  if (told != (point.toldBeforeKill ? 0u : 1u))
    problem("the completing relaunch told the game " + std::to_string(told) + " results: " + tail(completed.err));
  return problems;
}

using Task = std::function<std::string(KillCase&)>;

// Runs the tasks `jobs` at a time, each worker in a world of its own; the results in the
// order of the tasks.
std::vector<std::string> runParallel(const std::vector<Task>& tasks, int jobs) {
  std::vector<std::string> results(tasks.size());
  std::vector<std::unique_ptr<KillCase>> worlds;
  for (int w = 0; w < std::max(1, std::min<int>(jobs, static_cast<int>(tasks.size()))); ++w) {
    worlds.push_back(std::make_unique<KillCase>());
    if (std::string e = worlds.back()->setUp(); !e.empty()) {
      std::fill(results.begin(), results.end(), e);
      return results;
    }
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (auto& world : worlds)
    workers.emplace_back([&, w = world.get()] {
      for (std::size_t i = next++; i < tasks.size(); i = next++) results[i] = tasks[i](*w);
    });
  for (auto& worker : workers) worker.join();
  return results;
}

int envNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

TEST(KillMatrix, EveryPointAndRelaunchCreditsTheChargeExactlyOnce) {
  struct Case {
    const Point* point;
    Relaunch relaunch;
  };
  std::vector<Case> cases;
  for (const Point& point : matrixPoints())
    for (Relaunch r : {Relaunch::networkBack, Relaunch::dropsFirst}) cases.push_back({&point, r});
  std::vector<Task> tasks;
  std::vector<std::string> traces(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    tasks.push_back([c = cases[i], i, &traces](KillCase& world) {
      return runCase(world, *c.point, c.relaunch, &traces[i]);
    });
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> results = runParallel(tasks, envNumber("GS_KILL_MATRIX_JOBS", 8));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::printf("%-30s %-12s %s\n", cases[i].point->arm.c_str(), relaunchName(cases[i].relaunch), traces[i].c_str());
    EXPECT_EQ(results[i], "") << cases[i].point->name << " (" << cases[i].point->arm << "), "
                              << relaunchName(cases[i].relaunch);
  }
  std::printf("kill matrix: %zu points x 2 relaunches = %zu cases in %.1f s\n", matrixPoints().size(), cases.size(),
              seconds);
}

// One random round: up to three purchases in a row, one of them killed at a random moment
// after its start (the app kills itself that long after the start of the chosen purchase),
// then a relaunch that gives the pending check its time. Empty when the money came
// through. `outcome`: 0 not killed before the script's end, 1 killed with nothing
// charged and unsettled, 2 killed after a charge before its credit, 3 killed after the
// credit before the purchase was settled in the app.
std::string runRandomRound(KillCase& c, unsigned seed, int* outcome) {
  std::mt19937 random(seed);
  const int purchases = std::uniform_int_distribution<int>(1, 3)(random);
  const int victim = std::uniform_int_distribution<int>(1, purchases)(random);
  const int killAfterMs = std::uniform_int_distribution<int>(0, 120)(random);
  if (std::string e = c.newRound(); !e.empty()) return e;
  std::string script = loginSteps(40);
  for (int p = 0; p < purchases; ++p)
    script += payStep() + "store-sheet buy\nwait-for-text " +
              successText() + "\nwait-gone " + successText() + "\n";
  script += "quit 0\n";
  AppResult killed =
      runApp(c.options(script, "pay.start@" + std::to_string(victim) + "+" + std::to_string(killAfterMs)));
  const bool killedInTime = killed.status == 128 + SIGKILL;
  *outcome = 0;
  if (killedInTime) {
    KillCase::StoreState atKill = c.storeState();
    std::optional<Json> ledger = c.ledger();
    const std::size_t credits = ledger ? (*ledger)["credits"].size() : 0;
    const bool unsettled = atKill.unfinished > 0 || std::any_of(atKill.recordStatuses.begin(), atKill.recordStatuses.end(),
                                                                [](int s) { return s == 3 || s == 4; });
    *outcome = atKill.paid.size() > credits ? 2 : unsettled && !atKill.paid.empty() ? 3 : 1;
  }
  if (!killedInTime && killed.status != 0) return "the purchases failed (status " + std::to_string(killed.status) + "): " + tail(killed.err);
  // A purchase the sheet still asked about comes back at the relaunch: the player buys it.
  std::string relaunch = "store-knobs {\"player\": \"buy\"}\n" + idleScript(8);
  relaunch.insert(relaunch.rfind("quit"), "wait-store-empty\n");
  AppResult again = runApp(c.options(relaunch));
  if (again.status != 0) return "the relaunch failed (status " + std::to_string(again.status) + "): " + tail(again.err);
  std::string problems = moneyProblems(c, std::nullopt);
  if (!problems.empty())
    return "seed " + std::to_string(seed) + ", " + std::to_string(purchases) + " purchases, purchase " +
           std::to_string(victim) + " killed after " + std::to_string(killAfterMs) + " ms (status " +
           std::to_string(killed.status) + "): " + problems;
  return {};
}

TEST(KillMatrix, RandomKillsLoseNoPurchase) {
  const int rounds = envNumber("GS_KILL_RANDOM_ROUNDS", 0);
  if (rounds <= 0) GTEST_SKIP() << "GS_KILL_RANDOM_ROUNDS=N turns the random rounds on";
  const unsigned seed = static_cast<unsigned>(envNumber("GS_KILL_RANDOM_SEED", 1));
  std::vector<Task> tasks;
  std::vector<int> outcomes(static_cast<std::size_t>(rounds), 0);
  for (int i = 0; i < rounds; ++i)
    tasks.push_back([seed, i, &outcomes](KillCase& world) {
      int k = 0;
      std::string result = runRandomRound(world, seed * 1000003u + static_cast<unsigned>(i), &k);
      outcomes[static_cast<std::size_t>(i)] = k;
      return result;
    });
  std::vector<std::string> results = runParallel(tasks, envNumber("GS_KILL_MATRIX_JOBS", 8));
  int failed = 0;
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!results[i].empty()) {
      ++failed;
      ADD_FAILURE() << "round " << i << ": " << results[i];
    }
  auto count = [&](int k) { return static_cast<long>(std::count(outcomes.begin(), outcomes.end(), k)); };
  std::printf("random kills: %d rounds, %d failed; killed before any charge or after settling %ld, between charge and "
              "credit %ld, between credit and settling %ld, not killed %ld\n",
              rounds, failed, count(1), count(2), count(3), count(0));
}

}  // namespace
}  // namespace e2e
