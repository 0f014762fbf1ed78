#pragma once
// The URL session: sends HTTP requests and hands each answer, exactly once, to a completion
// that runs on the session's serial delegate queue. Requests run concurrently; their
// completions run one at a time. One session serves the process (env.shared<UrlSession>()).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

class Environment;
class SerialQueue;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct UrlRequest {
  // Where the session keeps no cache of its own (the curl backend), every policy loads
  // from the network, except returnCacheDataDontLoad, which fails with resourceUnavailable.
  enum class CachePolicy {
    useProtocolCachePolicy,
    reloadIgnoringLocalCacheData,
    returnCacheDataElseLoad,
    returnCacheDataDontLoad,
  };

  std::string url;
  std::string method = "GET";
  // Sent in this order, duplicates included. A name or value holding CR, LF or NUL makes
  // the task fail (it would otherwise smuggle extra header lines onto the wire).
  HttpHeaders headers;
  std::vector<std::uint8_t> body;  // sent byte for byte; empty: no body
  // Idle timeout: the task fails with timedOut when the connection carries nothing for
  // this long (connecting included). Zero, negative or not finite: 60 seconds.
  double timeoutSeconds = 60;
  CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
};

struct UrlResponse {
  long statusCode = 0;
  HttpHeaders headers;  // as received, in order
  std::string url;      // the URL that answered (the session follows no redirect)

  // The first header with this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// The URL-loading error domain and its codes, as the SDK expects them from the platform.
namespace url_error {
inline constexpr const char* kDomain = "NSURLErrorDomain";
inline constexpr const char* kFailingUrlKey = "NSErrorFailingURLStringKey";
enum Code : std::int64_t {
  kUnknown = -1,
  kCancelled = -999,
  kBadUrl = -1000,
  kTimedOut = -1001,
  kUnsupportedUrl = -1002,
  kCannotFindHost = -1003,
  kCannotConnectToHost = -1004,
  kNetworkConnectionLost = -1005,
  kHttpTooManyRedirects = -1007,
  kResourceUnavailable = -1008,
  kNotConnectedToInternet = -1009,
  kRedirectToNonExistentLocation = -1010,
  kBadServerResponse = -1011,
  kCannotParseResponse = -1017,
  kSecureConnectionRequired = -1022,
  kDataLengthExceedsMaximum = -1103,
  kSecureConnectionFailed = -1200,
  kServerCertificateUntrusted = -1202,
};

// An error of this domain with the code's readable description; failingUrl, when given,
// goes into userInfo[kFailingUrlKey], detail (a backend's own message) into
// userInfo["detail"].
Error make(std::int64_t code, std::string_view failingUrl = {}, std::string_view detail = {});
// The readable description of a code ("The request timed out.").
std::string describe(std::int64_t code);
}  // namespace url_error

// Exactly one call per task. On an HTTP answer (any status, 3xx included): data (possibly
// empty) and response are set and error is empty. On failure: only error is set.
using DataTaskCompletion = std::function<void(std::optional<std::vector<std::uint8_t>> data,
                                              std::optional<UrlResponse> response,
                                              std::optional<Error> error)>;

// Identifies a task for cancel(); never 0.
using TaskId = std::uint64_t;

class UrlSession {
 public:
  virtual ~UrlSession() = default;

  // Starts a task at once and returns its id. Any thread may call. The completion runs on
  // delegateQueue(); a request that cannot be sent (bad URL, bad header) completes there
  // with an error too, never inline.
  virtual TaskId dataTask(UrlRequest request, DataTaskCompletion completion) = 0;

  // Ends a running task: its completion gets a url_error::kCancelled error (and nothing
  // else). A task that has already completed, or an unknown id, is left alone. Any thread.
  virtual void cancel(TaskId id) = 0;

  // The serial queue every completion of this session runs on.
  virtual SerialQueue& delegateQueue() = 0;

  // The process's session: the libcurl backend (CurlUrlSession).
  static std::unique_ptr<UrlSession> create(Environment& env);
};

}  // namespace platform
