#pragma once
// The older band task of the packed one-call conversions: packed 12-bit rows
// unpacked, through the channel tables (or the colour stage on the mosaic),
// demosaiced with sharpening six rows at a time and written as BGR rows.
#include <cstddef>
#include <memory>

#include "colour/worker.h"
#include "core/impl.h"

struct tUnpackCmsSetup {
  const u16* source = nullptr;
  int width = 0, height = 0;  // mosaic pixels
  int stride = 0;             // words per stored row
  int fieldOffset = 0;
  void* destination = nullptr;  // uint16 when sixteen, else uint8
  bool sixteen = false;
  int destinationWidth = 0;
  int firstRow = 0, rows = 0;
  int sharpness = 0;
  const u16* tables[3] = {};     // B, G, R of 4096 entries
  float coefficients[3][4] = {}; // rows B, G, R
  bool hasCoefficients = true;
  int matrixMode = 0;
  void* cmsTransform = nullptr;
  bool onMosaic = false;
};

class CFltUnpackCmsTask final : public CPixFiltTask {
 public:
  CFltUnpackCmsTask();
  // Copies the set-up and grows the rows; false (and nothing to run) when
  // they cannot be had.
  bool SetUp(const tUnpackCmsSetup& setup);
  void Run() override;

  // The stored mosaic row read for row y of a frame of this height: rows
  // outside take the nearest row of the same phase.
  static int SourceRow(int y, int height, int fieldOffset);

 private:
  void ReadPair(int y, u16* even, u16* odd);
  void ReadRow(int y, u16* row);

  tUnpackCmsSetup s_;
  tColorMatrix16 matrix16_{};
  std::unique_ptr<u16[]> block_;
  std::size_t rowSamples_ = 0, bgrSamples_ = 0, capacity_ = 0;
  u16* mosaic_[6] = {};
  u16* bgr_[3] = {};
  u16* triples_ = nullptr;
};
