#pragma once
// The SDK's one HTTP transport to its own server: sends a prepared request through the
// environment's URL session, checks the HTTP answer, retries failed attempts, decodes
// and parses the body, and calls back on the main queue. One per environment
// (HttpTransport::shared()).
//
// Threads: sendRequest may be called from any thread (the SDK calls it on the main
// queue). The answer is checked, decoded and parsed on the session's serial delegate
// queue; success, failure and retries always run on the main queue. The callbacks of a
// request that is still under way when the transport goes away are never called.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/net/url_session.h"

namespace platform {
class Environment;
}

namespace sdk {

class HttpTransport {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // Turns the answer's bytes into JSON bytes; nullopt when it cannot.
  using DecodeStep = std::function<std::optional<Bytes>(std::span<const std::uint8_t> data)>;
  // Receives the parsed answer, always a JSON object.
  using Success = std::function<void(const platform::Json& object)>;
  // Receives the error, or nullopt for valid JSON that is not an object.
  using Failure = std::function<void(const std::optional<platform::Error>& error)>;

  // Codes of the transport's own errors (domain networkErrorDomain, "NetworkCore").
  static constexpr std::int64_t kEmptyDataCode = -30001;
  static constexpr std::int64_t kDecodeFailedCode = -30002;
  // Delay before a failed attempt is sent again.
  static constexpr double kRetryDelaySeconds = 2.0;
  // The largest answer taken, as received and as decoded (8 MiB; the start-up answer,
  // the largest the server sends, is some kilobytes). A longer one fails with the
  // URL-loading error kDataLengthExceedsMaximum and is not retried; the body codec's
  // decode step given this bound fails a longer inflated answer with kDecodeFailedCode.
  static constexpr std::size_t kMaxAnswerBytes = 8u << 20;

  static std::unique_ptr<HttpTransport> create(platform::Environment& env);
  // The current environment's transport; the process ends with a message when there is
  // no environment.
  static HttpTransport& shared();

  // Sends through env.shared<platform::UrlSession>() and completes on env's main loop.
  explicit HttpTransport(platform::Environment& env);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Sends `request`. An HTTP redirect (301, 302, 307, 308 with a Location) sends the
  // same method, headers and body there when platform::RedirectPolicy allows it (at most
  // 5 in a row; the target's scheme and host are logged); its refusal counts as a
  // transport error. When checkResponse finds an error and attempt < retryLimit, the same
  // request object (same bytes, URL, headers) is sent again 2 seconds later with
  // attempt + 1; otherwise failure(error). An answer longer than kMaxAnswerBytes, as
  // received or as decoded, fails without a retry. Without an error the body goes through
  // decodeStep (when given; nullopt from it fails with kDecodeFailedCode, not retried)
  // and the strict JSON parser: an object goes to success, a parse error to failure with
  // the parser's error, any other JSON value to failure with nullopt. Callbacks are
  // optional. A null request fails with the URL-loading error kBadUrl.
  void sendRequest(std::shared_ptr<const platform::UrlRequest> request, DecodeStep decodeStep, Success success,
                   Failure failure, unsigned retryLimit, unsigned attempt = 0);

  // The answer's first fault, tested in this order: a transport error as it is; no body
  // (kEmptyDataCode, also for a status other than 200); no HTTP response or a status
  // other than 200 (the status code as code, 0 without a response). nullopt for a 200
  // answer with a body. Any thread.
  std::optional<platform::Error> checkResponse(const std::optional<platform::Error>& error,
                                               const std::optional<platform::UrlResponse>& response,
                                               const std::optional<Bytes>& data) const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace sdk
