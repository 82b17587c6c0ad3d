#include "colour/worker.h"

#include <atomic>
#include <system_error>

#include "core/library.h"

namespace {
std::atomic<bool> g_failThreads{false};
}  // namespace

CPixfiltWorker::CPixfiltWorker() = default;

CPixfiltWorker::~CPixfiltWorker() { Stop(); }

void CPixfiltWorker::FailThreadCreation(bool fail) { g_failThreads.store(fail); }

void CPixfiltWorker::RunJob() {
  try {
    job_->Run();
    success_ = true;
  } catch (...) {
    success_ = false;
  }
  done_.set();
}

bool CPixfiltWorker::Run(CPixFiltTask* job, bool asynchronous, int /*idealProcessor*/) {
  job_ = job;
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
  stop_ = false;
  start_.set();
  return true;
}

void CPixfiltWorker::Loop() {
  for (;;) {
    if (!start_.wait()) return;
    if (stop_) {
      success_ = false;
      return;
    }
    RunJob();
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
