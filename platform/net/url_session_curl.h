#pragma once
// The URL session over libcurl: one multi handle driven by one worker thread, so requests
// run side by side and a slow answer never holds up another; connections are kept alive
// and reused; TLS always verifies the peer and the host name. Proxies are the
// environment's (http_proxy, https_proxy, no_proxy, as libcurl reads them), never for
// loopback hosts. Idle timeouts run on the real clock: they measure a real network.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/url_session.h"

namespace platform {

struct CurlUrlSessionOptions {
  // Label (and thread name) of the delegate queue the completions run on.
  std::string delegateQueueLabel = "platform.net.url-session";
  // A PEM file of certificate authorities to trust in place of the system's store (a
  // private test authority). Empty: the system's store.
  std::string caBundlePath;
  // How many idle connections are kept open for reuse.
  long maxCachedConnections = 16;
};

class CurlUrlSession final : public UrlSession {
 public:
  explicit CurlUrlSession(CurlUrlSessionOptions options = {});
  // Cancels every outstanding task, joins the worker thread, then waits until the
  // delegate queue has run every completion (the cancelled ones included). Must not be
  // destroyed from a completion (its own delegate queue).
  ~CurlUrlSession() override;
  CurlUrlSession(const CurlUrlSession&) = delete;
  CurlUrlSession& operator=(const CurlUrlSession&) = delete;

  TaskId dataTask(UrlRequest request, DataTaskCompletion completion) override;
  void cancel(TaskId id) override;
  SerialQueue& delegateQueue() override;

  // The worker thread's sleep, for tests and benchmarks: true while it waits in
  // epoll_wait; the moment its timer wakes it then (curl's next timer or a task's idle
  // timeout, kept right by callers that start or end tasks meanwhile), or nullopt when
  // nothing is due and only a socket event or a task handed to it (one a caller could
  // not start or cancel itself) wakes it. Awake, it has no deadline either (nullopt).
  bool workerAsleep() const;
  std::optional<std::chrono::steady_clock::time_point> workerWakeDeadline() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Turns a libcurl result (a CURLcode) into a URL-loading error; the one place where curl's
// codes meet the platform's. osErrno is CURLINFO_OS_ERRNO (0 when unknown), detail curl's
// own message, url the request's URL.
Error urlErrorFromCurl(int curlCode, int osErrno, std::string_view detail, std::string_view url);

}  // namespace platform
