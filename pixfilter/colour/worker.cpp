#include "colour/worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include "core/library.h"

namespace {
std::atomic<bool> g_failThreads{false};
std::atomic<bool> g_holdThreads{false};
}  // namespace

CPixfiltWorker::CPixfiltWorker() = default;

CPixfiltWorker::~CPixfiltWorker() { Stop(); }

void CPixfiltWorker::FailThreadCreation(bool fail) { g_failThreads.store(fail); }

void CPixfiltWorker::HoldWokenThreads(bool hold) { g_holdThreads.store(hold); }

void CPixfiltWorker::RunJob(std::span<CPixfiltWorker> thenHelp) {
  try {
    job_->Run();
    success_ = true;
  } catch (...) {
    success_ = false;
  }
  for (auto& w : thenHelp)
    if (&w != this) w.RunHereIfNotBegun();
  done_.set();
}

bool CPixfiltWorker::Run(CPixFiltTask* job, bool asynchronous, int /*idealProcessor*/) {
  return Hand(job, asynchronous, {});
}

bool CPixfiltWorker::Hand(CPixFiltTask* job, bool asynchronous, std::span<CPixfiltWorker> siblings) {
  job_ = job;
  siblings_ = siblings;
  done_.reset();
  if (asynchronous && !thread_.joinable()) {
    try {
      if (g_failThreads.load()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      asynchronous = false;  // the band runs here rather than not at all
    }
  }
  if (!asynchronous) {
    RunJob();
    return true;
  }
  success_ = false;
  stop_.store(false);
  pending_.store(true, std::memory_order_release);
  start_.set();
  return true;
}

bool CPixfiltWorker::RunHereIfNotBegun() {
  if (!pending_.exchange(false, std::memory_order_acq_rel)) return false;
  RunJob();
  return true;
}

void CPixfiltWorker::Loop() {
  for (;;) {
    if (!start_.wait()) return;
    while (g_holdThreads.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stop_.load()) {
      success_ = false;
      return;
    }
    // Another thread may have run the job meanwhile; it set the done event.
    if (pending_.exchange(false, std::memory_order_acq_rel)) RunJob(siblings_);
  }
}

void CPixfiltWorker::Wait() {
  if (thread_.joinable()) done_.wait();
}

void CPixfiltWorker::Stop() {
  if (!thread_.joinable()) return;
  Wait();
  stop_ = true;
  start_.set();
  thread_.join();
}

void RunBands(std::span<CPixfiltWorker> workers, std::span<CPixFiltTask* const> jobs) {
  const std::size_t n = std::min(workers.size(), jobs.size());
  if (n == 0) return;
  const std::span<CPixfiltWorker> used = workers.first(n);
  for (std::size_t i = 0; i < n; ++i) used[i].Hand(jobs[i], i + 1 < n, used.first(n - 1));
  for (std::size_t i = n - 1; i-- > 0;) used[i].RunHereIfNotBegun();
  for (auto& w : used) w.Wait();
}

namespace pixkern {

std::array<CPixfiltWorker, 8>& LibraryWorkers() {
  static std::array<CPixfiltWorker, 8> workers;
  return workers;
}

namespace {
// Made at static start-up, so that the last fltUninitialize stops them.
struct WorkersAtStartUp {
  WorkersAtStartUp() {
    LibraryWorkers();
    AddReleaseHook([] {
      for (auto& w : LibraryWorkers()) w.Stop();
    });
  }
} g_workersAtStartUp;
}  // namespace

}  // namespace pixkern
