#include "platform/net/url_session_curl.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/serial_queue.h"

namespace platform {

std::unique_ptr<UrlSession> UrlSession::create(Environment&) {
  return std::make_unique<CurlUrlSession>();
}

Error urlErrorFromCurl(int curlCode, int osErrno, std::string_view detail, std::string_view url) {
  std::int64_t code = url_error::kUnknown;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      code = url_error::kUnsupportedUrl;
      break;
    case CURLE_URL_MALFORMAT:
      code = url_error::kBadUrl;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      code = url_error::kCannotFindHost;
      break;
    case CURLE_COULDNT_CONNECT:
      // No route at all means the machine is offline, not that the server is down.
      code = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? url_error::kNotConnectedToInternet
                                                             : url_error::kCannotConnectToHost;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      code = url_error::kTimedOut;
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
      code = url_error::kNetworkConnectionLost;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      code = url_error::kCannotParseResponse;
      break;
    case CURLE_HTTP_RETURNED_ERROR:
      code = url_error::kBadServerResponse;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      code = url_error::kHttpTooManyRedirects;
      break;
    case CURLE_FILESIZE_EXCEEDED:
      code = url_error::kDataLengthExceedsMaximum;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      code = url_error::kServerCertificateUntrusted;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      code = url_error::kSecureConnectionFailed;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      code = url_error::kCancelled;
      break;
    default:
      break;
  }
  std::string message(detail);
  if (message.empty()) message = curl_easy_strerror(static_cast<CURLcode>(curlCode));
  Error error = url_error::make(code, url, message);
  error.userInfo["curlCode"] = curlCode;
  if (osErrno != 0) error.userInfo["osErrno"] = osErrno;
  return error;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kDefaultTimeoutSeconds = 60;
// Idle easy handles kept, configured, for the next transfers: a kept handle costs a small
// part of a new one, and keeps its buffers.
constexpr std::size_t kSpareEasyHandles = 4;

void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

double effectiveTimeout(double seconds) {
  return (std::isfinite(seconds) && seconds > 0) ? seconds : kDefaultTimeoutSeconds;
}

bool hasControlBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// RFC 9110 token characters: what a method or a header name may be made of.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    const char lower = static_cast<char>(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z') || kExtra.find(c) != std::string_view::npos;
  });
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether curl's URL parser takes `url` as an http or https URL; nullopt when it does.
std::optional<Error> checkUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return url_error::make(url_error::kUnknown, url, "out of memory");
  std::optional<Error> problem;
  CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    problem = url_error::make(url_error::kBadUrl, url, curl_url_strerror(rc));
  } else {
    char* scheme = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
      std::string name = lowercase(scheme);
      curl_free(scheme);
      if (name != "http" && name != "https") problem = url_error::make(url_error::kUnsupportedUrl, url);
    } else {
      problem = url_error::make(url_error::kBadUrl, url, "no scheme");
    }
  }
  curl_url_cleanup(parsed);
  return problem;
}

// Checks what libcurl would otherwise send half-formed or refuse late; nullopt when the
// request can go out.
std::optional<Error> validate(const UrlRequest& request) {
  if (request.cachePolicy == UrlRequest::CachePolicy::returnCacheDataDontLoad)
    return url_error::make(url_error::kResourceUnavailable, request.url,
                           "the session keeps no cache and the request may not load");
  if (request.url.empty() || hasControlBreak(request.url))
    return url_error::make(url_error::kBadUrl, request.url);
  // A caller mostly sends to the URL it sent to last (its server's endpoint, a retry):
  // the last URL each thread found good is not parsed again.
  thread_local std::string lastGoodUrl;
  if (request.url != lastGoodUrl) {
    if (std::optional<Error> problem = checkUrl(request.url)) return problem;
    lastGoodUrl = request.url;
  }
  if (!isToken(request.method))
    return url_error::make(url_error::kBadUrl, request.url, "invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || hasControlBreak(value))
      return url_error::make(url_error::kUnknown, request.url,
                             "invalid request header (a bad name, or a line break in the value)");
  }
  return std::nullopt;
}

// Hosts that never go through a proxy, whatever the environment says: the loopback peers
// of development and tests.
std::string noProxyList() {
  std::string list;
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list = value;
      break;
    }
  }
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.1,::1";
}

}  // namespace

// The multi handle is driven through libcurl's socket interface: curl names the sockets
// it waits on (onSocket, kept in an epoll set) and curl_multi_timeout when its next timer
// is due. The worker thread sleeps in epoll_wait without holding the handle, so a thread
// that starts or cancels a task takes the handle itself and the request goes out at
// once, without waiting for the worker to wake. Only when someone else holds the handle
// at that moment does the caller leave the task in a hand-off list and wake the worker
// (never waiting for it). The worker wakes for socket events and for one timer (a
// timerfd in its epoll set) set to the earliest of curl's timers and the idle timeouts; a
// caller that changes that moment while the worker sleeps sets the timer itself instead
// of waking the worker, and nothing due leaves the timer off. Answers
// the worker collects run on its own thread as delegate-queue tasks when that queue is
// idle (SerialQueue::runHereIfIdle), so an answer costs one wake-up fewer.
struct CurlUrlSession::Impl {
  // An easy handle with what it keeps from one transfer to the next: the options that are
  // the same for every request are set once when it is made; the rest are set for each
  // request (configure), each of them every time, so nothing of one request reaches the
  // next. The header lines are laid out in storage of its own that the next request reuses.
  struct Easy {
    CURL* handle = nullptr;
    std::vector<curl_slist> headerNodes;  // curl's list, pointing into headerText
    std::string headerText;               // the lines, each ending in a NUL
    std::string url;                      // the URL curl holds (empty: none set)
    bool customRequest = false;           // whether CURLOPT_CUSTOMREQUEST is set

    Easy() = default;
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy() {
      if (handle) curl_easy_cleanup(handle);
    }
  };

  struct Transfer {
    TaskId id = 0;
    UrlRequest request;
    DataTaskCompletion completion;
    std::unique_ptr<Easy> slot;
    CURL* easy = nullptr;  // slot's handle
    std::vector<std::uint8_t> responseBody;
    HttpHeaders responseHeaders;
    SteadyClock::time_point lastActivity;
    SteadyClock::duration idleLimit{};
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes back to the session's spares before this (finish), unless the
    // transfer never started; else the slot takes it with it.
    void touch() { lastActivity = SteadyClock::now(); }
    SteadyClock::time_point idleDeadline() const { return lastActivity + idleLimit; }
  };

  static constexpr SteadyClock::time_point kNever = SteadyClock::time_point::max();

  explicit Impl(CurlUrlSessionOptions opts)
      : options(std::move(opts)),
        delegateQueue(std::make_unique<SerialQueue>(options.delegateQueueLabel)),
        noProxy(noProxyList()) {
    ensureCurlGlobalInit();
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    auto watch = [this](int fd) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    if (epollFd >= 0 && wakeFd >= 0 && timerFd >= 0 && watch(wakeFd) && watch(timerFd)) multi = curl_multi_init();
    if (multi) {
      curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options.maxCachedConnections);
      curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
      curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
      worker = std::thread([this] { run(); });
    }
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(handOffMutex);
      stopping = true;
    }
    wakeWorker();
    if (worker.joinable()) worker.join();
    spareEasy.clear();
    if (multi) curl_multi_cleanup(multi);
    if (timerFd >= 0) ::close(timerFd);
    if (wakeFd >= 0) ::close(wakeFd);
    if (epollFd >= 0) ::close(epollFd);
    // Completions may start new tasks while they run; those complete as cancelled at once
    // (see add), so a few rounds empty the queue. The bound keeps a completion that
    // restarts itself forever from hanging the destructor; the queue's own drain runs
    // whatever is left.
    for (int round = 0; round < 64 && unfinishedCompletions->load() > 0; ++round)
      delegateQueue->sync([] {});
  }

  TaskId add(UrlRequest request, DataTaskCompletion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextId.fetch_add(1);
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    TaskId id = transfer->id;
    std::optional<Error> early = validate(transfer->request);
    if (!early && !multi) early = url_error::make(url_error::kUnknown, transfer->request.url,
                                                  "the session could not start libcurl");
    if (early) {
      deliver(*transfer, std::nullopt, std::nullopt, std::move(*early));
      return id;
    }
    std::unique_lock<std::mutex> multiLock(multiMutex, std::try_to_lock);
    {
      std::lock_guard<std::mutex> lock(handOffMutex);
      if (stopping) {
        deliver(*transfer, std::nullopt, std::nullopt, url_error::make(url_error::kCancelled, transfer->request.url));
        return id;
      }
      handOff.push_back(Operation{std::move(transfer), 0});
    }
    if (multiLock.owns_lock())
      driveFromCaller(multiLock);
    else
      wakeWorker();  // whoever holds the handle now leaves the task to the worker at worst
    return id;
  }

  void cancel(TaskId id) {
    if (!multi) return;
    std::unique_lock<std::mutex> multiLock(multiMutex, std::try_to_lock);
    {
      std::lock_guard<std::mutex> lock(handOffMutex);
      if (stopping) return;  // the worker cancels everything on its way out
      handOff.push_back(Operation{nullptr, id});
    }
    if (multiLock.owns_lock())
      driveFromCaller(multiLock);
    else
      wakeWorker();
  }

  // --- with multiMutex held below ---

  // A task starts, or one is cancelled, in the order callers asked for them.
  struct Operation {
    std::unique_ptr<Transfer> start;
    TaskId cancel = 0;
  };

  // On a calling thread that got the handle: runs the hand-off list (its own operation
  // among it) and lets curl send at once, then moves the sleeping worker's timer to what
  // is now due first. A worker that is not asleep sets it itself before it sleeps.
  //
  // An answer the caller collected itself (it came in while curl was sending: loopback,
  // one CPU) goes to the worker, not to the delegate queue's thread: the answer's socket
  // event has most often woken the worker already, so handing it over costs no thread
  // wake-up of its own. The worker is woken once the handle is let go of, so that it does
  // not wake only to wait for it.
  void driveFromCaller(std::unique_lock<std::mutex>& multiLock) {
    takeHandOff();
    runDueTimer();
    collectFinished();
    bool wake = !finished.empty();
    // A timer that cannot be set: the worker wakes and sleeps with a timeout instead.
    if (workerSleeping && !setTimer(nextWake())) wake = true;
    multiLock.unlock();
    if (wake) wakeWorker();
  }

  // Sets the worker's timer to fire at `wake` (kNever: off); false when the system refuses
  // (not with a valid descriptor and time). Costs a system call only when the moment
  // changes.
  //
  // A timer set to fire before `wake` is left as it is: the worker wakes that little bit
  // early, finds nothing due and sets it again. Idle deadlines move later with every bit of
  // data that comes in; following each move would cost a system call per packet.
  bool setTimer(SteadyClock::time_point wake) {
    if (wake == armedFor) return true;
    if (wake != kNever && armedFor < wake) return true;
    itimerspec spec{};  // all zero: off
    if (wake != kNever) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
      // Zero would switch the timer off; a moment already past fires at once.
      ns = std::max<decltype(ns)>(ns, 1);
      spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    if (::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return false;
    armedFor = wake;
    armedTicks.store(wake.time_since_epoch().count(), std::memory_order_release);
    return true;
  }

  // Returns whether the session is stopping; read together with the list, so nothing
  // handed off before the stop is left behind.
  bool takeHandOff() {
    // The two lists trade places, so each keeps its storage for the next time.
    std::vector<Operation>& operations = takenOperations;
    bool stop = false;
    {
      std::lock_guard<std::mutex> lock(handOffMutex);
      operations.swap(handOff);
      stop = stopping;
    }
    for (Operation& op : operations) {
      if (op.start) {
        start(std::move(op.start));
      } else if (auto it = active.find(op.cancel); it != active.end()) {
        finish(it, std::nullopt, url_error::make(url_error::kCancelled, it->second->request.url));
      }
    }
    operations.clear();
    return stop;
  }

  void start(std::unique_ptr<Transfer> transfer) {
    if (!configure(*transfer) || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      deliver(*transfer, std::nullopt, std::nullopt,
              url_error::make(url_error::kUnknown, transfer->request.url,
                              "libcurl could not set up the transfer"));
      return;
    }
    TaskId id = transfer->id;
    active.emplace(id, std::move(transfer));
  }

  // Lets curl run its timers that are due (a task just added is due at once). A bound on
  // the rounds keeps a timer curl sets due again each time from holding the handle; the
  // worker's timer then fires at once for the rest.
  void runDueTimer() {
    for (int round = 0; round < 16; ++round) {
      long ms = -1;
      if (curl_multi_timeout(multi, &ms) != CURLM_OK || ms != 0) return;
      int running = 0;
      curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
  }

  // The earliest moment something is due: curl's next timer or an idle timeout; kNever
  // when nothing is (the worker then sleeps until a caller or a socket wakes it). curl is
  // asked each time rather than trusting a timer callback or an earlier answer: a handle
  // taken out since takes its timers with it.
  SteadyClock::time_point nextWake() const {
    SteadyClock::time_point wake = kNever;
    long ms = -1;
    if (curl_multi_timeout(multi, &ms) == CURLM_OK && ms >= 0)
      wake = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (const auto& [id, t] : active) wake = std::min(wake, t->idleDeadline());
    return wake;
  }

  // --- worker thread ---

  void run() {
    pthread_setname_np(pthread_self(), "net.curl-multi");
    constexpr int kMaxEvents = 32;
    epoll_event events[kMaxEvents];
    std::unique_lock<std::mutex> lock(multiMutex);
    for (;;) {
      if (takeHandOff()) break;
      runDueTimer();
      collectFinished();
      expireIdle();
      const SteadyClock::time_point wake = nextWake();
      const bool timerSet = setTimer(wake);
      workerSleeping = true;
      std::vector<std::function<void()>>& due = dueCompletions;  // trades storage with finished
      due.swap(finished);
      lock.unlock();
      // The completions that came in, run here while the delegate queue has nothing else
      // (saving a thread wake-up per answer), else queued there; the handle is free
      // meanwhile, so callers still send at once.
      for (auto& completion : due) delegateQueue->runHereIfIdle(std::move(completion));
      due.clear();
      int timeoutMs = -1;  // the timer wakes it
      if (!timerSet && wake != kNever) {
        // Without its timer the worker sleeps towards the moment itself, in steps that fit
        // epoll_wait's int of milliseconds.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - SteadyClock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
      }
      inEpoll.store(true, std::memory_order_release);
      int count = ::epoll_wait(epollFd, events, kMaxEvents, timeoutMs);
      inEpoll.store(false, std::memory_order_release);
      lock.lock();
      workerSleeping = false;
      for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == wakeFd) {
          std::uint64_t ignored = 0;
          (void)!::read(wakeFd, &ignored, sizeof ignored);  // takes the whole count at once
          continue;
        }
        if (events[i].data.fd == timerFd) {
          // Nothing to read: a caller set the timer again since it fired.
          std::uint64_t expirations = 0;
          if (::read(timerFd, &expirations, sizeof expirations) > 0) {
            armedFor = kNever;  // a one-shot timer is off once it has fired
            armedTicks.store(kNever.time_since_epoch().count(), std::memory_order_release);
          }
          continue;
        }
        int mask = 0;
        if (events[i].events & (EPOLLIN | EPOLLHUP)) mask |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
        if (events[i].events & EPOLLERR) mask |= CURL_CSELECT_ERR;
        int running = 0;
        // A socket curl has let go of meanwhile is ignored by curl.
        curl_multi_socket_action(multi, events[i].data.fd, mask, &running);
      }
    }
    while (!active.empty())
      finish(active.begin(), std::nullopt,
             url_error::make(url_error::kCancelled, active.begin()->second->request.url));
    for (auto& completion : finished) delegateQueue->async(std::move(completion));
    finished.clear();
  }

  // Wakes the worker from epoll_wait (or keeps it from sleeping); any thread.
  void wakeWorker() {
    if (wakeFd < 0) return;
    std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }

  // curl's socket interest: kept in the epoll set the worker sleeps on. Called inside curl
  // calls, so with multiMutex held. A socket in the set carries a non-null pointer
  // assigned to it in curl (which forgets it on removal).
  static int onSocket(CURL*, curl_socket_t socket, int what, void* context, void* assigned) {
    auto* self = static_cast<Impl*>(context);
    if (what == CURL_POLL_REMOVE) {
      ::epoll_ctl(self->epollFd, EPOLL_CTL_DEL, socket, nullptr);  // gone already if closed
      return 0;
    }
    epoll_event event{};
    event.data.fd = socket;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
    if (assigned && ::epoll_ctl(self->epollFd, EPOLL_CTL_MOD, socket, &event) == 0) return 0;
    // New to the set, or closed and reopened under the same number since.
    if (::epoll_ctl(self->epollFd, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
      ::epoll_ctl(self->epollFd, EPOLL_CTL_MOD, socket, &event);
    curl_multi_assign(self->multi, socket, self);
    return 0;
  }

  // A new easy handle with the options every request shares; null when curl cannot make
  // one.
  std::unique_ptr<Easy> makeEasy() {
    auto slot = std::make_unique<Easy>();
    slot->handle = curl_easy_init();
    if (!slot->handle) return nullptr;
    CURL* e = slot->handle;
    bool ok = curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // 3xx answers belong to the caller, which knows its server's redirect rules.
    ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!options.caBundlePath.empty())
      ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO, options.caBundlePath.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str()) == CURLE_OK;
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // Bodies are the caller's bytes both ways: no Accept-Encoding, no decoding.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (!ok) return nullptr;  // a handle that cannot verify or keep to its protocols is not used
    return slot;
  }

  bool configure(Transfer& t) {
    if (!spareEasy.empty()) {
      t.slot = std::move(spareEasy.back());
      spareEasy.pop_back();
    } else {
      t.slot = makeEasy();
    }
    if (!t.slot) return false;
    Easy& slot = *t.slot;
    t.easy = slot.handle;
    CURL* e = t.easy;
    const UrlRequest& r = t.request;
    double timeout = effectiveTimeout(r.timeoutSeconds);
    t.idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
    t.touch();
    // Answers of a few header lines fill this without growing it.
    t.responseHeaders.reserve(8);

    // curl copies the URL; a handle mostly goes to the URL it went to last.
    if (slot.url != r.url) {
      slot.url.clear();
      if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return false;
      slot.url = r.url;
    }
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(timeout * 1000)));

    // The method and body from a clean slate: no body, a plain GET (which also clears a
    // HEAD's no-body and an upload), no custom method.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (slot.customRequest) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
      slot.customRequest = false;
    }
    static const char kNothing[] = "";
    const char* bodyBytes = r.body.empty() ? kNothing : reinterpret_cast<const char*>(r.body.data());
    if (r.method == "GET" && r.body.empty()) {
      // the plain GET above
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      bool sendsBody = !r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
      if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, bodyBytes);
      }
      if (r.method != "POST" || !sendsBody) {
        if (curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str()) != CURLE_OK) return false;
        slot.customRequest = true;
      }
    }

    // The header lines, laid out first (the text must not move once nodes point into it).
    bool hasExpect = false;
    std::string& text = slot.headerText;
    text.clear();
    for (const auto& [name, value] : r.headers) {
      hasExpect = hasExpect || sameName(name, "Expect");
      // "Name;" is curl's way of sending a header with an empty value.
      text += name;
      if (value.empty()) {
        text += ';';
      } else {
        text += ": ";
        text += value;
      }
      text += '\0';
    }
    // No "Expect: 100-continue" round trip before larger bodies unless the caller asks.
    if (!hasExpect) text.append("Expect:", 8);  // the NUL included
    std::vector<curl_slist>& nodes = slot.headerNodes;
    nodes.clear();
    for (std::size_t at = 0; at < text.size(); at = text.find('\0', at) + 1)
      nodes.push_back(curl_slist{text.data() + at, nullptr});
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nodes.empty() ? nullptr : nodes.data());
    return true;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    size_t bytes = size * count;
    try {
      t->responseBody.insert(t->responseBody.end(), reinterpret_cast<std::uint8_t*>(data),
                             reinterpret_cast<std::uint8_t*>(data) + bytes);
    } catch (const std::exception&) {
      return 0;  // curl ends the transfer with a write error
    }
    t->touch();
    return bytes;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    size_t bytes = size * count;
    t->touch();
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    try {
      if (line.substr(0, 5) == "HTTP/") {
        t->responseHeaders.clear();  // a new status line: an interim 1xx answer went before
      } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->responseHeaders.emplace_back(std::string(name), std::string(value));
      }
    } catch (const std::exception&) {
      return 0;
    }
    return bytes;
  }

  static int onProgress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(context);
    if (down != t->seenDown || up != t->seenUp) {
      t->seenDown = down;
      t->seenUp = up;
      t->touch();
    }
    return 0;
  }

  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      if (!raw) continue;
      auto it = active.find(raw->id);
      if (it == active.end()) continue;
      CURLcode result = message->data.result;
      if (result == CURLE_OK) {
        UrlResponse response;
        curl_easy_getinfo(raw->easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
        char* effective = nullptr;
        // The request is done with: its URL is the answer's when curl names the same one.
        if (curl_easy_getinfo(raw->easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective ||
            raw->request.url == effective)
          response.url = std::move(raw->request.url);
        else
          response.url = effective;
        response.headers = std::move(raw->responseHeaders);
        finish(it, std::move(response), std::nullopt);
      } else {
        long osErrno = 0;
        curl_easy_getinfo(raw->easy, CURLINFO_OS_ERRNO, &osErrno);
        finish(it, std::nullopt,
               urlErrorFromCurl(result, static_cast<int>(osErrno), raw->errorBuffer, raw->request.url));
      }
    }
  }

  // The platform's idle timeout, which libcurl has no exact equivalent of: nothing sent or
  // received for the request's timeout ends it.
  void expireIdle() {
    auto now = SteadyClock::now();
    for (auto it = active.begin(); it != active.end();) {
      auto next = std::next(it);
      if (now >= it->second->idleDeadline())
        finish(it, std::nullopt,
               url_error::make(url_error::kTimedOut, it->second->request.url, "no data within the timeout"));
      it = next;
    }
  }

  using ActiveMap = std::unordered_map<TaskId, std::unique_ptr<Transfer>>;

  void finish(ActiveMap::iterator it, std::optional<UrlResponse> response, std::optional<Error> error) {
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    std::optional<std::vector<std::uint8_t>> data;
    if (response) data = std::move(t->responseBody);
    // The completion owns what it is handed, so it may run while the handle is taken out.
    std::function<void()> completion = bind(*t, std::move(data), std::move(response), std::move(error));
    // The worker runs it once it lets go of the handle (a caller that finished it wakes the
    // worker for it, see driveFromCaller).
    finished.push_back(std::move(completion));
    curl_multi_remove_handle(multi, t->easy);  // the connection goes back to the pool
    if (spareEasy.size() < kSpareEasyHandles) {
      // Kept without pointers into this transfer; the next request sets every option of
      // its own again (configure). The connection cache, the DNS cache and TLS sessions
      // are the multi handle's.
      CURL* e = t->easy;
      curl_easy_setopt(e, CURLOPT_PRIVATE, nullptr);
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, nullptr);
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
      spareEasy.push_back(std::move(t->slot));
      t->easy = nullptr;
    }
  }

  // Any thread; never runs the completion inline.
  void deliver(Transfer& t, std::optional<std::vector<std::uint8_t>> data,
               std::optional<UrlResponse> response, std::optional<Error> error) {
    delegateQueue->async(bind(t, std::move(data), std::move(response), std::move(error)));
  }

  // The task's completion with its outcome, as a delegate-queue task.
  std::function<void()> bind(Transfer& t, std::optional<std::vector<std::uint8_t>> data,
                             std::optional<UrlResponse> response, std::optional<Error> error) {
    unfinishedCompletions->fetch_add(1);
    return [counter = unfinishedCompletions, completion = std::move(t.completion), data = std::move(data),
            response = std::move(response), error = std::move(error)]() mutable {
      struct Done {
        std::atomic<int>& count;
        ~Done() { count.fetch_sub(1); }
      } done{*counter};
      if (completion) completion(std::move(data), std::move(response), std::move(error));
    };
  }

  CurlUrlSessionOptions options;
  std::unique_ptr<SerialQueue> delegateQueue;
  std::string noProxy;
  int epollFd = -1;
  int wakeFd = -1;
  int timerFd = -1;
  CURLM* multi = nullptr;
  std::atomic<TaskId> nextId{1};
  // Completions posted but not yet run; shared with them, since the queue's own drain may
  // run the last ones after this object is gone.
  std::shared_ptr<std::atomic<int>> unfinishedCompletions = std::make_shared<std::atomic<int>>(0);

  // Whoever holds multiMutex drives the multi handle: the worker between its sleeps, or a
  // calling thread that found it free. It guards the handle, its easy handles and
  // everything below it.
  std::mutex multiMutex;
  ActiveMap active;
  // From the moment the worker has set its timer and let go of the handle until it holds
  // the handle again: callers keep the timer right meanwhile.
  bool workerSleeping = false;
  // When the worker's timer fires (kNever: off); armedTicks is the same in steady-clock
  // ticks for workerWakeDeadline(), inEpoll whether the worker waits in epoll_wait.
  SteadyClock::time_point armedFor = kNever;
  std::atomic<SteadyClock::rep> armedTicks{kNever.time_since_epoch().count()};
  std::atomic<bool> inEpoll{false};
  std::vector<std::unique_ptr<Easy>> spareEasy;
  // Completions of finished tasks, waiting until the worker lets go of the handle and
  // runs them.
  std::vector<std::function<void()>> finished;
  // The worker's own: the completions it runs once it has let go of the handle.
  std::vector<std::function<void()>> dueCompletions;

  std::mutex handOffMutex;  // guards the two below; taken last, held briefly
  std::vector<Operation> handOff;
  // Operations taken from handOff, being run by whoever holds the handle.
  std::vector<Operation> takenOperations;
  bool stopping = false;

  std::thread worker;
};

CurlUrlSession::CurlUrlSession(CurlUrlSessionOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

CurlUrlSession::~CurlUrlSession() = default;

TaskId CurlUrlSession::dataTask(UrlRequest request, DataTaskCompletion completion) {
  return impl_->add(std::move(request), std::move(completion));
}

void CurlUrlSession::cancel(TaskId id) { impl_->cancel(id); }

SerialQueue& CurlUrlSession::delegateQueue() { return *impl_->delegateQueue; }

bool CurlUrlSession::workerAsleep() const { return impl_->inEpoll.load(std::memory_order_acquire); }

std::optional<std::chrono::steady_clock::time_point> CurlUrlSession::workerWakeDeadline() const {
  if (!impl_->inEpoll.load(std::memory_order_acquire)) return std::nullopt;
  const auto ticks = impl_->armedTicks.load(std::memory_order_acquire);
  if (ticks == Impl::kNever.time_since_epoch().count()) return std::nullopt;
  return SteadyClock::time_point(SteadyClock::duration(ticks));
}

}  // namespace platform
