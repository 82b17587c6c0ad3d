#include "qel_parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace qel {
namespace {
std::atomic<int> g_threads{0};
}

void setParallelThreads(int threads) { g_threads.store(std::max(0, threads)); }

int parallelThreads() {
  const int t = g_threads.load();
  if (t > 0) return t;
  // QEL_THREADS limits every module of the process (benchmarks, diagnosis).
  if (const char* env = std::getenv("QEL_THREADS")) {
    const int n = std::atoi(env);
    if (n > 0) return n;
  }
#if defined(_OPENMP)
  return omp_get_num_procs();
#else
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#endif
}

void parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body) {
  if (count <= 0) return;
  const int threads = static_cast<int>(std::min<std::int64_t>(parallelThreads(), count));
  if (threads <= 1) {
    for (std::int64_t i = 0; i < count; ++i) body(i);
    return;
  }
#if defined(_OPENMP)
#pragma omp parallel for schedule(static) num_threads(threads)
  for (std::int64_t i = 0; i < count; ++i) body(i);
#else
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads - 1));
  auto run = [&](int part) {
    const std::int64_t begin = count * part / threads, end = count * (part + 1) / threads;
    for (std::int64_t i = begin; i < end; ++i) body(i);
  };
  for (int part = 1; part < threads; ++part) workers.emplace_back(run, part);
  run(0);
  for (auto& w : workers) w.join();
#endif
}

}  // namespace qel
