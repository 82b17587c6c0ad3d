#pragma once
// The raw-output band task of the classic colour transform: the four Bayer
// planes per 2x2 cell through binning, shading, the channel tables, the
// colour matrix and colour management, written to a raw-output object.
#include <vector>

#include "colour/worker.h"
#include "core/impl.h"
#include "pixkern/transforms.h"

struct tRawTaskSetup {
  IFltRawDataSource* source = nullptr;
  IFltRawDataOutput* output = nullptr;
  int firstRow = 0, width = 0, rows = 0;  // plane samples and plane rows
  int binH = 1, binV = 1;
  int bits = 12;                                 // source bits; the output has the same
  const std::uint16_t* tables[3] = {};           // B, G, R, or none
  float coefficients[3][4] = {};                 // rows B, G, R on B, G, R triples
  int matrixMode = 0;
  void* cmsTransform = nullptr;
  tShadingRGGB shading{};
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
