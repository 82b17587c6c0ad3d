// sub_spread_threaded: sub_spread cut into one segment per worker.
#include "filters/work_segmenter.h"
#include "pixkern/pixkern.h"

void sub_spread_threaded(std::uint16_t* samples, std::uint16_t low, std::uint16_t high, std::uint32_t count) {
  static const flt::CProcessorRef processor = flt::CProcessorRef::LoadBest();
  if (!processor) {
    // No kernel module beside the library: the same result on this thread.
    sub_spread(samples, low, high, count);
    return;
  }
  const CSubspreaderComputer computer(fltGetThreadCount(), processor, samples, low, high, count);
  wv::RunSegments(computer);
}
