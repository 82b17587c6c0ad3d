#pragma once
// The Bayer-to-BGR band task: one horizontal band of an R G / G B source
// through shading, the channel tables, interpolation, sharpening, colour
// management and the colour matrix into an interleaved BGR (or mono) buffer.
#include <cstddef>
#include <cstdint>

#include "colour/worker.h"
#include "core/impl.h"
#include "pixkern/transforms.h"

// Rows and width in output pixels.
struct tBayerTaskSetup : tBandSetup {
  void* buffer = nullptr;               // uint8 when destinationBits <= 8, else uint16
  int stride = 0;                       // samples per buffer row
  int destinationBits = 8;              // D
  bool extraBits = true;                // D > 12 keeps the source's low bits (kind 0 only)
  int sharpness = 0;
  bool hasCoefficients = true;
  bool cmsOnMosaic = false;
  int mode = 2;
  bool oddRow = false, oddColumn = false;
  // Working rows kept by the caller per worker slot (at least ScratchBytes).
  std::uint8_t* scratch = nullptr;
};

namespace pixkern::classic {
// The colour stage on the mosaic, on one triple per 2x2 cell (in place): with
// a handle the float matrix before or after colour management, else the
// fixed-point matrix. Returns the right shift back to 12 bits.
unsigned ColourCells(u16* triples, unsigned cells, const float (&coefficients)[3][4], int matrixMode,
                     void* cmsTransform, const tColorMatrix16& matrix);
// The output stage of a row of B, G, R triples of 12-bit values (changed in
// place) into 8-bit (out8) or 16-bit samples without extra bits: the
// fixed-point matrix and colour management as matrix mode, handle and the
// on-mosaic flag say.
void WriteBgrTriples(u16* triples, unsigned pixels, u8* out8, u16* out16, int matrixMode, void* cmsTransform,
                     bool cmsOnMosaic, const tColorMatrix16& matrix);
}  // namespace pixkern::classic

class CFltRGGB2BGRCmsTask final : public CPixFiltTask {
 public:
  static constexpr int kChunk = 4096;  // mosaic columns per chunk

  explicit CFltRGGB2BGRCmsTask(const tBayerTaskSetup& setup);
  void Run() override;

  // Bytes of working rows a task with this horizontal binning needs.
  static std::size_t ScratchBytes(int binH);
  // The 5 x 5 sharpening kernel of a sharpness in percent (sums to 0).
  static void SharpeningKernel(int sharpness, int (&k)[5][5]);
  static int SharpeningGain(int sharpness) { return sharpness * 256 / 100; }

 private:
  struct PlaneSet;
  void Carve();
  void LoadPair(int k, int x0, int n);
  void Interpolate(int k, int n);
  void EmitRow(int r, int x0, int n);
  void Output(int r, const u16* b, const u16* g, const u16* r16, int x0, int n);
  u16* PlaneRow(int k, int plane);
  u16* LowRow(int k, int plane);
  u16* FullRow(int r, int channel);

  tBayerTaskSetup s_;
  tColorMatrix16 matrix16_{};
  int kernel_[5][5] = {};
  int gain_ = 0;
  int planeWidth_ = 0, planeHeight_ = 0;  // after horizontal binning
  int extra_ = 0;                         // E
  int lowShift_ = 0;                      // > 0 right, < 0 left
  // Carved from the scratch block.
  u16* planes_ = nullptr;  // 3 row pairs x 4 planes
  u16* low_ = nullptr;     // 3 row pairs x 4 planes
  int pairTag_[3] = {};
  u16* full_ = nullptr;    // 8 mosaic rows x B, G, R, Y
  u16* sharp_ = nullptr;   // B, G, R of one sharpened row
  i16* detail_ = nullptr;
  u16* triples_ = nullptr; // one interleaved row
  u16* cells_ = nullptr;   // triples of one plane row (colour management on the mosaic)
  u16* read_ = nullptr;    // 4 source rows before binning
};
