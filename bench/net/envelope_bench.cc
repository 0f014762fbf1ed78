// The request envelope and the transport, each beside the raw library cost it stands on,
// in one run:
//   - building, encoding and signing a 2 KB request as ApiClient::post does (envelope,
//     pretty JSON, gzip, mask, signature, URL and headers) against a raw JSON dump of the
//     same object, a reused deflate stream into a preallocated buffer and the two MD5
//     digests;
//   - decoding a 1 KB answer (header restored, inflated, strictly parsed) against a
//     reused inflate stream and a plain JSON parse;
//   - a loopback round trip of already-encoded bytes through HttpTransport, main queue to
//     main queue (network thread, delegate queue, decode and parse, hop back), against a
//     blocking curl_easy_perform with a reused handle to the same server; the URL session
//     alone on the same request shows how the figure splits. The target is set against
//     the same blocking post under the transport's threading contract (BM_RoundTrip_
//     CurlWorker: handed to a worker thread, one post back to the main queue);
//     BM_RoundTrip_CurlWorkerDecoded is that baseline doing the transport's whole job
//     (the answer decoded and parsed on the worker), for how much of the gap is that job.
//     The transport and the baseline are also taken in turn within one benchmark
//     (BM_RoundTrip_Paired/0, /1 with decoding), so both meet the same moments of a noisy
//     machine; its ratio is the steadier figure on a virtual machine. The round trips
//     also report the process's CPU time per trip (user_us, system_us: every thread, the
//     server's included) and its context switches.
// The ratios are printed at the end (medians with --benchmark_repetitions).

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/loopback_server.h"
#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/api_client.h"
#include "sdk/net/body_codec.h"
#include "sdk/net/http_transport.h"
#include "sdk/net/net_strings.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::Json;

// One environment for the whole run: real time, a scratch container, the built bundle.
struct BenchWorld {
  static platform::EnvironmentOptions options() {
    platform::EnvironmentOptions o;
    o.containerDir = std::filesystem::temp_directory_path() / "gs-envelope-bench";
    o.bundleDir = GS_APP_DIR;
    return o;
  }
  BenchWorld() : env(options()) {
    env.shared<sdk::SdkRuntimeState>().setBundleName("SdkBundleMarker");
    if (env.shared<sdk::SdkRuntimeState>().strings().view<sdk::NetStrings>().timestampKey().empty()) {
      std::fprintf(stderr, "envelope_bench: no string table under %s\n", GS_APP_DIR);
      std::exit(1);
    }
  }
  platform::Environment env;
};

platform::Environment& environment() {
  static BenchWorld world;
  return world.env;
}

// Operation parameters of about 2 KB of JSON once the envelope is added.
const Json& params() {
  static const Json value = [] {
    Json json = Json::object();
    json["bundle_id"] = "com.example.game";
    json["device"] = {{"id", "8C1F2E3D-4B5A-6978-8796-A5B4C3D2E1F0"}, {"model", "iPhone15,2"}};
    for (int i = 0; platform::toPrettyJsonText(json).size() < 2000; ++i)
      json["param" + std::to_string(i)] = "value-" + std::to_string(i * 2654435761u % 100000);
    return json;
  }();
  return value;
}

// ---- building a request -----------------------------------------------------------------

void BM_BuildRequest_Sdk(benchmark::State& state) {
  auto client = std::make_shared<sdk::ApiClient>(environment());
  const std::string url = "http://127.0.0.1:1/api/role_report";
  for (auto _ : state) {
    std::optional<std::string> json = client->serializeWithEnvelope(params());
    auto request = client->buildRequest(url, std::span<const std::uint8_t>(
                                                 reinterpret_cast<const std::uint8_t*>(json->data()), json->size()));
    benchmark::DoNotOptimize(request);
  }
  state.counters["json_bytes"] = static_cast<double>(client->serializeWithEnvelope(params())->size());
}

struct Md5 {
  Md5() : md(EVP_MD_fetch(nullptr, "MD5", nullptr)), ctx(EVP_MD_CTX_new()) {}
  ~Md5() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  void hex(const void* data, std::size_t size, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data, size);
    EVP_DigestFinal_ex(ctx, digest, &length);
    for (unsigned i = 0; i < length; ++i) {
      out[2 * i] = kDigits[digest[i] >> 4];
      out[2 * i + 1] = kDigits[digest[i] & 15];
    }
  }
  EVP_MD* md;
  EVP_MD_CTX* ctx;
};

void BM_BuildRequest_Raw(benchmark::State& state) {
  // The same object the SDK writes: the parameters with a timestamp.
  Json body = params();
  body["timestamp"] = "1767225600";
  const std::string key = *environment().shared<sdk::SdkRuntimeState>().signKey();
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  Bytes out(16384);
  Md5 md5;
  std::string inner(32 + key.size(), '\0');
  std::copy(key.begin(), key.end(), inner.begin() + 32);
  char signature[33] = {};
  for (auto _ : state) {
    std::string json = body.dump(2);
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(json.data());
    z.avail_in = static_cast<uInt>(json.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t packed = out.size() - z.avail_out;
    md5.hex(out.data(), packed, inner.data());
    md5.hex(inner.data(), inner.size(), signature);
    benchmark::DoNotOptimize(signature);
  }
  deflateEnd(&z);
}

// ---- decoding an answer -----------------------------------------------------------------

const Json& answer() {
  static const Json value = [] {
    Json data = Json::object();
    for (int i = 0; platform::toJsonText(data).size() < 900; ++i)
      data["field" + std::to_string(i)] = "answer-" + std::to_string(i * 40503u % 10000);
    return Json{{"status", "success"}, {"data", data}};
  }();
  return value;
}

const Bytes& encodedAnswer() {
  static const Bytes bytes = [] {
    std::string text = platform::toJsonText(answer());
    return *sdk::BodyCodec::encode(Bytes(text.begin(), text.end()));
  }();
  return bytes;
}

void BM_DecodeAnswer_Sdk(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Bytes> json = sdk::BodyCodec::decode(encodedAnswer());
    std::optional<Json> parsed = platform::parseJson(std::span<const std::uint8_t>(*json));
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["json_bytes"] = static_cast<double>(platform::toJsonText(answer()).size());
}

void BM_DecodeAnswer_Raw(benchmark::State& state) {
  // Plain gzip bytes (what the masked header is restored to).
  Bytes gz = encodedAnswer();
  const unsigned char header[] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), gz.begin());
  z_stream z{};
  inflateInit2(&z, 47);
  std::string out(8192, '\0');
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = gz.data();
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    Json parsed = Json::parse(out.data(), out.data() + (out.size() - z.avail_out));
    benchmark::DoNotOptimize(parsed);
  }
  inflateEnd(&z);
}

// ---- loopback round trip ----------------------------------------------------------------

// The whole process's CPU time in user space and in the kernel (every thread: the
// caller, the session's, the server's) and context switches over a round-trip
// benchmark's loop, per iteration. On one CPU a
// trip's real time is mostly this CPU time, which other load on the machine moves less.
//
// With an allocation counter preloaded (a library exporting `long gs_alloc_count(void)`,
// the calls to malloc, calloc and realloc so far), also the allocations per iteration.
class ProcessUsage {
 public:
  explicit ProcessUsage(benchmark::State& state)
      : state_(state), allocCount_(allocCounter()), startAllocs_(allocCount_ ? allocCount_() : 0), start_(read()) {}
  ~ProcessUsage() {
    const rusage end = read();
    if (allocCount_)
      state_.counters["allocs"] =
          benchmark::Counter(static_cast<double>(allocCount_() - startAllocs_), benchmark::Counter::kAvgIterations);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    const double user = us(end.ru_utime) - us(start_.ru_utime);
    const double system = us(end.ru_stime) - us(start_.ru_stime);
    const double switches = static_cast<double>(end.ru_nvcsw + end.ru_nivcsw - start_.ru_nvcsw - start_.ru_nivcsw);
    state_.counters["user_us"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
    state_.counters["system_us"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
    state_.counters["switches"] = benchmark::Counter(switches, benchmark::Counter::kAvgIterations);
  }
  ProcessUsage(const ProcessUsage&) = delete;
  ProcessUsage& operator=(const ProcessUsage&) = delete;

 private:
  static rusage read() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
  }
  using AllocCount = long (*)();
  static AllocCount allocCounter() {
    return reinterpret_cast<AllocCount>(dlsym(RTLD_DEFAULT, "gs_alloc_count"));
  }
  benchmark::State& state_;
  AllocCount allocCount_;
  long startAllocs_;
  rusage start_;
};

bench::LoopbackServer& peer() {
  static bench::LoopbackServer instance([](httplib::Server& server) {
    std::string text = platform::toJsonText(Json{{"status", "success"}});
    Bytes encoded = *sdk::BodyCodec::encode(Bytes(text.begin(), text.end()));
    server.Post("/api/op", [reply = std::string(encoded.begin(), encoded.end())](const httplib::Request&,
                                                                                  httplib::Response& res) {
      res.set_content(reply, "application/octet-stream");
    });
  });
  return instance;
}

// The request the SDK sends: 2 KB of parameters, enveloped, encoded and signed.
std::shared_ptr<const platform::UrlRequest> encodedRequest() {
  static std::shared_ptr<const platform::UrlRequest> request = [] {
    auto client = std::make_shared<sdk::ApiClient>(environment());
    std::string json = *client->serializeWithEnvelope(params());
    return client->buildRequest(peer().url("/api/op"), std::span<const std::uint8_t>(
                                                         reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  }();
  return request;
}

// One round trip through the transport, main queue to main queue; false on failure.
bool transportRoundTrip(sdk::HttpTransport& transport, platform::RunLoop& loop,
                        const std::shared_ptr<const platform::UrlRequest>& request) {
  bool done = false;
  bool ok = false;
  transport.sendRequest(
      request, sdk::BodyCodec::decode, [&](const Json&) { ok = done = true; },
      [&](const std::optional<platform::Error>& error) {
        if (error) std::fprintf(stderr, "round trip: %s\n", error->description.c_str());
        done = true;
      },
      0);
  loop.runUntil([&] { return done; }, 10.0);
  return ok;
}

void BM_RoundTrip_Transport(benchmark::State& state) {
  platform::Environment& env = environment();
  sdk::HttpTransport& transport = env.shared<sdk::HttpTransport>();
  auto request = encodedRequest();
  platform::RunLoop& loop = env.mainLoop();
  const std::size_t connectionsBefore = peer().connections();
  ProcessUsage usage(state);
  for (auto _ : state) {
    if (!transportRoundTrip(transport, loop, request)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // Connections opened while it ran: 0 or 1 when keep-alive holds.
  state.counters["connections"] = static_cast<double>(peer().connections() - connectionsBefore);
}

// The URL session alone on the same request (its worker thread and delegate queue, no
// decoding, no hop back to the main queue): how the transport's figure splits.
void BM_RoundTrip_UrlSession(benchmark::State& state) {
  platform::UrlSession& session = environment().shared<platform::UrlSession>();
  auto request = encodedRequest();
  std::mutex mutex;
  std::condition_variable changed;
  const std::size_t connectionsBefore = peer().connections();
  ProcessUsage usage(state);
  for (auto _ : state) {
    bool done = false;
    bool ok = false;
    session.dataTask(*request, [&](auto data, auto, auto error) {
      std::lock_guard<std::mutex> lock(mutex);
      ok = !error && data && !data->empty();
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

// A blocking post with one reused easy handle: the raw round trip.
class BlockingCurl {
 public:
  explicit BlockingCurl(const platform::UrlRequest& request) : easy_(curl_easy_init()) {
    headers_ = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers) headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &bench::appendToString);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
  }
  ~BlockingCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  BlockingCurl(const BlockingCurl&) = delete;
  BlockingCurl& operator=(const BlockingCurl&) = delete;

  bool post() {
    answer_.clear();
    CURLcode rc = curl_easy_perform(easy_);
    if (rc == CURLE_OK && !answer_.empty()) return true;
    std::fprintf(stderr, "curl: %s, %zu bytes\n", curl_easy_strerror(rc), answer_.size());
    return false;
  }

  // The last answer through the transport's own decoding: the body codec, then the strict
  // JSON parser; true for an object.
  bool decodeAnswer() const {
    std::optional<Bytes> json = sdk::BodyCodec::decode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(answer_.data()), answer_.size()));
    if (!json) return false;
    std::optional<Json> parsed = platform::parseJson(std::span<const std::uint8_t>(*json));
    return parsed && parsed->is_object();
  }

 private:
  CURL* easy_;
  curl_slist* headers_ = nullptr;
  std::string answer_;
};

void BM_RoundTrip_Curl(benchmark::State& state) {
  BlockingCurl curl(*encodedRequest());
  const std::size_t connectionsBefore = peer().connections();
  ProcessUsage usage(state);
  for (auto _ : state) {
    if (!curl.post()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // Connections opened while it ran: 0 or 1 when keep-alive holds.
  state.counters["connections"] = static_cast<double>(peer().connections() - connectionsBefore);
}

// The same blocking post under the transport's threading contract: the main queue hands
// the request to a worker thread, which posts once back to the main queue with the
// answer; the best a transport that keeps the main thread free can do. With `decode` the
// worker also decodes and parses the answer as the transport does before it posts back
// (the same work done, beside the plain figure the target is set against).
class CurlOnWorker {
 public:
  CurlOnWorker(const platform::UrlRequest& request, platform::RunLoop& loop, bool decode = false)
      : curl_(request), loop_(loop), decode_(decode), worker_([this] { run(); }) {}
  ~CurlOnWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_one();
    worker_.join();
  }
  CurlOnWorker(const CurlOnWorker&) = delete;
  CurlOnWorker& operator=(const CurlOnWorker&) = delete;

  // One round trip, main queue to main queue; false on failure.
  bool post() {
    bool done = false;
    bool ok = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reply_ = [&](bool result) { ok = result, done = true; };
    }
    wanted_.notify_one();
    loop_.runUntil([&] { return done; }, 10.0);
    return ok;
  }

 private:
  void run() {
    for (;;) {
      std::function<void(bool)> reply;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [&] { return stopping_ || reply_; });
        if (stopping_) return;
        reply = std::move(reply_);
        reply_ = nullptr;
      }
      bool ok = curl_.post() && (!decode_ || curl_.decodeAnswer());
      loop_.async([reply = std::move(reply), ok] { reply(ok); });
    }
  }

  BlockingCurl curl_;
  platform::RunLoop& loop_;
  const bool decode_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::function<void(bool)> reply_;
  bool stopping_ = false;
  std::thread worker_;
};

void BM_RoundTrip_CurlWorker(benchmark::State& state) {
  CurlOnWorker curl(*encodedRequest(), environment().mainLoop(), /*decode=*/false);
  ProcessUsage usage(state);
  for (auto _ : state) {
    if (!curl.post()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
}

void BM_RoundTrip_CurlWorkerDecoded(benchmark::State& state) {
  CurlOnWorker curl(*encodedRequest(), environment().mainLoop(), /*decode=*/true);
  ProcessUsage usage(state);
  for (auto _ : state) {
    if (!curl.post()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
}

// The two round trips taken in turn, each iteration one of each (which goes first
// alternates), so that both sides meet the same moments of a noisy machine; the median of
// each side's single trips and their ratio are reported per run. The argument is the
// baseline's `decode`.
std::map<bool, std::vector<double>> pairedRatios;

double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_RoundTrip_Paired(benchmark::State& state) {
  platform::Environment& env = environment();
  sdk::HttpTransport& transport = env.shared<sdk::HttpTransport>();
  platform::RunLoop& loop = env.mainLoop();
  auto request = encodedRequest();
  const bool decode = state.range(0) != 0;
  CurlOnWorker curl(*request, loop, decode);
  std::vector<double> sdkTimes, rawTimes;
  bool sdkFirst = false;
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto&& trip, std::vector<double>& into) {
    const Clock::time_point start = Clock::now();
    bool ok = trip();
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return ok;
  };
  for (auto _ : state) {
    sdkFirst = !sdkFirst;
    auto sdkTrip = [&] { return transportRoundTrip(transport, loop, request); };
    auto rawTrip = [&] { return curl.post(); };
    bool ok = sdkFirst ? timed(sdkTrip, sdkTimes) && timed(rawTrip, rawTimes)
                       : timed(rawTrip, rawTimes) && timed(sdkTrip, sdkTimes);
    if (!ok) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  const double sdk = median(sdkTimes), raw = median(rawTimes);
  state.counters["transport_us"] = sdk;
  state.counters["curl_worker_us"] = raw;
  if (raw > 0) {
    state.counters["ratio"] = sdk / raw;
    // The library's short trial runs that size the iteration count are left out.
    if (rawTimes.size() >= 100) pairedRatios[decode].push_back(sdk / raw);
  }
}

BENCHMARK(BM_BuildRequest_Sdk);
BENCHMARK(BM_BuildRequest_Raw);
BENCHMARK(BM_DecodeAnswer_Sdk);
BENCHMARK(BM_DecodeAnswer_Raw);
BENCHMARK(BM_RoundTrip_Transport)->UseRealTime();
BENCHMARK(BM_RoundTrip_UrlSession)->UseRealTime();
BENCHMARK(BM_RoundTrip_Curl)->UseRealTime();
BENCHMARK(BM_RoundTrip_CurlWorker)->UseRealTime();
BENCHMARK(BM_RoundTrip_CurlWorkerDecoded)->UseRealTime();
BENCHMARK(BM_RoundTrip_Paired)->Arg(0)->Arg(1)->UseRealTime();

// Each SDK figure over its baseline (real time; medians when repeated), with its target
// where it has one.
void printRatios(const bench::Times& times) {
  const struct {
    const char* sdk;
    const char* raw;
    double target;
  } pairs[] = {{"BM_BuildRequest_Sdk", "BM_BuildRequest_Raw", 1.3},
               {"BM_DecodeAnswer_Sdk", "BM_DecodeAnswer_Raw", 1.3},
               {"BM_RoundTrip_Transport", "BM_RoundTrip_CurlWorker", 1.1},
               {"BM_RoundTrip_Transport", "BM_RoundTrip_CurlWorkerDecoded", 0},
               {"BM_RoundTrip_Transport", "BM_RoundTrip_Curl", 0},
               {"BM_RoundTrip_UrlSession", "BM_RoundTrip_Curl", 0},
               {"BM_RoundTrip_Transport", "BM_RoundTrip_UrlSession", 0}};
  std::printf("\n");
  for (const auto& p : pairs) {
    std::optional<double> r = bench::ratio(times, p.sdk, p.raw);
    if (!r) continue;
    std::printf("%-24s %9.1f us / %-24s %9.1f us = %.2fx", p.sdk, times.at(p.sdk) / 1e3, p.raw,
                times.at(p.raw) / 1e3, *r);
    if (p.target > 0) std::printf(" (target %.2fx)", p.target);
    std::printf("\n");
  }
  for (auto& [decode, ratios] : pairedRatios) {
    std::printf("%-24s transport / curl on a worker%s, trips in turn: %.2fx over %zu runs%s\n",
                decode ? "BM_RoundTrip_Paired/1" : "BM_RoundTrip_Paired/0", decode ? " decoding as it does" : "",
                median(ratios), ratios.size(), decode ? "" : " (target 1.10x)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, printRatios);
  return bench::runBenchmarks(argc, argv, reporter);
}
