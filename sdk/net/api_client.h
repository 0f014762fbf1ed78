#pragma once
// The request envelope of every server operation: adds the common fields to the
// operation's parameters, writes them as JSON, compresses and masks the body, signs it,
// builds the HTTP request, sends it through HttpTransport and interprets the status
// value of the answer (success, refusal, redirect, log in again).
//
// A fresh client serves one operation; it is owned through std::shared_ptr (create())
// and kept alive by its pending callbacks. ApiService derives from it and adds the
// operations. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/net/url_session.h"
#include "sdk/net/http_transport.h"

namespace platform {
class Environment;
}

namespace sdk {

class SdkRuntimeState;

class ApiClient : public std::enable_shared_from_this<ApiClient> {
 public:
  // Receives the whole answer object.
  using Success = HttpTransport::Success;
  // Receives the error; nullopt when the answer was valid JSON but not an object.
  using Failure = HttpTransport::Failure;

  static constexpr unsigned kDefaultRetryLimit = 6;

  // A new client of the current environment, with retryLimit 6.
  static std::shared_ptr<ApiClient> create();

  // Use create() (or std::make_shared): post() needs shared ownership.
  explicit ApiClient(platform::Environment& env);
  virtual ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The URL of the most recent post, redirect re-posts included.
  const std::string& lastUrl() const { return lastUrl_; }
  // Transport retries of each post.
  unsigned retryLimit() const { return retryLimit_; }
  void setRetryLimit(unsigned value) { retryLimit_ = value; }
  // Whether post() logs its request, answer and failure (on by default); a repeat that
  // its caller chose not to log turns it off.
  bool logsExchanges() const { return logsExchanges_; }
  void setLogsExchanges(bool value) { logsExchanges_ = value; }

  // Sends `params` (absent or null: an empty object) with the envelope to `url`; the
  // answer goes through handleResponseStatus with `params` as given. Parameters that are
  // not an object, or that cannot be written as JSON (a text that is not UTF-8, a number
  // that is not finite), fail at once with the JSON-write error and nothing is sent.
  // Request, answer and failure are logged without their credential members.
  void post(const std::string& url, const std::optional<platform::Json>& params, Success success, Failure failure);

  // A copy of `params` (an object) with the envelope members written over the caller's
  // own: timestampKey (Unix seconds, as decimal text) and, while an account is signed
  // in, dataKey = {tokenKey: its token, idKey: its user id} ("" for a missing one).
  platform::Json addEnvelopeFields(const platform::Json& params) const;

  // The signed request for JSON bytes: the encoded body, the URL with the signature
  // appended (signatureQueryFormat), the two headers in order and the method. Null when
  // the body cannot be encoded.
  std::shared_ptr<const platform::UrlRequest> buildRequest(const std::string& url,
                                                          std::span<const std::uint8_t> json) const;

  // md5Hex(md5Hex(body) + signKey): the signature of an encoded body with the runtime
  // state's signing key ("" when there is none).
  std::string signatureFor(std::span<const std::uint8_t> encodedBody) const;

  // Pretty-printed JSON text of `body`; nullopt (and `error`, when given, set to the
  // JSON-write error) when it is not an object or cannot be written.
  std::optional<std::string> serialize(const platform::Json& body, platform::Error* error = nullptr) const;
  // The same text for addEnvelopeFields(params), written without making that copy of
  // the parameters: what post() sends.
  std::optional<std::string> serializeWithEnvelope(const platform::Json& params, platform::Error* error = nullptr) const;

  // Acts on the answer's status member, each test made on its own, in this order:
  // redirectStatus re-posts `params` to the answer's urlKey (within RedirectPolicy's
  // bound and rules, the target's scheme and host logged; past them failure gets the
  // policy's URL-loading error); errorStatus calls failure (when given) with
  // errorDomain, serverErrorCode and the answer's message; successStatus calls success
  // (when given) and then shows a non-empty tip in an alert; reloginStatus calls
  // onReloginRequired. Any other status (or none) calls failure (when given) with
  // networkErrorDomain, unknownStatusCode and unknownStatusFormat filled with the status.
  void handleResponseStatus(const std::string& url, const platform::Json& response, const platform::Json& params,
                            Success success, Failure failure);

  // The server wants the player to log in again before `url` is retried. Does nothing
  // here; ApiService logs in again and repeats the request.
  virtual void onReloginRequired(const std::string& url, const platform::Json& params, Success success,
                                 Failure failure);

  platform::Environment& environment() const { return env_; }

 protected:
  SdkRuntimeState& state() const;
  // The JSON-write error (jsonErrorDomain, jsonWriteErrorCode).
  platform::Error writeError() const;
  // The envelope members alone, in the order addEnvelopeFields puts them in.
  platform::Json envelopeFields() const;

 private:
  // post() after `redirects` server redirects in a row.
  void send(const std::string& url, const std::optional<platform::Json>& params, Success success, Failure failure,
            unsigned redirects);
  void handleStatus(const std::string& url, const platform::Json& response, const platform::Json& params,
                    Success success, Failure failure, unsigned redirects);
  platform::Environment& env_;
  std::string lastUrl_;
  unsigned retryLimit_ = kDefaultRetryLimit;
  bool logsExchanges_ = true;
};

}  // namespace sdk
