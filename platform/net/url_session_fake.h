#pragma once
// A URL session for tests: answers come from a script the test writes (per URL, in
// order), every request is recorded, and a request without a scripted answer waits until
// the test completes it. Completions run on the fake's own delegate queue, exactly once
// per task, as with the real session.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/url_session.h"

namespace platform {

struct FakeAnswer {
  long statusCode = 200;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
  // Set: the task fails with this error (no data, no response) instead of answering.
  std::optional<Error> error;

  static FakeAnswer http(long statusCode, std::vector<std::uint8_t> body = {}, HttpHeaders headers = {});
  static FakeAnswer text(long statusCode, std::string_view body, HttpHeaders headers = {});
  static FakeAnswer failure(Error error);
  // A url_error code (url_error::kTimedOut, ...) with its usual description.
  static FakeAnswer failure(std::int64_t urlErrorCode);
};

class FakeUrlSession final : public UrlSession {
 public:
  explicit FakeUrlSession(std::string delegateQueueLabel = "platform.net.fake-url-session");
  // Pending tasks complete as cancelled; waits for every completion to run.
  ~FakeUrlSession() override;

  // Scripts one answer for the next request whose URL equals urlPrefix or starts with it
  // (so a query or signature appended to a path still matches); answers for one prefix go
  // out in the order they were added. When several prefixes match, the longest with an
  // answer left wins. A request that matches nothing waits (see complete()) unless a
  // default answer is set.
  void enqueueAnswer(std::string urlPrefix, FakeAnswer answer);
  // The answer for requests no scripted answer matches; nullopt (the default): they wait.
  void setDefaultAnswer(std::optional<FakeAnswer> answer);
  // Scripted answers not used yet, over all prefixes.
  std::size_t unusedAnswerCount() const;

  // Every request started, in order.
  std::vector<UrlRequest> requests() const;
  std::size_t requestCount() const;
  // Tasks still waiting for an answer, oldest first, and what they asked for.
  std::vector<TaskId> pendingTasks() const;
  std::optional<UrlRequest> pendingRequest(TaskId id) const;
  // Answers a waiting task; false when it is not waiting (answered, cancelled, unknown).
  bool complete(TaskId id, FakeAnswer answer);
  // Tasks ended through cancel(), in order.
  std::vector<TaskId> cancelledTasks() const;

  // Returns once every completion queued so far has run on the delegate queue. Call it
  // from the test's thread, never from a completion.
  void flush();

  TaskId dataTask(UrlRequest request, DataTaskCompletion completion) override;
  void cancel(TaskId id) override;
  SerialQueue& delegateQueue() override;

 private:
  struct Pending {
    TaskId id = 0;
    UrlRequest request;
    DataTaskCompletion completion;
  };
  std::optional<FakeAnswer> takeAnswerLocked(const std::string& url);
  void deliver(DataTaskCompletion completion, const std::string& url, FakeAnswer answer);

  std::unique_ptr<SerialQueue> queue_;
  // Completions queued and not yet run; shared with them (the queue may outlive a member).
  std::shared_ptr<std::atomic<int>> outstanding_ = std::make_shared<std::atomic<int>>(0);
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeAnswer>> script_;
  std::optional<FakeAnswer> defaultAnswer_;
  std::vector<UrlRequest> requests_;
  std::vector<Pending> pending_;
  std::vector<TaskId> cancelled_;
  TaskId nextId_ = 1;
};

}  // namespace platform
