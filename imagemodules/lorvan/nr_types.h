#pragma once
// Records of the noise reduction: the work image handed to the algorithm, the
// parameter record with the pyramid's work part, and the per-strip engine.

#include <cstdint>
#include <cstring>

#include "qel_image.h"
#include "qel_log.h"
#include "qel_support.h"

namespace qel::lorvan {

inline constexpr int kMaxStages = 6;
inline constexpr int kLevels = 7;
inline constexpr int kKnots = 9;

using qel::NrImageDesc;

struct NrDc7Param {
  // Work part, written by the run.
  std::int16_t* levelImage[kLevels];
  std::int16_t* upImage[kLevels];
  std::int16_t* upResult[kMaxStages];
  std::int16_t* result[kLevels];
  std::int16_t levelW[kLevels], levelH[kLevels];
  std::int16_t upW[kLevels], upH[kLevels];
  std::int16_t resultW[kLevels], resultH[kLevels];

  // Parameter part.
  std::uint16_t sNrMdlY[kMaxStages][kKnots], sNrMdlCb[kMaxStages][kKnots], sNrMdlCr[kMaxStages][kKnots];
  std::uint16_t sNrLvlGainY[kMaxStages], sNrLvlGainCb[kMaxStages], sNrLvlGainCr[kMaxStages];
  std::uint8_t cKerSize[kMaxStages];
  std::uint16_t borderOffset[kLevels];
  std::int16_t cCffy[kMaxStages][6], cCffc[kMaxStages][6];
  std::uint8_t cSmtFlgY[kMaxStages], cSmtFlgCb[kMaxStages], cSmtFlgCr[kMaxStages];
  std::uint8_t cOriFlgY[kMaxStages], cOriFlgCb[kMaxStages], cOriFlgCr[kMaxStages];
  std::uint8_t cCsFlgY[kMaxStages], cCsFlgCb[kMaxStages], cCsFlgCr[kMaxStages];
  std::uint16_t sVarThY[kMaxStages], sVarThCb[kMaxStages], sVarThCr[kMaxStages];
  std::uint16_t sVarSlopeY[kMaxStages], sVarSlopeCb[kMaxStages], sVarSlopeCr[kMaxStages];
  std::uint16_t sCoefMaxY[kMaxStages], sCoefMaxCb[kMaxStages], sCoefMaxCr[kMaxStages];
  std::uint16_t sCoefMinY[kMaxStages], sCoefMinCb[kMaxStages], sCoefMinCr[kMaxStages];
  std::uint16_t sSmtThY[kMaxStages], sSmtThCb[kMaxStages], sSmtThCr[kMaxStages];
  std::uint16_t sSmtSlopeY[kMaxStages], sSmtSlopeCb[kMaxStages], sSmtSlopeCr[kMaxStages];
  std::uint16_t sCrGainMinY[kMaxStages], sCrGainMinCb[kMaxStages], sCrGainMinCr[kMaxStages];
  std::uint16_t sCrThY[kMaxStages], sCrThCb[kMaxStages], sCrThCr[kMaxStages];
  std::uint16_t sOrGainY[kMaxStages], sOrGainCb[kMaxStages], sOrGainCr[kMaxStages];
  std::uint16_t sNrGainY[kMaxStages], sNrGainCb[kMaxStages], sNrGainCr[kMaxStages];
  std::uint8_t cAdpcMode;
  std::uint8_t cStageNum;
};

// Zero-filled, as every source expects.
inline NrDc7Param zeroParam() {
  NrDc7Param p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// One strip's run: the level buffers and the list that collects error lines.
struct CNrDc7Engine {
  WorkBuffer level1, level2, coarsest;
  WorkBuffer result1, result2, coarsestResult;
  LogList* messages = nullptr;
};

// Range check; the first offending field's name goes into the message list.
bool IsValidParam(CNrDc7Engine* engine, const NrDc7Param* param);

// Pyramid noise reduction of one strip of Y-Cb-Cr samples.
bool NoiseReductionDc7(CNrDc7Engine* engine, const NrImageDesc* input, NrDc7Param* param, NrImageDesc* output);
bool RunNryDc7(CNrDc7Engine* engine, std::int16_t* result, std::int16_t* input, NrDc7Param* param,
               std::int32_t* width, std::int32_t* height, std::int32_t bits);
bool Lpf1Down(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int stage, NrDc7Param* param);
bool UpLpf2(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int stage, NrDc7Param* param);
bool UpLpf2Add(CNrDc7Engine* engine, std::int16_t* result, std::int16_t* work, const std::int16_t* coarser,
               std::int32_t bits, int stage, NrDc7Param* param);
bool CpyBndry(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int left, int right, int top,
              int bottom, int width, int height);
bool Crop(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int srcWidth, int srcHeight, int width,
          int height);
// Detail noise reduction of level `stage` (A: level image, C: up-sampled coarser level).
bool NrdDc7(CNrDc7Engine* engine, std::int16_t* result, const std::int16_t* levelA, const std::int16_t* upC,
            std::int32_t bits, int stage, NrDc7Param* param);

// Bordered size of a width or height for the record's stages (valid kernels only):
// border + size + right or bottom border.
int borderedSize(int size, const NrDc7Param& param);


}  // namespace qel::lorvan
