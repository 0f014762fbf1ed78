/*
 * Turns parameters into a signed request and the answer's status into one of the caller's
 * callbacks. post enters send with a redirect count of zero; send adds the envelope, writes the
 * JSON, has buildRequest encode and sign it, and hands the request to the environment's
 * HttpTransport. The decoded answer goes to handleStatus, which reports success or failure, passes
 * a re-login on, or calls send again with the count raised by one. The transport's callbacks hold
 * a shared pointer to the client, so a client must be owned by a shared_ptr before it sends.
 */
#include "sdk/net/api_client.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/environment.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/string_format.h"
#include "platform/net/redirect_policy.h"
#include "sdk/base/digest.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/net_strings.h"
#include "sdk/log/log_pretty_printer.h"
#include "sdk/log/logger.h"
#include "sdk/net/alert_presenter.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/credential_filter.h"
#include "sdk/net/current_account_source.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

// Without a current logger nothing is logged. Callers ask this before they build a message,
// because describing a whole body is costly.
bool loggingAt(LogLevel level) {
  Logger* logger = Logger::current();
  return logger && logger->acceptsAny(level);
}

bool loggingAt(LogLevel level, const ApiClient& client) { return client.logsExchanges() && loggingAt(level); }

// The platform's JSON writer refuses numbers that are not finite; nlohmann would write
// them as null.
// Walks the containers directly: the generic iterator costs more than the check.
std::optional<std::string> textMember(const platform::Json& object, const std::string& key) {
  // A missing member, a member that is not a string and an answer that is not an object all give
  // nullopt, so callers need no type checks of their own.
  if (key.empty() || !object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a view: the text must outlive the use of the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string describeError(const std::optional<platform::Error>& error) {
  return error ? LogPrettyPrinter::describe(*error) : LogPrettyPrinter::describe(platform::Json());
}

}  // namespace

// Makes the client through make_shared because send calls shared_from_this, which needs an owning
// shared_ptr. Without an environment the process ends here rather than at the first request.
std::shared_ptr<ApiClient> ApiClient::create() {
  platform::Environment* env = platform::Environment::current();
  if (!env) {
    std::fprintf(stderr, "ApiClient::create() called without an environment\n");
    std::abort();
  }
  return std::make_shared<ApiClient>(*env);
}

// Keeps only a reference, so the environment must outlive the client, including requests still
// under way.
ApiClient::ApiClient(platform::Environment& env) : env_(env) {}

ApiClient::~ApiClient() = default;

SdkRuntimeState& ApiClient::state() const { return env_.shared<SdkRuntimeState>(); }

// Reads the clock and the current account at each call, so a request carries the values of its own
// moment. The account entry is left out when nobody is signed in; with an account, a missing token
// or id is sent as an empty string.
platform::Json ApiClient::envelopeFields() const {
  platform::Json fields = platform::Json::object();
  const NetStrings& texts = state().strings().view<NetStrings>();
  // Drops the fraction, so a wall time of 1700000000.9 is sent as the text "1700000000".
  const auto seconds = static_cast<std::int64_t>(std::trunc(env_.clock().wallTime()));
  fields[texts.timestampKey()] = std::to_string(seconds);
  if (std::shared_ptr<const AccountRecord> account = env_.shared<CurrentAccountSource>().currentAccount()) {
    platform::Json session = platform::Json::object();
    session[texts.tokenKey()] = account->token.value_or("");
    session[texts.idKey()] = account->userId.value_or("");
    fields[texts.dataKey()] = std::move(session);
  }
  return fields;
}

namespace {

// Envelope entries win over parameters of the same name: {"a":1,"b":2} with an envelope {"b":3}
// gives {"a":1,"b":3}. Parameters that are not an object count as empty here, whereas
// writeWithEnvelope refuses them.
platform::Json withEnvelope(const platform::Json& params, const platform::Json& envelope) {
  platform::Json body = params.is_object() ? params : platform::Json::object();
  for (const auto& [key, value] : envelope.items()) body[key] = value;
  return body;
}

// Passes the envelope to the writer beside the parameters, which saves copying them into a merged
// object. Gives nullopt for parameters that are not an object or that the strict writer refuses.
std::optional<std::string> writeWithEnvelope(const platform::Json& params, const platform::Json& envelope) {
  return params.is_object() ? platform::toStrictPrettyJsonText(params, &envelope) : std::nullopt;
}

}  // namespace

platform::Json ApiClient::addEnvelopeFields(const platform::Json& params) const {
  return withEnvelope(params, envelopeFields());
}

// Fills the error only on failure and only when the caller passed one.
std::optional<std::string> ApiClient::serialize(const platform::Json& body, platform::Error* error) const {
  std::optional<std::string> text = body.is_object() ? platform::toStrictPrettyJsonText(body) : std::nullopt;
  if (!text && error) *error = writeError();
  return text;
}

std::optional<std::string> ApiClient::serializeWithEnvelope(const platform::Json& params, platform::Error* error) const {
  std::optional<std::string> text = writeWithEnvelope(params, envelopeFields());
  if (!text && error) *error = writeError();
  return text;
}

platform::Error ApiClient::writeError() const {
  const NetStrings& texts = state().strings().view<NetStrings>();
  return platform::Error::make(texts.jsonErrorDomain(), texts.jsonWriteErrorCode(), texts.jsonWriteErrorDescription());
}

// Signs the encoded bytes, not the JSON, so it must be given exactly what is sent as the body.
std::string ApiClient::signatureFor(std::span<const std::uint8_t> encodedBody) const {
  return signature(encodedBody, state().signKey().value_or(""));
}

// Null when the body cannot be encoded. The signature goes into the URL, and the encoded bytes are
// moved into the request last, because signing still reads them.
std::shared_ptr<const platform::UrlRequest> ApiClient::buildRequest(const std::string& url,
                                                                   std::span<const std::uint8_t> json) const {
  std::optional<std::vector<std::uint8_t>> encoded = BodyCodec::encode(json);
  if (!encoded) return nullptr;
  const NetStrings& texts = state().strings().view<NetStrings>();
  auto request = std::make_shared<platform::UrlRequest>();
  request->url = url + platform::format(texts.signatureQueryFormat(), signatureFor(*encoded));
  request->headers.emplace_back(texts.firstHeaderName(), texts.firstHeaderValue());
  request->headers.emplace_back(texts.secondHeaderName(), texts.secondHeaderValue());
  request->method = texts.httpMethod();
  request->body = std::move(*encoded);
  return request;
}

void ApiClient::post(const std::string& url, const std::optional<platform::Json>& params, Success success,
                     Failure failure) {
  send(url, params, std::move(success), std::move(failure), 0);
}

void ApiClient::send(const std::string& url, const std::optional<platform::Json>& params, Success success,
                     Failure failure, unsigned redirects) {
  // Absent or null parameters become an empty object and are sent with the envelope alone; other
  // values that are not objects stay as they are and fail at the writing step.
  platform::Json given = params && !params->is_null() ? *params : platform::Json::object();
  // The body is the parameters with these written over them; it is written out from the
  // two (and made as an object only for the log).
  const platform::Json envelope = envelopeFields();
  // Set before the request is built, so it also names a URL whose request was refused, and after a
  // redirect it names the target.
  lastUrl_ = url;
  const NetStrings& texts = state().strings().view<NetStrings>();
  if (loggingAt(kLogLevelInfo, *this))
    SDK_LOG(kLogLevelInfo, this, requestLogFormat, url,
            LogPrettyPrinter::describe(CredentialFilter(texts).apply(withEnvelope(given, envelope))));

  // Parameters that are not an object are refused like a body that cannot be written.
  std::optional<std::string> json = writeWithEnvelope(given, envelope);
  // bytesOf only points into json, which lives until the end of this function, while the request
  // holds its own encoded copy. A null request therefore stands for a failed write or a failed
  // encoding, and both are reported as the write error.
  std::shared_ptr<const platform::UrlRequest> request = json ? buildRequest(url, bytesOf(*json)) : nullptr;
  if (!request) {
    const platform::Error error = writeError();
    if (loggingAt(kLogLevelError, *this)) SDK_LOG(kLogLevelError, this, failureLogFormat, url, describeError(error));
    if (failure) failure(error);
    return;
  }

  // Keeps the client alive while the transport holds the callbacks, even if the caller drops its
  // own pointer.
  std::shared_ptr<ApiClient> self = shared_from_this();
  // The parameters travel on without the envelope, so a redirect can add a new one. The decoder is
  // given the transport's size limit for the answer.
  env_.shared<HttpTransport>().sendRequest(
      std::move(request),
      [](std::span<const std::uint8_t> body) { return BodyCodec::decodeAtMost(body, HttpTransport::kMaxAnswerBytes); },
      [self, url, params = std::move(given), success, failure, redirects](const platform::Json& response) {
        if (loggingAt(kLogLevelInfo, *self))
          SDK_LOG(kLogLevelInfo, self.get(), responseLogFormat, url,
                  LogPrettyPrinter::describe(CredentialFilter(self->state().strings().view<NetStrings>()).apply(response)));
        self->handleStatus(url, response, params, success, failure, redirects);
      },
      [self, url, failure](const std::optional<platform::Error>& error) {
        if (loggingAt(kLogLevelError, *self))
          SDK_LOG(kLogLevelError, self.get(), failureLogFormat, url, describeError(error));
        if (failure) failure(error);
      },
      retryLimit_);
}

// Handles an answer that did not come through send; its redirect count starts at zero, as for a
// new request.
void ApiClient::handleResponseStatus(const std::string& url, const platform::Json& response,
                                     const platform::Json& params, Success success, Failure failure) {
  handleStatus(url, response, params, std::move(success), std::move(failure), 0);
}

void ApiClient::handleStatus(const std::string& url, const platform::Json& response, const platform::Json& params,
                             Success success, Failure failure, unsigned redirects) {
  const NetStrings& texts = state().strings().view<NetStrings>();
  const std::optional<std::string> status = textMember(response, texts.statusKey());
  // An answer without a status matches nothing, and neither does a status text that is itself
  // empty.
  auto is = [&status](const std::string& value) { return status && !value.empty() && *status == value; };

  if (!is(texts.redirectStatus()) && !is(texts.errorStatus()) && !is(texts.successStatus()) &&
      !is(texts.reloginStatus())) {
    // Every operation ends in one callback: an answer of no known status is a failure of
    // its own, not a silent end.
    if (failure)
      failure(platform::Error::make(texts.networkErrorDomain(), texts.unknownStatusCode(),
                                    platform::format(texts.unknownStatusFormat(), status.value_or(""))));
    return;
  }
  if (is(texts.redirectStatus())) {
    platform::Error refusal;
    // The policy gets the number of redirects already followed, so it can end a chain; when it
    // gives no target, the refusal goes to the caller as the failure.
    std::optional<platform::RedirectTarget> target = platform::RedirectPolicy::resolve(
        url, textMember(response, texts.urlKey()).value_or(""), redirects, &refusal);
    if (!target) {
      if (loggingAt(kLogLevelError)) SDK_LOG(kLogLevelError, this, failureLogFormat, url, describeError(refusal));
      if (failure) failure(refusal);
    } else {
      SDK_LOG(kLogLevelInfo, this, redirectLogFormat, static_cast<long>(redirects + 1), target->scheme, target->host);
      // Sends the original parameters again, so the new request gets its own envelope and
      // signature. The first redirect arrives with a count of 0, is logged as 1 and is sent with
      // 1.
      send(target->url, params, success, failure, redirects + 1);
    }
  }
  if (is(texts.errorStatus()) && failure)
    failure(platform::Error::make(texts.errorDomain(), texts.serverErrorCode(),
                                  textMember(response, texts.messageKey()).value_or("")));
  if (is(texts.successStatus()) && success) {
    // The tip is copied out before the callback runs and shown after it returns, so the alert
    // comes after whatever the callback does.
    const std::optional<std::string> tip = textMember(response, texts.tipKey());
    success(response);
    if (tip && !tip->empty())
      env_.shared<AlertPresenter>().present(AlertContent{state().uiTexts().tipAlertTitle(), *tip});
  }
  // Hands over the URL, the parameters without their envelope and both callbacks, which is all
  // that repeating the request takes.
  if (is(texts.reloginStatus())) onReloginRequired(url, params, success, failure);
}

void ApiClient::onReloginRequired(const std::string&, const platform::Json&, Success, Failure) {}

}  // namespace sdk
