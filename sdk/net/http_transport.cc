/*
 * Carries a request from sendRequest to its callback by moving a Call value along: send hands it
 * to the URL session, complete judges the answer, and from there it goes to a redirect, a timer
 * for another attempt or a posted callback. The work lives in a Core behind a shared pointer. A
 * Call brings its own counters and callbacks, so requests under way share only the Core's
 * references to the environment's objects. A fault found by check or a refused redirect can lead
 * to another attempt; a fault found later ends the request.
 */
#include "sdk/net/http_transport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/net/redirect_policy.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/net_strings.h"
#include "sdk/log/logger.h"

namespace sdk {

// Shared with the completions and retry timers of requests under way, which hold it
// weakly: once the transport is gone they do nothing.
struct HttpTransport::Core : std::enable_shared_from_this<Core> {
  explicit Core(platform::Environment& env)
      : state(env.shared<SdkRuntimeState>()), session(env.shared<platform::UrlSession>()), loop(env.mainLoop()) {}

  struct Call {
    std::shared_ptr<const platform::UrlRequest> request;
    DecodeStep decodeStep;
    Success success;
    Failure failure;
    unsigned retryLimit = 0;
    // Retries used so far. With retryLimit 3 and a start at 0, sends happen at 0, 1, 2 and 3, so
    // four in all.
    unsigned attempt = 0;
    // The redirected copy under way (null: the request itself) and how many redirects
    // led to it. A retry starts again from the request.
    std::shared_ptr<const platform::UrlRequest> redirected;
    unsigned redirects = 0;
  };

  // Used for the first attempt, for a redirect and for a retry; which URL is meant follows from
  // call.redirected alone.
  void send(Call call) {
    // The reference is to the request object, not to the shared pointer in call, so it stays valid
    // when call is moved into the completion below.
    const platform::UrlRequest& request = call.redirected ? *call.redirected : *call.request;
    session.dataTask(request, [weak = weak_from_this(), call = std::move(call)](
                                  std::optional<Bytes> data, std::optional<platform::UrlResponse> response,
                                  std::optional<platform::Error> error) mutable {
      // The locked pointer keeps the Core alive until complete returns, even if the transport is
      // destroyed meanwhile.
      if (auto core = weak.lock()) core->complete(std::move(call), std::move(data), response, error);
    });
  }

  // Runs on the session's delegate queue.
  void complete(Call call, std::optional<Bytes> data, const std::optional<platform::UrlResponse>& response,
                const std::optional<platform::Error>& error) {
    std::optional<platform::Error> fault;
    std::optional<std::string> location =
        !error && response ? platform::RedirectPolicy::locationToFollow(*response) : std::nullopt;
    if (location) {
      fault = follow(call, *location);
      // No fault means follow has moved call into the next send, so call must not be used after
      // this. A refusal comes back before that move and leaves call whole for the retry below.
      if (!fault) return;
    } else {
      fault = check(error, response, data);
    }
    if (fault) {
      if (call.attempt < call.retryLimit) {
        ++call.attempt;
        // Without these two resets the retry would go to the last redirect target with its
        // redirect allowance already partly spent.
        call.redirected.reset();
        call.redirects = 0;
        loop.after(kRetryDelaySeconds, [weak = weak_from_this(), call = std::move(call)]() mutable {
          if (auto core = weak.lock()) core->send(std::move(call));
        });
      } else {
        fail(std::move(call.failure), std::move(fault));
      }
      return;
    }
    const NetStrings& texts = state.strings().view<NetStrings>();
    // Reports the failure itself and thereby uses up call.failure, so the caller must return at
    // once on true. A body of exactly 8388608 bytes still passes.
    auto tooLarge = [&](const Bytes& b) {
      if (b.size() <= kMaxAnswerBytes) return false;
      fail(std::move(call.failure), platform::url_error::make(platform::url_error::kDataLengthExceedsMaximum,
                                                              call.request->url));
      return true;
    };
    // The dereference relies on check, which has turned away a missing or empty body by now.
    if (tooLarge(*data)) return;
    // Without a decode step the body is moved rather than copied, so data is spent after this
    // line.
    std::optional<Bytes> bytes = call.decodeStep ? call.decodeStep(*data) : std::move(data);
    if (bytes && tooLarge(*bytes)) return;
    if (!bytes) {
      fail(std::move(call.failure), platform::Error::make(texts.networkErrorDomain(), kDecodeFailedCode,
                                                          texts.decodeFailedDescription()));
      return;
    }
    std::string reason;
    std::optional<platform::Json> parsed = platform::parseJson(std::span<const std::uint8_t>(*bytes), &reason);
    if (!parsed) {
      fail(std::move(call.failure),
           platform::Error::make(texts.jsonErrorDomain(), texts.jsonReadErrorCode(), texts.jsonReadErrorDescription(),
                                 platform::Json{{"detail", reason}}));
      return;
    }
    if (!parsed->is_object()) {
      fail(std::move(call.failure), std::nullopt);
      return;
    }
    // The parsed object moves into the task, which owns it while success reads it. An empty
    // success is skipped here, since calling one would throw.
    if (call.success)
      loop.async([success = std::move(call.success), object = std::move(*parsed)]() { success(object); });
  }

  // Sends the same method, headers and body to the answer's Location when the redirect
  // policy allows it; else the policy's refusal, which is handled as a transport error.
  std::optional<platform::Error> follow(Call& call, const std::string& location) {
    // A relative Location is resolved against the URL that gave the answer, which after a first
    // redirect is the copy's and not the original request's.
    const platform::UrlRequest& from = call.redirected ? *call.redirected : *call.request;
    platform::Error refusal;
    std::optional<platform::RedirectTarget> target =
        platform::RedirectPolicy::resolve(from.url, location, call.redirects, &refusal);
    if (!target) return refusal;
    ++call.redirects;
    SDK_LOG(kLogLevelInfo, this, redirectLogFormat, static_cast<long>(call.redirects), target->scheme, target->host);
    // The copy must be made before call.redirected is replaced: from may refer to the object that
    // pointer owns.
    auto next = std::make_shared<platform::UrlRequest>(from);
    next->url = std::move(target->url);
    call.redirected = std::move(next);
    send(std::move(call));
    return std::nullopt;
  }

  // Posts to the main loop even when called on it, so a caller of sendRequest never sees its
  // failure run before sendRequest returns.
  void fail(Failure failure, std::optional<platform::Error> error) {
    if (failure) loop.async([failure = std::move(failure), error = std::move(error)]() { failure(error); });
  }

  std::optional<platform::Error> check(const std::optional<platform::Error>& error,
                                       const std::optional<platform::UrlResponse>& response,
                                       const std::optional<Bytes>& data) const {
    if (error) return error;
    const NetStrings& texts = state.strings().view<NetStrings>();
    if (!data || data->empty())
      return platform::Error::make(texts.networkErrorDomain(), kEmptyDataCode, texts.emptyDataDescription());
    if (!response || response->statusCode != 200) {
      long status = response ? response->statusCode : 0;
      return platform::Error::make(texts.networkErrorDomain(), status, platform::format(texts.httpErrorFormat(), status));
    }
    return std::nullopt;
  }

  // Bound once at construction: the environment must outlive the Core.
  SdkRuntimeState& state;
  platform::UrlSession& session;
  platform::RunLoop& loop;
};

std::unique_ptr<HttpTransport> HttpTransport::create(platform::Environment& env) {
  return std::make_unique<HttpTransport>(env);
}

HttpTransport& HttpTransport::shared() { return sharedOfCurrentEnvironment<HttpTransport>("HttpTransport"); }

// weak_from_this works only on an object owned by a shared pointer, so the Core has to be created
// this way.
HttpTransport::HttpTransport(platform::Environment& env) : core_(std::make_shared<Core>(env)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::sendRequest(std::shared_ptr<const platform::UrlRequest> request, DecodeStep decodeStep,
                                Success success, Failure failure, unsigned retryLimit, unsigned attempt) {
  // Tested before a Call is built, because send dereferences the request. No attempt is made, so
  // retryLimit plays no part.
  if (!request) {
    core_->fail(std::move(failure), platform::url_error::make(platform::url_error::kBadUrl));
    return;
  }
  core_->send(Core::Call{std::move(request), std::move(decodeStep), std::move(success), std::move(failure),
                         retryLimit, attempt, nullptr, 0});
}

std::optional<platform::Error> HttpTransport::checkResponse(const std::optional<platform::Error>& error,
                                                            const std::optional<platform::UrlResponse>& response,
                                                            const std::optional<Bytes>& data) const {
  return core_->check(error, response, data);
}

}  // namespace sdk
