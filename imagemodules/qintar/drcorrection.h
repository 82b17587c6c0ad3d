#pragma once
// The dynamic-range correction engine of the halation rejection: a whole-image
// stage on an 80 x 60 thumbnail, then a strip stage per strip.

#include <cstdint>

#include "orvane_param.h"
#include "qel_support.h"

namespace qel::qintar {

inline constexpr int kThumbW = 80;
inline constexpr int kThumbH = 60;
inline constexpr int kCells = kThumbW * kThumbH;

// Scales of the two paths.
struct PathScale {
  int bits;          // 8 or 14
  int stepBits;      // fractional bits of the thumbnail steps: 13 or 17
  int asymShift;     // 6 or 12
  std::int32_t asymMax;  // 8191 or 262143
  int levelShift;    // thumbnail value to level index: 10 or 15
  std::int32_t toneRange;  // B: 1024 or 32768
  int kneeScale;     // 1 or 32
};
inline constexpr PathScale kPath8{8, 13, 6, 8191, 10, 1024, 1};
inline constexpr PathScale kPath14{14, 17, 12, 262143, 15, 32768, 32};

class CCrdcVeltDRCorrection {
 public:
  explicit CCrdcVeltDRCorrection(LogList* messages);
  virtual ~CCrdcVeltDRCorrection();

  std::int32_t xStep = 0, yStep = 0;
  std::int32_t knees[8];
  std::int32_t slopes[8];
  std::int32_t stripNumber = 0, stripCount = 0, stripRows = 0;
  const std::int32_t* planes = nullptr;  // planes in use
  LongBuffer pnLPF, pnLPF2;
  LogList* messages;

  int planeCount(const OrvaneParam& p) const { return p.BlendMode == 1 ? 16 : 8; }
  void releasePlanes() {
    pnLPF.reset();
    pnLPF2.reset();
    planes = nullptr;
  }
};

// Shared curve routines.
std::int32_t asymmetryCurve(std::int32_t value, const OrvaneParam& p, const PathScale& path);
std::int32_t toneCurve(std::int32_t value, const CCrdcVeltDRCorrection& e, const PathScale& path);
// r(w) with its shift n(w): about 2^38 / (w 2^n); w from 1 to 16383.
std::uint64_t reciprocal(std::int32_t w, int* shift);

// Whole-image stage. Samples: rows of width x 3 (blue, green, red).
bool PrepareWholeImage8bit(CCrdcVeltDRCorrection& e, const std::int16_t* samples, const OrvaneParam& p);
bool PrepareWholeImage14bit(CCrdcVeltDRCorrection& e, const std::int16_t* samples, const OrvaneParam& p);
// The custom command's byte path: the thumbnail straight from 8-bit samples.
bool PrepareWholeImage8bitBytes(CCrdcVeltDRCorrection& e, const std::uint8_t* samples, const OrvaneParam& p);
void AdaptToneCurve(CCrdcVeltDRCorrection& e, const std::int32_t* thumbnail, const OrvaneParam& p,
                    const PathScale& path);
bool LpfProcFilter(CCrdcVeltDRCorrection& e, const std::int32_t* fThum, const OrvaneParam& p,
                   std::int32_t* planes, const PathScale& path);
void NoiseSuppression(std::int32_t* planes, const OrvaneParam& p);
void WidenPlanes(const std::int32_t* planes8, std::int32_t* planes16);

// Strip stage: the strip (rows x width x 3) is rewritten in place.
bool ProcessStrip8bit(CCrdcVeltDRCorrection& e, std::int16_t* strip, const OrvaneParam& p, int count, int number,
                      int rows);
bool ProcessStrip14bit(CCrdcVeltDRCorrection& e, std::int16_t* strip, const OrvaneParam& p, int count, int number,
                       int rows);
// Local cumulative level of each pixel of the strip from the planes.
bool MakeOutExt(CCrdcVeltDRCorrection& e, const std::int32_t* planes, const std::int32_t* fImg,
                const OrvaneParam& p, int planeCount, std::int32_t* out, const PathScale& path);
void MakeAmp(const std::int32_t* maxImg, const std::int32_t* out, const OrvaneParam& p, std::int32_t* gain,
             std::int64_t pixels, const PathScale& path);

}  // namespace qel::qintar
