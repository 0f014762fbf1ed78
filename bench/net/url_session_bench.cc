// One loopback round trip through CurlUrlSession (worker thread, multi handle, delegate
// queue hop) beside the raw library cost it stands on: a reused curl easy handle doing
// curl_easy_perform on the calling thread. Same server, same request, same run.

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "bench/support/loopback_server.h"
#include "bench/support/ratio_report.h"
#include "platform/foundation/serial_queue.h"
#include "platform/net/url_session_curl.h"

namespace {

bench::LoopbackServer& peer() {
  static bench::LoopbackServer instance([](httplib::Server& server) {
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
  });
  return instance;
}

std::string body(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

void RoundTrip_Baseline(benchmark::State& state) {
  const std::string payload = body(static_cast<std::size_t>(state.range(0)));
  const std::string url = peer().url("/echo");
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  std::string answer;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &bench::appendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  const std::size_t connectionsBefore = peer().connections();
  for (auto _ : state) {
    answer.clear();
    if (curl_easy_perform(easy) != CURLE_OK || answer.size() != payload.size()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // Connections opened while it ran: 0 or 1 when keep-alive holds.
  state.counters["connections"] = static_cast<double>(peer().connections() - connectionsBefore);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

void RoundTrip_UrlSession(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string payload = body(size);
  platform::CurlUrlSession session;
  platform::UrlRequest request;
  request.url = peer().url("/echo");
  request.method = "POST";
  request.body.assign(payload.begin(), payload.end());
  // cpp-httplib refuses form-encoded bodies (curl's default type) over 8 KB.
  request.headers = {{"Content-Type", "application/octet-stream"}};
  std::mutex mutex;
  std::condition_variable changed;
  const std::size_t connectionsBefore = peer().connections();
  for (auto _ : state) {
    bool done = false;
    bool ok = false;
    session.dataTask(request, [&](auto data, auto response, auto error) {
      std::lock_guard<std::mutex> lock(mutex);
      ok = !error && data && data->size() == size;
      done = true;
      changed.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return done; });
    if (!ok) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // Connections opened while it ran: 0 or 1 when keep-alive holds.
  state.counters["connections"] = static_cast<double>(peer().connections() - connectionsBefore);
}

BENCHMARK(RoundTrip_Baseline)->Arg(64)->Arg(16 << 10)->UseRealTime();
BENCHMARK(RoundTrip_UrlSession)->Arg(64)->Arg(16 << 10)->UseRealTime();

}  // namespace

// The usual table, then each session figure over its baseline.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::RatioReporter reporter(bench::NameKey::kFullName, bench::TimeKind::kReal, [](const bench::Times& times) {
    std::printf("\nUrlSession round trip over a reused curl easy handle (median when repeated):\n");
    bench::printBaselineRatios(times);
  });
  return bench::runBenchmarks(argc, argv, reporter);
}
