// The processor table's process-wide state record and work-buffer layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpuhdr/QelDuneF64.h"
#include "pixel_math.h"

namespace qeldune {

// Table area behind the 20 planes of the work buffer (byte offsets).
inline constexpr uint32_t kTableAreaBytes = 1083392;
inline constexpr uint32_t kLnTableOffset = 0;
inline constexpr uint32_t kExpTableOffset = 256 * 1024;
inline constexpr uint32_t kTapColOffset = 512 * 1024;
inline constexpr uint32_t kTapRowOffset = 576 * 1024;
inline constexpr uint32_t kGridRecipOffset = 640 * 1024;
inline constexpr uint32_t kUpRecipOffset = 896 * 1024;
inline constexpr uint32_t kGridRangeOffset = 898 * 1024;
inline constexpr uint32_t kUpRangeOffset = 914 * 1024;
inline constexpr uint32_t kToneLutOffset = 930 * 1024;
inline constexpr int kPlanes = 20;

inline constexpr int32_t kLogShift = 7;
inline constexpr int32_t kLogMax = 1420;
inline constexpr int32_t kUpRecipSize = 512;
inline constexpr int32_t kRangeWeightCount = 8192;

struct HDR_CpuState {
  // work dimensions
  uint32_t width, height, mergeCount, workSize;
  const void* input[HDR_INPUT_SLOTS];
  void* port[HDR_PORT_COUNT];
  // init record: its first 8 bytes, then bLutLast
  uint64_t initHead;
  int32_t lutLast;
  void* workBuf;
  uint32_t workBufSize;
  void* defaultPort[HDR_PORT_COUNT];
  // merge parameters
  int32_t mWidth, mHeight, mBits, mBytes, mChannels, mOrder, mFractionBits, mBlendMode;
  double mTW, mThR;
  uint32_t mMax;
  // compression parameters
  int32_t cWidth, cHeight, cBits, cBytes, cChannels, cOrder;
  // log constants
  int32_t logShift;
  double logDecade;
  int32_t logMax;
  int32_t* lnTable;
  uint32_t* expTable;
  // separation filter
  double extent, sigma;
  int32_t gridStep;
  int32_t* tapCols;
  int32_t* tapRows;
  int32_t* gridRecip;
  int32_t gridRecipSize;
  int32_t* upRecip;
  int32_t upRecipSize;
  int16_t* gridRangeW;
  int32_t gridRangeCount;
  int16_t* upRangeW;
  int32_t upRangeCount;
  int32_t tapCount;
  int16_t upSpatial[4][4][9];
  int16_t phaseDist[8][4];
  // colour correction
  ColourAxes axes;  // angles, Y thresholds, hue, rising and falling slopes
  // tone table
  uint16_t* toneLut;
  const double* toneCoefs;
  double gamma;
};

// Only the processor table touches it; the caller serialises every call.
extern HDR_CpuState g_cpu;

inline uint32_t planeBytes(uint32_t width, uint32_t height) {
  return (width * height + 7u) & ~7u;
}

}  // namespace qeldune
