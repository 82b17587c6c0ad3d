#pragma once
// Work segmentation: one job cut into contiguous segments, one per worker,
// each run by the platform's parallel loop (the caller takes part).
#include <algorithm>
#include <cstdint>

#include "core/processor_loader.h"
#include "platform/parallel.h"

namespace wv {

template <class T>
struct CWorkExtraStruct {};

template <class T>
class CWorkSegmenter : public CWorkExtraStruct<T> {
 public:
  explicit CWorkSegmenter(std::uint32_t segments) : segmentCount(segments) {}
  virtual ~CWorkSegmenter() = default;

  struct Range {
    std::uint32_t start;
    std::uint32_t end;  // exclusive; start >= end is an empty segment
  };
  // Segment i of a total cut into n: length ceil(total / n), the last ones
  // shorter or empty. Formed in 64 bits so a total near 2^32 cannot wrap.
  static Range Segment(std::uint32_t total, std::uint32_t n, std::uint32_t i) {
    if (n == 0) return {0, 0};
    const std::uint64_t length = (std::uint64_t{total} + n - 1) / n;
    const std::uint64_t start = std::min<std::uint64_t>(length * i, total);
    const std::uint64_t end = std::min<std::uint64_t>(length * (i + 1), total);
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
  }

  std::uint32_t segmentCount;
};

// Runs computer(i) for every segment index; returns when all have run.
template <class Computer>
void RunSegments(const Computer& computer) {
  platform::parallelFor(computer.segmentCount, [&computer](std::uint32_t i) { computer(i); });
}

}  // namespace wv

// One segment of a subtract-and-spread run per call.
class CSubspreaderComputer : public wv::CWorkSegmenter<void> {
 public:
  CSubspreaderComputer(std::uint32_t segments, flt::CProcessorRef processorRef, std::uint16_t* samples,
                       std::uint16_t low, std::uint16_t high, std::uint32_t count)
      : wv::CWorkSegmenter<void>(segments),
        processor(std::move(processorRef)),
        samples(samples),
        low(low),
        high(high),
        count(count) {}

  void operator()(std::uint32_t segment) const {
    const Range r = Segment(count, segmentCount, segment);
    if (r.start < r.end) processor->SubSpread(samples + r.start, low, high, r.end - r.start);
  }

  flt::CProcessorRef processor;  // keeps the module loaded while the computer lives
  std::uint16_t* samples;
  std::uint16_t low;
  std::uint16_t high;
  std::uint32_t count;
};
