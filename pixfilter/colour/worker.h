#pragma once
// Worker threads of the classic colour code: a thread made on the first
// asynchronous run that then sleeps on its start event between jobs.
#include <array>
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
  // Until the current job is done; at once for a worker without a thread.
  void Wait();
  bool Succeeded() const { return success_; }
  // Ends the thread after its current job; the next asynchronous run makes a
  // new one. At once for a worker that never had a thread.
  void Stop();
  bool HasThread() const { return thread_.joinable(); }

  // For tests: thread creation fails while set.
  static void FailThreadCreation(bool fail);

 private:
  void RunJob();
  void Loop();

  std::thread thread_;
  platform::Event start_{platform::Event::Reset::Auto};
  platform::Event done_{platform::Event::Reset::Manual};
  CPixFiltTask* job_ = nullptr;
  bool stop_ = false;
  bool success_ = false;
};

namespace pixkern {
// The library-wide eight of the classic colour exports: stopped by the last
// fltUninitialize and at unload; a later run starts their threads again.
std::array<CPixfiltWorker, 8>& LibraryWorkers();
}  // namespace pixkern
