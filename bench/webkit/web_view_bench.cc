// Real web views on the WebKitGTK engine, under the benchmark's own Xvfb, loading a small
// page served on loopback:
//   - BM_Memory_Bare: the resident memory of a bare WebKitGTK program's process tree
//     (bare_webkit_load, in a child process) with the same page loaded;
//   - BM_Memory_WebView: this process's tree before any view, with the first view loaded,
//     after a second one, after both are released (within the engine's grace period, the
//     web context kept), and once the grace period has passed (the context and WebKit's
//     network process gone); then the time a view opened after that takes to its first
//     finished navigation (a fresh context), beside the first view's;
//   - BM_Load_WebView: the time from WebView::load to the finished navigation.
// The process tree is the root process and all its descendants (the WebKit web and
// network processes, and whatever helpers they start), the benchmark's Xvfb left out.
// Memory is VmRSS from /proc/<pid>/status summed over the tree (pages shared between the
// processes count once per process); the Pss of /proc/<pid>/smaps_rollup, which splits
// shared pages among their users, is given beside it, and RssAnon (the part of VmRSS no
// file backs). The targets are read on VmRSS: Pss moves with whatever else on the machine
// maps the same libraries (another WebKit program's run halves or doubles it).
//
// The memory benchmarks run once (one iteration each) and report in counters (MB); the
// ratios come at the end: the first view over the bare program (target at most 1.10) and
// the share of what the views took that closing them gave back (target at least 80%).

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/loopback_server.h"
#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/webkit/web_view.h"
#include "platform/webkit/webkit_gtk_engine.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/ui/web_screen_controller.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"

namespace {

using platform::WebView;

constexpr double kLoadBound = 30;    // real seconds a load may take
constexpr double kSettleSeconds = 3;  // real seconds the loop runs after a change, before measuring

// ---- process tree memory ----------------------------------------------------------------

struct TreeMemory {
  double rssMb = 0;
  double pssMb = 0;
  double anonMb = 0;  // RssAnon: the part of VmRSS that is no file's (heaps, JIT, caches)
  int processes = 0;
  std::string names;  // "name:rssMB" of every process, for the log
};

// The kB value of `key` ("VmRSS:", "Pss:") in a /proc file; 0 when absent (a kernel thread,
// a process that has just gone).
long procKb(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

// The parent of every process now running.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> result;
  DIR* proc = ::opendir("/proc");
  if (!proc) return result;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses; the last ')' ends it.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    result[static_cast<pid_t>(pid)] = parent;
  }
  ::closedir(proc);
  return result;
}

std::string processName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// `root` and its descendants, less the subtrees of `leaveOut`.
TreeMemory treeMemory(pid_t root, const std::set<pid_t>& leaveOut = {}) {
  std::map<pid_t, pid_t> parentOf = parents();
  std::multimap<pid_t, pid_t> children;
  for (auto [pid, parent] : parentOf) children.emplace(parent, pid);
  TreeMemory memory;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    if (leaveOut.count(pid)) continue;
    const std::string dir = "/proc/" + std::to_string(pid);
    long rss = procKb(dir + "/status", "VmRSS:");
    memory.rssMb += rss / 1024.0;
    memory.anonMb += procKb(dir + "/status", "RssAnon:") / 1024.0;
    memory.pssMb += procKb(dir + "/smaps_rollup", "Pss:") / 1024.0;
    ++memory.processes;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s:%.0f", memory.names.empty() ? "" : " ", processName(pid).c_str(),
                  rss / 1024.0);
    memory.names += part;
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return memory;
}

// ---- the shared setting -------------------------------------------------------------------

const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Account</title>"
    "<style>body{font-family:sans-serif;margin:16px}li{padding:4px}</style></head>"
    "<body><h1>Account</h1><p>A small page of the publisher's account area.</p>"
    "<ul><li>Profile</li><li>Security</li><li>Orders</li></ul>"
    "<script>document.title = 'Account ' + location.search;</script></body></html>";

struct World {
  World() {
    std::string error;
    display = testing_support::XvfbDisplay::forProcess(&error);
    if (!display) {
      std::fprintf(stderr, "web_view_bench: no X display: %s\n", error.c_str());
      std::exit(1);
    }
  }
  testing_support::XvfbDisplay* display = nullptr;
  bench::LoopbackServer server{[](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
  }};
  std::set<pid_t> notOurs() const { return {display->pid()}; }
};

World& world() {
  static World w;
  return w;
}

// What the benchmarks measured, for the ratios at the end.
std::optional<TreeMemory> bareLoaded;
std::optional<TreeMemory> before, firstLoaded, secondLoaded, released, graceOver;
double firstViewLoadMs = 0, viewAfterReleaseLoadMs = 0;

void setCounters(benchmark::State& state, const std::string& prefix, const TreeMemory& m) {
  state.counters[prefix + "_rss_MB"] = m.rssMb;
  state.counters[prefix + "_pss_MB"] = m.pssMb;
  state.counters[prefix + "_anon_MB"] = m.anonMb;
  state.counters[prefix + "_procs"] = m.processes;
}

// Ends the benchmark with `why`, also on standard error (a failed run's message may
// otherwise be lost among the repetitions' aggregates).
void fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "web_view_bench: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

// ---- the bare program -----------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int input = -1;   // its standard input: closing it ends the program
  int output = -1;  // its standard output
};

Child spawnBare(const std::string& url, const std::string& dataDir) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::string exe = GS_BARE_WEBKIT_LOAD;
    char* argv[] = {exe.data(), const_cast<char*>(url.c_str()), const_cast<char*>(dataDir.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return {pid, in[1], out[0]};
}

std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void BM_Memory_Bare(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    testing_support::ScopedTempDir data("gs-bench-bare-");
    Child child = spawnBare(w.server.url("/page"), data.path.string());
    if (child.pid < 0) {
      fail(state, "could not start bare_webkit_load");
      return;
    }
    std::string line = readLine(child.output);
    if (line.rfind("loaded ", 0) == 0) {
      // Let it settle as long as our views do before measuring.
      ::usleep(static_cast<useconds_t>(kSettleSeconds * 1e6));
      bareLoaded = treeMemory(child.pid);
      state.counters["load_ms"] = std::atof(line.c_str() + 7);
    } else {
      fail(state, "bare_webkit_load: " + line);
    }
    ::close(child.input);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.output);
  }
  if (bareLoaded) {
    setCounters(state, "loaded", *bareLoaded);
    std::fprintf(stderr, "bare tree: %s\n", bareLoaded->names.c_str());
  }
}

// ---- our views ------------------------------------------------------------------------------

struct Navigation : platform::WebNavigationDelegate {
  void didFinishNavigation(WebView&) override { ++finished; }
  void didFailNavigation(WebView&, const platform::Error& error, bool) override {
    ++failed;
    std::fprintf(stderr, "web_view_bench: a load failed: %s (%lld)\n", error.description.c_str(),
                 static_cast<long long>(error.code));
  }
  int finished = 0;
  int failed = 0;
};

// Loads `url` in `view` and runs the loop until it has finished; false when it failed or
// took longer than kLoadBound.
bool loadAndWait(platform::RunLoop& loop, WebView& view, Navigation& navigation, const std::string& url,
                 double* milliseconds = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const int finished = navigation.finished, failed = navigation.failed;
  platform::UrlRequest request;
  request.url = url;
  request.timeoutSeconds = 15;
  view.load(request);
  loop.runUntil([&] { return navigation.finished > finished || navigation.failed > failed; }, kLoadBound);
  if (milliseconds)
    *milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return navigation.finished > finished;
}

// After an environment (and its engine's web context) has gone: GLib's default context
// dispatched for kSettleSeconds of real time, so the context's teardown completes before
// the next environment makes a new one.
void windDown() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSettleSeconds);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ::usleep(10'000);
  }
}

void settle(platform::RunLoop& loop) {
  loop.runUntil([] { return false; }, kSettleSeconds);
}

void BM_Memory_WebView(benchmark::State& state) {
  World& w = world();
  const pid_t self = ::getpid();
  double firstLoadMs = 0, afterReleaseLoadMs = 0;
  for (auto _ : state) {
    auto env = std::make_unique<testing_support::TestEnvironment>();
    platform::RunLoop& loop = (*env)->mainLoop();
    auto navigation = std::make_shared<Navigation>();
    before = treeMemory(self, w.notOurs());

    auto first = WebView::create(env->env(), platform::Rect(0, 0, 320, 480));
    first->setNavigationDelegate(navigation);
    if (!loadAndWait(loop, *first, *navigation, w.server.url("/page?view=1"), &firstLoadMs)) {
      fail(state, "the first view did not load");
      return;
    }
    settle(loop);
    firstLoaded = treeMemory(self, w.notOurs());

    auto second = WebView::create(env->env(), platform::Rect(0, 0, 320, 480));
    second->setNavigationDelegate(navigation);
    if (!loadAndWait(loop, *second, *navigation, w.server.url("/page?view=2"))) {
      fail(state, "the second view did not load");
      return;
    }
    settle(loop);
    secondLoaded = treeMemory(self, w.notOurs());

    first.reset();
    second.reset();
    settle(loop);
    ::malloc_trim(0);  // what glibc holds of this process's freed heap goes back too
    settle(loop);
    released = treeMemory(self, w.notOurs());

    // The engine lets its web context go once the grace period has passed (virtual time
    // here); WebKit's processes then wind down in real time.
    loop.advance(platform::webkit_gtk::kWebContextGraceSeconds);
    settle(loop);
    ::malloc_trim(0);
    settle(loop);
    graceOver = treeMemory(self, w.notOurs());

    // What the next screen pays for that: a fresh context and its processes.
    auto third = WebView::create(env->env(), platform::Rect(0, 0, 320, 480));
    third->setNavigationDelegate(navigation);
    if (!loadAndWait(loop, *third, *navigation, w.server.url("/page?view=3"), &afterReleaseLoadMs)) {
      fail(state, "the view after the release did not load");
      return;
    }
    third.reset();
    env.reset();
    windDown();
  }
  state.counters["first_load_ms"] = firstLoadMs;
  state.counters["after_release_load_ms"] = afterReleaseLoadMs;
  firstViewLoadMs = firstLoadMs;
  viewAfterReleaseLoadMs = afterReleaseLoadMs;
  setCounters(state, "before", *before);
  setCounters(state, "first", *firstLoaded);
  setCounters(state, "second", *secondLoaded);
  setCounters(state, "released", *released);
  setCounters(state, "grace_over", *graceOver);
  std::fprintf(stderr, "before:   %s\nfirst:    %s\nsecond:   %s\nreleased: %s\ngrace over: %s\n",
               before->names.c_str(), firstLoaded->names.c_str(), secondLoaded->names.c_str(),
               released->names.c_str(), graceOver->names.c_str());
}

// ---- load time ------------------------------------------------------------------------------

void loadWebView(benchmark::State& state) {
  world();  // the display first: an environment puts back the variables it found
  testing_support::TestEnvironment env;
  platform::RunLoop& loop = env->mainLoop();
  auto navigation = std::make_shared<Navigation>();
  auto view = WebView::create(env.env(), platform::Rect(0, 0, 320, 480));
  view->setNavigationDelegate(navigation);
  // A first load outside the timing: the web process starts with it.
  if (!loadAndWait(loop, *view, *navigation, world().server.url("/page?warm"))) {
    fail(state, "the page did not load");
    return;
  }
  long n = 0;
  for (auto _ : state) {
    if (!loadAndWait(loop, *view, *navigation, world().server.url("/page?n=" + std::to_string(++n)))) {
      fail(state, "a load failed or timed out");
      return;
    }
  }
  state.counters["failed"] = navigation->failed;
}

// The same through the screen: from setting pageUrl (the screen's request: no cache, the
// string table's timeout, its user script and message handlers) to its finished
// navigation, as the screen counts them (the finishing scripts are then on their way).
void loadWebScreen(benchmark::State& state) {
  world();  // the display first: an environment puts back the variables it found
  testing_support::TestEnvironment env;
  if (auto files = testing_support::builtBundleFiles()) {
    testing_support::writeTestBundle(env->bundleDir(), *files);
    env->shared<sdk::SdkRuntimeState>().setBundleName(files->bundleName);
  } else {
    fail(state, "no built resource bundle");
    return;
  }
  platform::RunLoop& loop = env->mainLoop();
  auto screen = std::make_shared<sdk::WebScreenController>();
  screen->view();  // loads the view: the web view is made with it
  auto loadAndWaitScreen = [&](const std::string& url) {
    const int finished = screen->finishedNavigations();
    if (!screen->setPageUrl(url)) return false;
    return loop.runUntil([&] { return screen->finishedNavigations() > finished; }, kLoadBound);
  };
  if (!loadAndWaitScreen(world().server.url("/page?warm"))) {
    fail(state, "the page did not load");
    return;
  }
  long n = 0;
  for (auto _ : state) {
    if (!loadAndWaitScreen(world().server.url("/page?n=" + std::to_string(++n)))) {
      fail(state, "a load failed or timed out");
      return;
    }
  }
  loop.runUntilIdle();
}

void BM_Load_WebView(benchmark::State& state) {
  loadWebView(state);
  windDown();
}
void BM_Load_WebScreen(benchmark::State& state) {
  loadWebScreen(state);
  windDown();
}

BENCHMARK(BM_Memory_Bare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memory_WebView)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count: repetitions (--benchmark_repetitions) need the same count in each.
BENCHMARK(BM_Load_WebView)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_WebScreen)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void line(const char* label, const TreeMemory& m) {
  std::printf("  %-30s %7.1f %7.1f %7.1f   (%d processes)\n", label, m.rssMb, m.pssMb, m.anonMb, m.processes);
}

// The share of what the views took (second - before) that `after` gave back.
double givenBack(double before, double second, double after) {
  return second > before ? 100 * (second - after) / (second - before) : 0;
}

void report(const bench::Times& times) {
  std::printf("\nprocess tree memory, MB            VmRSS     Pss RssAnon\n");
  if (bareLoaded) line("bare WebKitGTK, page loaded", *bareLoaded);
  if (!before || !firstLoaded || !secondLoaded || !released || !graceOver) return;
  line("before any view", *before);
  line("first view loaded", *firstLoaded);
  line("second view loaded", *secondLoaded);
  line("both released, in grace period", *released);
  line("grace period over", *graceOver);
  if (bareLoaded)
    std::printf("  first view / bare program      %5.2fx  %5.2fx  %5.2fx  (target <= 1.10)\n",
                firstLoaded->rssMb / bareLoaded->rssMb, firstLoaded->pssMb / bareLoaded->pssMb,
                firstLoaded->anonMb / bareLoaded->anonMb);
  std::printf("  given back, in grace period    %5.1f%%  %5.1f%%  %5.1f%%\n",
              givenBack(before->rssMb, secondLoaded->rssMb, released->rssMb),
              givenBack(before->pssMb, secondLoaded->pssMb, released->pssMb),
              givenBack(before->anonMb, secondLoaded->anonMb, released->anonMb));
  std::printf("  given back on release          %5.1f%%  %5.1f%%  %5.1f%%  (target >= 80%%)\n",
              givenBack(before->rssMb, secondLoaded->rssMb, graceOver->rssMb),
              givenBack(before->pssMb, secondLoaded->pssMb, graceOver->pssMb),
              givenBack(before->anonMb, secondLoaded->anonMb, graceOver->anonMb));
  std::printf("  the second view took           %7.1f %7.1f %7.1f\n", secondLoaded->rssMb - firstLoaded->rssMb,
              secondLoaded->pssMb - firstLoaded->pssMb, secondLoaded->anonMb - firstLoaded->anonMb);
  std::printf("  first finished navigation:     first view %.1f ms, a view after the release %.1f ms\n",
              firstViewLoadMs, viewAfterReleaseLoadMs);
  auto view = times.find("BM_Load_WebView"), screen = times.find("BM_Load_WebScreen");
  if (view != times.end()) std::printf("  load to finished navigation:   WebView::load %.2f ms", view->second);
  if (screen != times.end()) std::printf(", pageUrl set %.2f ms", screen->second);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kReal, report);
  return bench::runBenchmarks(argc, argv, reporter);
}
