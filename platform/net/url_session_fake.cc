/*
 * Plays back scripted results for URL requests without touching a network. A started task is
 * recorded and either takes an answer at once or joins the waiting list, which complete(),
 * cancel() and the destructor empty. Each of these routes ends in deliver(), which queues the
 * completion on the delegate queue. One mutex guards the script, the records and the waiting list,
 * and it is released before deliver() is called. flush() relies on an atomic count of completions
 * queued but not yet finished.
 */
#include "platform/net/url_session_fake.h"

#include <algorithm>

#include "platform/foundation/serial_queue.h"

namespace platform {

FakeAnswer FakeAnswer::http(long statusCode, std::vector<std::uint8_t> body, HttpHeaders headers) {
  FakeAnswer answer;
  answer.statusCode = statusCode;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

// Copies the characters into the body, so the view only has to stay valid during the call.
FakeAnswer FakeAnswer::text(long statusCode, std::string_view body, HttpHeaders headers) {
  return http(statusCode, std::vector<std::uint8_t>(body.begin(), body.end()), std::move(headers));
}

// The status code keeps its default of 200, but deliver() looks at error first and never reads it.
FakeAnswer FakeAnswer::failure(Error error) {
  FakeAnswer answer;
  answer.error = std::move(error);
  return answer;
}

FakeAnswer FakeAnswer::failure(std::int64_t urlErrorCode) { return failure(url_error::make(urlErrorCode)); }

FakeUrlSession::FakeUrlSession(std::string delegateQueueLabel)
    : queue_(std::make_unique<SerialQueue>(std::move(delegateQueueLabel))) {}

FakeUrlSession::~FakeUrlSession() {
  std::vector<Pending> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole list under the lock means a late complete() or cancel() finds nothing, so
    // no task is ended twice.
    left.swap(pending_);
  }
  for (auto& task : left)
    deliver(std::move(task.completion), task.request.url, FakeAnswer::failure(url_error::kCancelled));
  // The queued completions must finish while the queue and the other members still exist.
  flush();
}

// Only requests started later see the answer; a task already waiting is not matched again.
void FakeUrlSession::enqueueAnswer(std::string urlPrefix, FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_[std::move(urlPrefix)].push_back(std::move(answer));
}

void FakeUrlSession::setDefaultAnswer(std::optional<FakeAnswer> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultAnswer_ = std::move(answer);
}

std::size_t FakeUrlSession::unusedAnswerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  // Used-up prefixes stay in the map with an empty list, so the lists are summed instead of
  // counting keys.
  for (const auto& [prefix, answers] : script_) count += answers.size();
  return count;
}

std::vector<UrlRequest> FakeUrlSession::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t FakeUrlSession::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

std::vector<TaskId> FakeUrlSession::pendingTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TaskId> ids;
  for (const auto& task : pending_) ids.push_back(task.id);
  return ids;
}

std::optional<UrlRequest> FakeUrlSession::pendingRequest(TaskId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& task : pending_)
    if (task.id == id) return task.request;
  return std::nullopt;
}

std::vector<TaskId> FakeUrlSession::cancelledTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

// The caller must hold mutex_. Removes the answer it picks from the script, whereas the default
// answer is copied out and serves any number of requests.
std::optional<FakeAnswer> FakeUrlSession::takeAnswerLocked(const std::string& url) {
  // std::map orders prefixes, so walking backwards meets longer matches of one stem first;
  // compare lengths anyway, as unrelated keys interleave.
  std::vector<FakeAnswer>* best = nullptr;
  std::size_t bestLength = 0;
  for (auto& [prefix, answers] : script_) {
    // A prefix with no answers left is skipped, which lets a shorter one that still has some take
    // over.
    if (answers.empty() || url.compare(0, prefix.size(), prefix) != 0) continue;
    if (!best || prefix.size() > bestLength) {
      best = &answers;
      bestLength = prefix.size();
    }
  }
  if (best) {
    FakeAnswer answer = std::move(best->front());
    best->erase(best->begin());
    return answer;
  }
  return defaultAnswer_;
}

TaskId FakeUrlSession::dataTask(UrlRequest request, DataTaskCompletion completion) {
  std::optional<FakeAnswer> answer;
  TaskId id = 0;
  // Copied first because request may be moved into the waiting list, while deliver() needs the URL
  // in the other case.
  std::string url = request.url;
  {
    // Numbering, recording and matching share one lock, so ids rise in the same order as requests_
    // even with several calling threads.
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    requests_.push_back(request);
    answer = takeAnswerLocked(url);
    if (!answer) pending_.push_back(Pending{id, std::move(request), std::move(completion)});
  }
  // The completion may run on the delegate queue before the caller has received the id.
  if (answer) deliver(std::move(completion), url, std::move(*answer));
  return id;
}

bool FakeUrlSession::complete(TaskId id, FakeAnswer answer) {
  Pending task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
    if (it == pending_.end()) return false;
    task = std::move(*it);
    // Removal under the lock decides who ends the task: a second complete() or a cancel() for this
    // id no longer finds it.
    pending_.erase(it);
  }
  deliver(std::move(task.completion), task.request.url, std::move(answer));
  return true;
}

// Does nothing for an id that is not waiting, including one whose answer is already queued; that
// completion still runs with its answer.
void FakeUrlSession::cancel(TaskId id) {
  Pending task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
    if (it == pending_.end()) return;
    task = std::move(*it);
    pending_.erase(it);
    cancelled_.push_back(id);
  }
  deliver(std::move(task.completion), task.request.url, FakeAnswer::failure(url_error::kCancelled));
}

SerialQueue& FakeUrlSession::delegateQueue() { return *queue_; }

void FakeUrlSession::flush() {
  // A completion may start a task that is answered at once; it is counted before the one
  // that started it ends, so the loop goes on until the queue is quiet.
  for (int round = 0; round < 1000 && outstanding_->load() > 0; ++round) queue_->sync([] {});
}

void FakeUrlSession::deliver(DataTaskCompletion completion, const std::string& url, FakeAnswer answer) {
  // Counted before queueing, otherwise flush() could read zero while this completion is still on
  // its way.
  outstanding_->fetch_add(1);
  queue_->async([counter = outstanding_, completion = std::move(completion), url,
                 answer = std::move(answer)]() mutable {
    // Lowers the count on every way out, and only after the completion has returned. If the
    // completion starts an answered task, the count goes 1, 2, 1 and never touches zero in
    // between.
    struct Done {
      std::atomic<int>& count;
      ~Done() { count.fetch_sub(1); }
    } done{*counter};
    if (!completion) return;
    if (answer.error) {
      Error error = std::move(*answer.error);
      // Adds the request URL only to URL errors that lack one, so a value set by the test is kept.
      if (error.domain == url_error::kDomain && !error.userInfo.contains(url_error::kFailingUrlKey))
        error.userInfo[url_error::kFailingUrlKey] = url;
      completion(std::nullopt, std::nullopt, std::move(error));
      return;
    }
    UrlResponse response;
    response.statusCode = answer.statusCode;
    response.headers = std::move(answer.headers);
    response.url = url;
    completion(std::move(answer.body), std::move(response), std::nullopt);
  });
}

}  // namespace platform
