#pragma once
// The raw-output band task of the classic colour transform: the four Bayer
// planes per 2x2 cell through binning, shading, the channel tables, the
// colour matrix and colour management, written to a raw-output object.
#include <vector>

#include "colour/worker.h"
#include "core/impl.h"
#include "pixkern/transforms.h"

// Rows and width in plane samples; the output has the source's bits.
struct tRawTaskSetup : tBandSetup {
  IFltRawDataOutput* output = nullptr;
};

class CFltTransformRawCmsTask final : public CPixFiltTask {
 public:
  explicit CFltTransformRawCmsTask(const tRawTaskSetup& setup);
  void Run() override;

  static constexpr int kChunk = 256;

 private:
  void Read(int row, int x, int n, std::uint16_t* planes[4]);
  void Shade(int row, int x, int n, std::uint16_t* planes[4]);
  void Colour(int n, std::uint16_t* planes[4]);
  void ApplyMatrix(int n);

  tRawTaskSetup s_;
  tColorMatrix16 matrix16_{};
  std::vector<std::uint16_t> read_[4], sum_[4], planes_[4], triples_;
  std::vector<std::uint16_t> binned_;  // v rows of each plane while binning vertically
};
