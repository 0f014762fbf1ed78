#pragma once
// The publisher emulator: answers the SDK's server operations on loopback the way the
// publisher's server does (decoding and checking each request, answering with encoded
// bodies), from a scenario that sets the start-up answer, with SQLite storage, an admin
// interface for tests and developers, and fault injection. See server/README.md.
//
// Threads: requests are served on the HTTP server's own threads; the operations, the
// admin handlers and the control calls below are serialised by one lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"
#include "server/emulator/emulator_storage.h"
#include "server/emulator/protocol_texts.h"

namespace server {

class BrokerLink;
class EmulatorState;
class OperationRegistry;
struct WebRequestRecord;

struct EmulatorOptions {
  // Interface to listen on; loopback unless a developer asks otherwise.
  std::string host = "127.0.0.1";
  // 0: a free port of the system's choosing (see PublisherEmulator::port()).
  int port = 0;
  // The SQLite file (created when missing; its folder must exist).
  std::filesystem::path databasePath;
  // The scenario; nullopt: Scenario::defaultSource().
  std::optional<platform::Json> scenario;
  // The app key the SDK signs its start-up request with; empty: the string table's
  // defaultAppKey (what an SDK uses when the game sets no key).
  std::string appKey;
  // The emulator's own log (one line per call), for developers; empty: no log.
  std::function<void(std::string_view line)> log;
  // Called with each request's path as it comes in, before it is answered, on the
  // serving thread (benchmarks time arrivals with it); empty: not called.
  std::function<void(std::string_view path)> onRequest;
  // Registers operations besides the built-in ones (tests, tools).
  std::function<void(OperationRegistry&)> extraOperations;
  // The message broker whose player logins the channel settings hand out (and through
  // which /admin/channel/publish publishes); null: none.
  std::shared_ptr<BrokerLink> broker;
  // The folder of the static documents served under /static/ (see static_documents.h);
  // empty: the tree's server/static.
  std::filesystem::path staticDir;
  // The app bundle whose store files (StoreCatalogue.json, StoreSettings.json) price the
  // orders and give the receipt signing key; empty: the build's GameShell.app.
  std::filesystem::path storeDir;
  // The key receipts are checked with, in place of the store settings' one.
  std::string receiptSigningKey;
};

class PublisherEmulator {
 public:
  // Opens the storage, checks the scenario, binds and starts serving. Null, with the
  // reason in `error`, when any of that fails.
  static std::unique_ptr<PublisherEmulator> start(EmulatorOptions options, ProtocolTexts texts,
                                                  std::string* error = nullptr);
  // Stops serving and waits for the server's threads.
  ~PublisherEmulator();
  PublisherEmulator(const PublisherEmulator&) = delete;
  PublisherEmulator& operator=(const PublisherEmulator&) = delete;

  // Stops serving (also from a signal-handling thread); later calls do nothing.
  void stop();
  // Blocks until the server stops.
  void wait();

  int port() const;
  // "http://<host>:<port>": the host the SDK's string table should name.
  const std::string& baseUrl() const;
  // The URL of an operation as the start-up answer gives it ("" for an unknown name).
  std::string urlFor(const std::string& operation) const;
  const ProtocolTexts& texts() const;

  // ---- control: what the admin interface does ----

  // Replaces the scenario (the operations read it from their next request on).
  bool setScenario(const platform::Json& source, std::string* error = nullptr);
  platform::Json scenario() const;
  // Forgets every exchange, fault and operation state; the scenario stays.
  bool reset(std::string* error = nullptr);
  // Queues a fault (see Fault::fromJson) for the next `count` answers (count < 1: until
  // cleared) of a path ("/api/quick_login") or an operation ("quickLoginUrl", "init").
  bool addFault(const std::string& pathOrOperation, const platform::Json& fault, int count = 1,
                std::string* error = nullptr);
  void clearFaults();
  platform::Json pendingFaults() const;
  // What was received (decoded) and answered, oldest first; see EmulatorStorage.
  std::vector<Exchange> exchanges(const std::string& pathOrOperation = {}, std::int64_t afterSequence = 0) const;
  // ---- the web pages (web_pages.h) ----

  // "http://<host>:<port>" of the foreign site: a second loopback server that serves the
  // same /web/ pages and stands for a site that is not the publisher's.
  std::string foreignBaseUrl() const;
  // Every /web/ request either site received, oldest first, secrets masked.
  std::vector<WebRequestRecord> webRequests() const;
  void clearWebRequests();

  // Runs `fn` with the state under the emulator's lock.
  void withState(const std::function<void(EmulatorState& state)>& fn);

  struct Impl;
  explicit PublisherEmulator(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
