// What file coordination adds to a log writer's batch append, beside the same append
// without it, and the coordination span alone beside the least a cross-process span can
// cost (an OFD lock and unlock on an open file under an in-process mutex).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/foundation/file_coordinator.h"

namespace {

std::filesystem::path benchDir() {
  static const std::filesystem::path dir = [] {
    // mkdtemp rewrites the six X's in place, so it needs the string's own writable buffer, and the
    // path is taken from tmpl only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "gs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void appendBatch(const std::filesystem::path& file, const std::string& batch) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  // A short write counts as a failure too, since the append benchmarks report a full batch of
  // bytes for each iteration.
  if (::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) std::abort();
  ::close(fd);
}

// A batch of log lines, as the file destination writes it in one go.
void BM_AppendBaseline(benchmark::State& state) {
  auto file = benchDir() / "baseline.log";
  std::string batch(static_cast<std::size_t>(state.range(0)), 'x');
  long n = 0;
  for (auto _ : state) {
    appendBatch(file, batch);
    // Empties the file after every 4096 batches to bound its size: 16 MiB with 4096-byte batches,
    // 256 MiB with 64 KiB ones. BM_AppendCoordinated does the same, so the cost falls on both.
    if (++n % 4096 == 0) ::truncate(file.c_str(), 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AppendBaseline)->Arg(4096)->Arg(64 * 1024);

void BM_AppendCoordinated(benchmark::State& state) {
  auto file = benchDir() / "coordinated.log";
  std::string batch(static_cast<std::size_t>(state.range(0)), 'x');
  platform::FileCoordinator coordinator;
  long n = 0;
  for (auto _ : state) {
    coordinator.coordinateWriting(file, [&](const std::filesystem::path& p) { appendBatch(p, batch); });
    if (++n % 4096 == 0) ::truncate(file.c_str(), 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AppendCoordinated)->Arg(4096)->Arg(64 * 1024);

void BM_SpanBaseline(benchmark::State& state) {
  auto lockFile = benchDir() / ".baseline.lock";
  // A write lock needs a descriptor open for writing. It stays open for the whole run, so opening
  // is not timed.
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::mutex mutex;
  // Zeroed because the OFD commands require l_pid to be 0.
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  lock.l_start = 12345;
  lock.l_len = 1;
  for (auto _ : state) {
    // An OFD lock belongs to the open file description, so threads sharing fd would not exclude
    // one another by it; the mutex does that.
    std::lock_guard<std::mutex> guard(mutex);
    lock.l_type = F_WRLCK;
    ::fcntl(fd, F_OFD_SETLKW, &lock);
    benchmark::ClobberMemory();
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lock);
  }
  ::close(fd);
}
BENCHMARK(BM_SpanBaseline);

void BM_SpanCoordinated(benchmark::State& state) {
  auto file = benchDir() / "span.log";
  platform::FileCoordinator coordinator;
  for (auto _ : state) {
    // The body is the same compiler barrier as in BM_SpanBaseline, which leaves the coordinator's
    // own cost.
    coordinator.coordinateWriting(file, [](const std::filesystem::path&) { benchmark::ClobberMemory(); });
  }
}
BENCHMARK(BM_SpanCoordinated);

void BM_ReadSpanCoordinated(benchmark::State& state) {
  auto file = benchDir() / "span.log";
  platform::FileCoordinator coordinator;
  for (auto _ : state) {
    coordinator.coordinateReading(file, [](const std::filesystem::path&) { benchmark::ClobberMemory(); });
  }
}
BENCHMARK(BM_ReadSpanCoordinated);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Must follow the last benchmark, as they share this folder. An unknown argument returns
  // earlier, before benchDir() has made one.
  std::filesystem::remove_all(benchDir());
  return 0;
}
