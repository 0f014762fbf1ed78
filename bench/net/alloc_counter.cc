// An allocation counter to preload into a benchmark program:
//   LD_PRELOAD=build-bench/bench/net/libgs_alloc_counter.so build-bench/bench/envelope_bench ...
// Every malloc, calloc and realloc of the process is counted (glibc's own allocator does
// the work); the round-trip benchmarks read the count through gs_alloc_count and report
// the allocations per trip.

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

namespace {
std::atomic<long> allocations{0};
}

void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

long gs_alloc_count(void) { return allocations.load(std::memory_order_relaxed); }
}
