#pragma once
// The counting behind CalcHistogram, by rows, so the layer's development counts each row it
// has just written while the row is still in cache instead of reading the frame again.

#include <cstdint>
#include <vector>

#include "kvi/cam/oprel.h"

namespace oprel {

class HistogramCount {
 public:
  // Checks the frame and the histogram as CalcHistogram does; false when CalcHistogram would
  // refuse them. `clear` clears each channel as it is checked, as CalcHistogram does; without
  // it the histogram is left as it is until Finish.
  bool Prepare(const kvi::cam::CCamFrame& frame, kvi::cam::ICamHistogram& histogram, bool clear);
  // Counts the whole frame in bands on the layer's workers, and finishes.
  void CountFrame();
  // Bins of `bands` parts of the frame, each counted by one thread at a time.
  void StartBands(std::uint32_t bands);
  // Counts rows [first, last) of the frame into the bins of `band`.
  void CountRows(std::uint32_t band, std::uint32_t first, std::uint32_t last);
  // Puts the sum of every band's bins into the histogram.
  void Finish();

 private:
  template <typename Sample, bool Identity>
  void Rows(std::uint32_t band, std::uint32_t first, std::uint32_t last);

  static constexpr std::uint32_t kSets = 2;
  kvi::cam::CCamFrame frame_;
  std::uint32_t channels_ = 0, patternX_ = 0, patternY_ = 0, stride_ = 0;
  bool identity_ = false;
  std::vector<std::uint32_t*> bins_;
  std::vector<std::int32_t> counts_;
  std::vector<std::vector<std::uint32_t>> binOf_;
  std::vector<std::vector<std::uint32_t>> local_;  // per band: set, channel, bin
};

}  // namespace oprel
