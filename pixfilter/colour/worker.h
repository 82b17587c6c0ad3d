#pragma once
// Worker threads of the classic colour code: a thread made on the first
// asynchronous run that then sleeps on its start event between jobs.
#include <array>
#include <atomic>
#include <span>
#include <thread>

#include "platform/events.h"

#include <cstdint>

#include "pixkern/transforms.h"

// What every band task of the classic transform receives alike.
struct tBandSetup {
  IFltRawDataSource* source = nullptr;
  int bits = 12;                                 // source bits
  int firstRow = 0, rows = 0, width = 0;
  int binH = 1, binV = 1;
  const std::uint16_t* tables[3] = {};           // B, G, R, or none
  float coefficients[3][4] = {};                 // rows B, G, R on B, G, R triples
  int matrixMode = 0;
  void* cmsTransform = nullptr;
  tShadingRGGB shading{};
};

// A job: run once on a worker, on its thread or the caller's.
class CPixFiltTask {
 public:
  virtual ~CPixFiltTask() = default;
  virtual void Run() = 0;
};

class CPixfiltWorker {
 public:
  CPixfiltWorker();
  ~CPixfiltWorker();
  CPixfiltWorker(const CPixfiltWorker&) = delete;
  CPixfiltWorker& operator=(const CPixfiltWorker&) = delete;

  // Hands the job over (not owned). Synchronous: runs it here. Asynchronous:
  // on the worker's thread, made now if there is none; when no thread can be
  // made the job runs here, so a band is never left out. Always true.
  bool Run(CPixFiltTask* job, bool asynchronous, int idealProcessor = 0);
  // Runs the job handed to the thread here instead, when the thread has not
  // begun it yet; false when it is under way or done.
  bool RunHereIfNotBegun();
  // Until the current job is done; at once for a worker without a thread.
  void Wait();
  bool Succeeded() const { return success_; }
  // Ends the thread after its current job; the next asynchronous run makes a
  // new one. At once for a worker that never had a thread.
  void Stop();
  bool HasThread() const { return thread_.joinable(); }

  // For tests: thread creation fails while set.
  static void FailThreadCreation(bool fail);
  // For tests: woken threads wait before taking their job while set, as
  // threads that get no processor do on a busy machine.
  static void HoldWokenThreads(bool hold);

 private:
  friend void RunBands(std::span<CPixfiltWorker> workers, std::span<CPixFiltTask* const> jobs);
  bool Hand(CPixFiltTask* job, bool asynchronous, std::span<CPixfiltWorker> siblings);
  // The job, then the siblings' unbegun jobs, then the done event.
  void RunJob(std::span<CPixfiltWorker> thenHelp = {});
  void Loop();

  std::thread thread_;
  platform::Event start_{platform::Event::Reset::Auto};
  platform::Event done_{platform::Event::Reset::Manual};
  CPixFiltTask* job_ = nullptr;
  // Set when a job is handed to the thread; whoever clears it runs the job.
  std::atomic<bool> pending_{false};
  std::atomic<bool> stop_{false};
  bool success_ = false;
  // The workers of the same run, whose unbegun jobs this one's thread takes
  // over after its own (before its done event, so the run still waits).
  std::span<CPixfiltWorker> siblings_;
};

// Jobs 0 .. n - 2 on workers 0 .. n - 2, job n - 1 here (synchronously on
// worker n - 1), then until all are done. A worker that has finished its job,
// and this thread after the last one, run any job whose thread has not begun
// it: on a busy machine a woken thread can wait milliseconds for a processor,
// and the whole run would wait with it. Each job runs once, on one thread.
void RunBands(std::span<CPixfiltWorker> workers, std::span<CPixFiltTask* const> jobs);

namespace pixkern {
// The library-wide eight of the classic colour exports: stopped by the last
// fltUninitialize and at unload; a later run starts their threads again.
std::array<CPixfiltWorker, 8>& LibraryWorkers();
}  // namespace pixkern
