/*
 * Runs an HTTP server that plays the publisher's side of the SDK protocol. start() builds one Impl
 * from the options, installs the routes, binds the port and launches the listener thread. POST
 * requests that no earlier route takes reach Impl::serve, which under the lock has answer() check
 * and answer the request and then records the exchange; delays and the writing of the response
 * come after the lock is released. The control calls share the state, the queued faults and the
 * kept answers with the requests, so they take the same mutex.
 */
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/web_pages.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "sdk/base/digest.h"
#include "sdk/net/body_codec.h"
#include "server/emulator/admin_api.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/fault_injector.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/page_routes.h"
#include "server/emulator/scenario.h"
#include "server/emulator/static_documents.h"
#include "server/operations/builtin_operations.h"

namespace server {
namespace {

constexpr const char* kEncodedType = "application/octet-stream";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What goes back on the wire for one request.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = kEncodedType;
  // When set, serve() ignores the status, body and location and breaks the connection instead.
  bool dropConnection = false;
  int delayMs = 0;
  std::string location;  // a Location header, when not empty
  platform::Json answer;  // the answer object, when there is one (for the record)
};

// A failed encoding turns into a plain-text 500, so callers have a reply to send in either case.
Reply encodedReply(const std::string& text) {
  Reply reply;
  std::optional<std::vector<std::uint8_t>> encoded = sdk::BodyCodec::encode(bytesOf(text));
  if (!encoded) {
    reply.status = 500;
    reply.body = "the emulator could not encode its answer";
    reply.contentType = kTextType;
    return reply;
  }
  reply.body.assign(encoded->begin(), encoded->end());
  return reply;
}

// The text is encoded before the object is moved into the reply; the other way round would encode
// a moved-from value.
Reply answerReply(platform::Json answer) {
  Reply reply = encodedReply(platform::toJsonText(answer));
  reply.answer = std::move(answer);
  return reply;
}

// When the target does not follow the signature format, the signature is empty and the path is the
// whole target, query included.
struct SplitTarget {
  std::string path;
  std::string signature;
};

// The request target is the operation's URL with the signature format appended.
SplitTarget splitTarget(const std::string& target, const std::string& prefix, const std::string& suffix) {
  // An empty prefix would be "found" at the end of any target, so it is ruled out first.
  if (prefix.empty()) return {target, {}};
  // The last occurrence counts, because the signature is appended after the operation's own URL.
  // With prefix "?s=" and suffix "&v=1", "/a?s=XY&v=1" leaves the rest "XY&v=1", which loses its
  // last 4 characters and gives path "/a" and signature "XY".
  std::size_t at = target.rfind(prefix);
  if (at == std::string::npos) return {target, {}};
  std::string rest = target.substr(at + prefix.size());
  if (!suffix.empty()) {
    if (rest.size() < suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
      return {target, {}};
    rest.resize(rest.size() - suffix.size());
  }
  return {target.substr(0, at), rest};
}

// For log lines only; the exchange itself is recorded uncut. A text of 700 bytes comes out as 603.
std::string shortened(const std::string& text, std::size_t limit = 600) {
  return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

}  // namespace

// The answers of recent requests by their exact bytes (path, signature, body), for a
// scenario that answers a repeated request as it answered the first. Bounded: the oldest
// answer goes when kCapacity are kept.
class RepeatedRequests {
 public:
  static constexpr std::size_t kCapacity = 256;

  // A request target cannot contain a line break, so the separator keeps two different pairs from
  // giving the same key.
  static std::string keyOf(const std::string& target, const std::string& body) { return target + '\n' + body; }
  // The pointer leads into the map and holds only until the entry is evicted or cleared, so use it
  // under the lock it was fetched under.
  const platform::Json* find(const std::string& key) const {
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : &it->second.answer;
  }
  // 0 means the key is not kept; answer() and serve() read 0 as "no repeat".
  std::int64_t sequenceOf(const std::string& key) const {
    auto it = answers_.find(key);
    return it == answers_.end() ? 0 : it->second.sequence;
  }
  // The first answer under a key stays; a second call for it changes nothing, which keeps each key
  // in order_ just once. Eviction goes by time of insertion, as find() does not renew an entry:
  // with 256 kept, the next new key pushes out the one added first.
  void remember(const std::string& key, std::int64_t sequence, platform::Json answer) {
    if (answers_.count(key)) return;
    if (order_.size() >= kCapacity) {
      answers_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    answers_.emplace(key, Kept{sequence, std::move(answer)});
  }
  void clear() {
    answers_.clear();
    order_.clear();
  }

 private:
  struct Kept {
    std::int64_t sequence = 0;
    platform::Json answer;
  };
  // answers_ and order_ hold the same keys; change them together, or eviction will miss entries.
  std::map<std::string, Kept> answers_;
  std::deque<std::string> order_;
};

// The mutex guards state, faults, repeated and the two repeat fields below. The options, port and
// baseUrl are settled in start() before the listener thread is launched and are read without the
// lock afterwards.
struct PublisherEmulator::Impl {
  EmulatorOptions options;
  OperationRegistry registry;
  std::unique_ptr<EmulatorState> state;
  FaultInjector faults;
  RepeatedRequests repeated;
  mutable std::mutex mutex;
  httplib::Server http;
  std::unique_ptr<WebPages> web;
  std::thread listener;
  std::atomic<bool> stopped{false};
  int port = 0;
  std::string baseUrl;

  Reply faultReply(const Fault& fault, const std::string& path, const std::string& requestTarget) {
    const sdk::NetStrings& t = state->table();
    switch (fault.kind) {
      case Fault::Kind::httpStatus: {
        Reply reply;
        reply.status = fault.httpStatus;
        reply.body = fault.body.value_or("Injected fault");
        reply.contentType = kTextType;
        // With a url the answer is an HTTP redirect there (relative or absolute, as given),
        // keeping the request's query (its signature) when the url has none, as a front
        // end that moves a path does.
        reply.location = fault.url;
        // For the request "/old?s=XY", the url "/new" becomes "/new?s=XY", while "/new?a=1" is
        // left as it is.
        if (!fault.url.empty() && fault.url.find('?') == std::string::npos)
          if (std::size_t query = requestTarget.find('?'); query != std::string::npos)
            reply.location += requestTarget.substr(query);
        return reply;
      }
      case Fault::Kind::emptyBody:
        // The defaults are the answer here: status 200 with no body.
        return Reply{};
      case Fault::Kind::nonJson:
        return encodedReply(fault.body.value_or("This answer is not JSON."));
      case Fault::Kind::jsonArray:
        return encodedReply(fault.body.value_or("[1, 2, 3]"));
      case Fault::Kind::corruptGzip: {
        Reply reply = encodedReply(platform::toJsonText(state->success(platform::Json{{"filler", std::string(64, 'x')}})));
        // Cut the stream in the middle: it cannot end cleanly.
        reply.body.resize(sdk::BodyCodec::kHeaderSize + (reply.body.size() - sdk::BodyCodec::kHeaderSize) / 2);
        return reply;
      }
      case Fault::Kind::errorStatus:
        return answerReply(state->refusal(fault.message.empty() ? "Injected refusal" : fault.message));
      case Fault::Kind::reloginStatus:
        return answerReply(platform::Json{{t.statusKey(), t.reloginStatus()}});
      case Fault::Kind::redirectStatus:
        // Without a url of its own the fault sends the client back to the same path on this
        // server, with the signature stripped.
        return answerReply(
            platform::Json{{t.statusKey(), t.redirectStatus()}, {t.urlKey(), fault.url.empty() ? baseUrl + path : fault.url}});
      case Fault::Kind::dropConnection: {
        Reply reply;
        reply.dropConnection = true;
        return reply;
      }
      // answer() deals with these itself: it adds the tip to the operation's answer, marks the
      // reply as dropped after the operation has run, and sets the delay.
      case Fault::Kind::tip:
      case Fault::Kind::delay:
      case Fault::Kind::runThenDrop:
        break;
    }
    return Reply{};
  }

  // Decodes, checks and answers one request; runs under the lock.
  Reply answer(const httplib::Request& req, Exchange& exchange) {
    const ProtocolTexts& texts = state->texts();
    SplitTarget target = splitTarget(req.target, texts.signaturePrefix(), texts.signatureSuffix());
    exchange.time = EmulatorState::now();
    exchange.path = target.path;
    exchange.signature = target.signature;
    exchange.operation = state->operationForPath(target.path);

    // Problems with the body are noted in the exchange instead of being returned at once, so that
    // faults still apply and the record shows the reason. operationAnswer() turns the note into a
    // refusal later.
    std::optional<std::vector<std::uint8_t>> json = sdk::BodyCodec::decode(bytesOf(req.body));
    std::string reason;
    std::optional<platform::Json> parsed =
        json ? platform::parseJson(std::span<const std::uint8_t>(*json), &reason) : std::nullopt;
    // Tested first, so that an empty body is reported as such and not as a decoding failure.
    if (req.body.empty()) {
      exchange.requestError = "the request has no body";
    } else if (!parsed) {
      exchange.requestError = "the request body is not an encoded JSON object (" + (json ? reason : "cannot inflate") + ")";
    } else if (!parsed->is_object()) {
      exchange.requestError = "the request body is JSON but not an object";
    } else {
      // The request stays null unless the body held a JSON object; the log line in serve() relies
      // on this to choose between the request and the error.
      exchange.request = std::move(*parsed);
    }
    // The signature covers the body bytes as received, still encoded, so checking it against
    // re-serialised JSON would not work. A match with one accepted key is enough.
    for (const std::string& key : state->acceptedSignKeys(exchange.operation))
      if (!target.signature.empty() && sdk::signature(bytesOf(req.body), key) == target.signature)
        exchange.signatureValid = true;

    // Taken before the validity of the request is looked at, so a malformed or unsigned request
    // also uses up a queued fault.
    std::optional<Fault> fault = faults.take(target.path);
    if (fault) exchange.fault = fault->toJson();
    Reply reply;
    const std::string repeatKey = RepeatedRequests::keyOf(req.target, req.body);
    // Only correctly signed requests take part in replays, so a refusal for a bad signature is
    // neither kept nor repeated.
    const bool replays = state->scenario().answersRepeatsAlike() && exchange.signatureValid;
    // A fault that replaces the answer comes before both a replay and the operation, which then
    // does not run and leaves the state as it was.
    if (fault && fault->replacesAnswer()) {
      reply = faultReply(*fault, target.path, req.target);
    } else if (const platform::Json* earlier = replays ? repeated.find(repeatKey) : nullptr) {
      // The same bytes again: a client's retry of a request whose answer it never got.
      reply = answerReply(*earlier);
      // Tells serve() which exchange to name in the log, and keeps the replayed answer from being
      // marked for keeping again below.
      repeatOf = repeated.sequenceOf(repeatKey);
    } else {
      reply = answerReply(operationAnswer(exchange));
      if (fault && fault->kind == Fault::Kind::tip) {
        // The body was encoded before the tip was added, so the reply has to be built again from
        // the changed object.
        reply.answer[state->table().tipKey()] = fault->message;
        reply = answerReply(std::move(reply.answer));
      }
      // What the operation did stays; the client never hears of it. The answer is kept
      // in the record (and for a byte-identical retry) as the one it would have had.
      if (fault && fault->kind == Fault::Kind::runThenDrop) reply.dropConnection = true;
    }
    // Set last, because the branches above assign the whole reply and would wipe it. A delay can
    // go with any kind of fault.
    if (fault) reply.delayMs = fault->delayMs;
    // 0 marks a dropped connection, since the client gets no status to record.
    exchange.httpStatus = reply.dropConnection ? 0 : reply.status;
    exchange.answer = reply.answer;
    // Keeps only fresh answers that an operation's path produced. An answer lost to runThenDrop
    // qualifies, so the client's identical retry receives it without the operation running twice.
    if (replays && !repeatOf && (!fault || !fault->replacesAnswer()) && reply.answer.is_object())
      pendingRepeatKey = repeatKey;
    return reply;
  }

  // Set by answer() for serve(): the sequence of the exchange a repeat was answered as,
  // and the key under which a fresh answer is kept once its sequence is known.
  std::int64_t repeatOf = 0;
  std::string pendingRepeatKey;

  // Checks run from the body to the signature to the operation, and the first failure decides the
  // refusal. The handler therefore sees only a well-formed, correctly signed request for a
  // registered operation.
  platform::Json operationAnswer(const Exchange& exchange) {
    if (!exchange.requestError.empty()) return state->refusal("Malformed request: " + exchange.requestError);
    if (exchange.signature.empty()) return state->refusal("Missing signature: the URL carries no signature");
    if (!exchange.signatureValid)
      return state->refusal("Bad signature: the signature does not match the body and the signing key");
    const OperationHandler* handler = exchange.operation.empty() ? nullptr : registry.find(exchange.operation);
    if (!handler) return state->refusal("Unknown operation: nothing answers " + exchange.path);
    OperationContext context{*state, exchange.operation, exchange.path, exchange.request};
    // A handler's exception becomes a refusal here, so the exchange is still recorded and the
    // client gets an ordinary answer.
    try {
      platform::Json answer = (*handler)(context);
      if (!answer.is_object()) return state->refusal("Internal error: the operation gave no answer object");
      return answer;
    } catch (const std::exception& e) {
      return state->refusal(std::string("Internal error: ") + e.what());
    }
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    // Called before the lock is taken, so calls from several serving threads can overlap.
    if (options.onRequest) options.onRequest(req.path);
    Exchange exchange;
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // These two fields live in Impl and still hold the previous request's values; without the
      // reset, this request could be logged or kept as a repeat of something else.
      repeatOf = 0;
      pendingRepeatKey.clear();
      reply = answer(req, exchange);
      // Recording gives the exchange its sequence, which remember() stores with the answer, so it
      // has to come first. If #5 is answered afresh and the same bytes return as #9, #9 gets the
      // answer of #5 and the log says "#9 repeats #5".
      exchange.sequence = state->storage().record(exchange);
      if (!pendingRepeatKey.empty()) repeated.remember(pendingRepeatKey, exchange.sequence, exchange.answer);
      if (repeatOf) state->log("#" + std::to_string(exchange.sequence) + " repeats #" + std::to_string(repeatOf) +
                               " byte for byte: answered as it was");
      state->log("#" + std::to_string(exchange.sequence) + " " + req.method + " " + exchange.path + " [" +
                 (exchange.operation.empty() ? "?" : exchange.operation) + "] signature " +
                 (exchange.signatureValid ? "ok" : "BAD") + " request " +
                 shortened(exchange.request.is_null() ? exchange.requestError : platform::toJsonText(exchange.request)));
      state->log("#" + std::to_string(exchange.sequence) + " -> " +
                 (reply.dropConnection ? std::string("dropped connection") : std::to_string(reply.status)) +
                 (exchange.fault.is_null() ? "" : " fault " + platform::toJsonText(exchange.fault)) + " answer " +
                 shortened(reply.answer.is_null() ? "(none)" : platform::toJsonText(reply.answer)));
    }
    // Sleeps after the lock is released, so a delayed answer does not hold up other requests or
    // the control calls.
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    if (reply.dropConnection) {
      // A provider that fails makes the server close the connection before the body.
      res.set_content_provider(
          64, kEncodedType, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (!reply.body.empty()) res.set_content(reply.body, reply.contentType);
  }
};

PublisherEmulator::PublisherEmulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: wait() joins the listener thread, which does not end until the server has
// been stopped.
PublisherEmulator::~PublisherEmulator() {
  stop();
  wait();
}

std::unique_ptr<PublisherEmulator> PublisherEmulator::start(EmulatorOptions options, ProtocolTexts texts,
                                                            std::string* error) {
  // Once the emulator object exists, returning null also destroys it, and its destructor stops
  // whatever had been started by then.
  auto fail = [&](std::string reason) -> std::unique_ptr<PublisherEmulator> {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  std::string reason;
  // Parsed while texts is still whole; it is moved into the state further down.
  std::optional<Scenario> scenario =
      Scenario::parse(options.scenario.value_or(Scenario::defaultSource()), texts, &reason);
  if (!scenario) return fail("the scenario is not usable: " + reason);
  if (options.databasePath.empty()) return fail("no database file given");
  std::unique_ptr<EmulatorStorage> storage = EmulatorStorage::open(options.databasePath, &reason);
  if (!storage) return fail(reason);

  auto impl = std::make_unique<Impl>();
  registerBuiltInOperations(impl->registry);
  if (options.extraOperations) options.extraOperations(impl->registry);
  // Runs after the built-in and the extra operations are registered, so that both get their
  // tables, and before the storage is moved into the state.
  for (const auto& table : impl->registry.tables())
    if (!storage->addTable(table.createSql, table.clearSql, &reason))
      return fail("cannot create an operation's table: " + reason);
  impl->state = std::make_unique<EmulatorState>(std::move(texts), std::move(*scenario), std::move(storage),
                                                options.appKey, options.log);
  std::filesystem::path storeDir = options.storeDir;
#ifdef GS_DEFAULT_APP_DIR
  if (storeDir.empty()) storeDir = GS_DEFAULT_APP_DIR;
#endif
  std::optional<StoreCatalogue> catalogue = StoreCatalogue::load(storeDir / StoreCatalogue::kCatalogueFileName, &reason);
  if (!catalogue) return fail(reason);
  std::string receiptKey = options.receiptSigningKey;
  // The settings file is read for the key only when the options give none, so with a key given it
  // may be missing.
  if (receiptKey.empty()) {
    std::optional<std::string> key = loadReceiptSigningKey(storeDir / StoreCatalogue::kSettingsFileName, &reason);
    if (!key) return fail(reason + " (or give the receipt signing key)");
    receiptKey = std::move(*key);
  }
  impl->state->setStore(std::move(*catalogue), std::move(receiptKey));
  impl->state->setBroker(options.broker);
  // Moved only now, because the lines above still read the app key, the log, the store folder, the
  // receipt key and the broker.
  impl->options = std::move(options);

  httplib::Server& http = impl->http;
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(100000);
  // 16 MiB, or 16777216 bytes; httplib itself turns down a longer body, so serve() does not see
  // it.
  http.set_payload_max_length(16 * 1024 * 1024);
  auto emulator = std::make_unique<PublisherEmulator>(std::move(impl));
  // The lambdas below hold this plain pointer. It stays good because the server that runs them is
  // part of the same Impl.
  Impl* self = emulator->impl_.get();
  installAdminRoutes(http, *emulator, self->registry);
  std::filesystem::path staticDir = self->options.staticDir;
#ifdef GS_EMULATOR_STATIC_DIR
  if (staticDir.empty()) staticDir = GS_EMULATOR_STATIC_DIR;
#endif
  installStaticDocumentRoutes(http, std::move(staticDir));
  self->web = std::make_unique<WebPages>(WebPageTexts::fromTable(self->state->texts().dictionary()));
  self->web->install(http, "publisher");
  if (!self->web->startForeignSite(self->options.host, &reason)) return fail(reason);
  installPageRoutes(http, *emulator, self->registry);
  // httplib tries handlers in the order they were added, and this pattern matches every path, so a
  // POST route installed after it would not be reached.
  http.Post(R"(/.*)", [self](const httplib::Request& req, httplib::Response& res) { self->serve(req, res); });

  const std::string& host = self->options.host;
  // Binding is separate from listening so that the real port is known before baseUrl is built and
  // handed to the state and the pages.
  if (self->options.port == 0) {
    self->port = http.bind_to_any_port(host);
    if (self->port <= 0) return fail("cannot listen on " + host + " (no free port)");
  } else {
    if (!http.bind_to_port(host, self->options.port))
      return fail("cannot listen on " + host + ":" + std::to_string(self->options.port) + " (in use?)");
    self->port = self->options.port;
  }
  self->baseUrl = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                  std::to_string(self->port);
  self->state->setBaseUrl(self->baseUrl);
  self->web->setPublisherBaseUrl(self->baseUrl);
  // listen_after_bind() blocks until the server stops, so it gets a thread of its own.
  self->listener = std::thread([self] { self->http.listen_after_bind(); });
  // Waits up to 10 seconds for the thread to enter its loop, so that callers get an emulator that
  // is already serving.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!self->http.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!self->http.is_running()) return fail("the HTTP server did not start");
  self->state->log("publisher emulator listening on " + self->baseUrl);
  return emulator;
}

void PublisherEmulator::stop() {
  // exchange() returns the old value, so of several callers, on whatever threads, only the first
  // goes on. The mutex is not taken, so a request in progress cannot block the call here.
  if (!impl_ || impl_->stopped.exchange(true)) return;
  // The never-answering pages first: the server waits for its handlers.
  if (impl_->web) impl_->web->stop();
  impl_->http.stop();
}

std::string PublisherEmulator::foreignBaseUrl() const { return impl_->web->foreignBaseUrl(); }
std::vector<WebRequestRecord> PublisherEmulator::webRequests() const { return impl_->web->requests(); }
void PublisherEmulator::clearWebRequests() { impl_->web->clearRequests(); }

void PublisherEmulator::wait() {
  // After a join the thread is no longer joinable, so the destructor can call this again after an
  // earlier wait().
  if (impl_ && impl_->listener.joinable()) impl_->listener.join();
}

int PublisherEmulator::port() const { return impl_->port; }
const std::string& PublisherEmulator::baseUrl() const { return impl_->baseUrl; }
const ProtocolTexts& PublisherEmulator::texts() const { return impl_->state->texts(); }

std::string PublisherEmulator::urlFor(const std::string& operation) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state->urlFor(operation);
}

// The new scenario is parsed in full before it is installed; on failure the old one stays in
// force.
bool PublisherEmulator::setScenario(const platform::Json& source, std::string* error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::optional<Scenario> scenario = Scenario::parse(source, impl_->state->texts(), error);
  if (!scenario) return false;
  impl_->state->setScenario(std::move(*scenario));
  impl_->state->log("scenario replaced");
  return true;
}

platform::Json PublisherEmulator::scenario() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state->scenario().source();
}

bool PublisherEmulator::reset(std::string* error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
  // Kept answers go along with the records, as they refer to exchanges by sequence. Faults and
  // kept answers are dropped even when the storage reset then fails.
  impl_->repeated.clear();
  bool ok = impl_->state->storage().reset(error);
  impl_->state->log(ok ? "state reset" : "state reset failed");
  return ok;
}

bool PublisherEmulator::addFault(const std::string& pathOrOperation, const platform::Json& fault, int count,
                                 std::string* error) {
  std::optional<Fault> parsed = Fault::fromJson(fault, error);
  if (!parsed) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::string path = pathOrOperation;
  // A leading slash marks a path, which is taken as given without checking that an operation
  // answers it. Anything else is looked up as an operation name, and an unknown one returns false
  // with nothing queued.
  if (path.empty() || path.front() != '/') {
    path = impl_->state->pathFor(pathOrOperation);
    if (path.empty()) {
      if (error) *error = "\"" + pathOrOperation + "\" is neither a path nor an operation name";
      return false;
    }
  }
  impl_->faults.add(path, *parsed, count);
  impl_->state->log("fault queued for " + path + ": " + platform::toJsonText(parsed->toJson()) +
                    (count < 1 ? " until cleared" : " x" + std::to_string(count)));
  return true;
}

void PublisherEmulator::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

platform::Json PublisherEmulator::pendingFaults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faults.pending();
}

std::vector<Exchange> PublisherEmulator::exchanges(const std::string& pathOrOperation,
                                                   std::int64_t afterSequence) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state->storage().exchanges(pathOrOperation, afterSequence);
}

// The mutex is not recursive: fn must not call emulator methods that lock it, such as
// setScenario() or addFault(), and must not keep the reference once it returns. Page handlers run
// through here, so the same holds for them.
void PublisherEmulator::withState(const std::function<void(EmulatorState& state)>& fn) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  fn(*impl_->state);
}

}  // namespace server
