#pragma once
// The halation rejection's parameter record, its check, the custom command's
// defaults and the built-in tables.

#include <cstdint>

#include "qel_log.h"

namespace qel::qintar {

inline constexpr int kKernelSide = 33;
inline constexpr int kKernelSize = kKernelSide * kKernelSide;
inline constexpr int kSegments = 15;
inline constexpr int kLevels = 11;  // asymmetry levels 0, 10, ..., 100

struct OrvaneParam {
  std::int32_t width;
  std::int32_t height;
  std::int32_t Strength;
  std::int32_t Saturation;
  std::int32_t BlendMode;
  std::int32_t AsymMode;
  std::int32_t LpfCoefSum;
  std::int32_t LpfCoefSumDiv;
  std::int32_t LpfCoefSumDivBit;
  std::int32_t FilterCoef[kKernelSize];
  std::int32_t AsymmetryIn[kSegments];
  std::int32_t AsymmetrySlp[kSegments];
  std::int32_t AsymmetryOut[kSegments];
  std::int32_t NoiseSupSlp1[8];
  std::int32_t NoiseSupSlp2[8];
  std::int32_t NoiseSupBin[8];
  std::int32_t NoiseSupTanhIn[7];
  std::int32_t NoiseSupTanhSlp[7];
  std::int32_t NoiseSupTanhOut[7];
  std::int32_t Rgb2YCbCr[9];
  std::int32_t YCbCr2Rgb[9];
  std::int32_t ExecSwitch;
};
static_assert(sizeof(OrvaneParam) == 1207 * sizeof(std::int32_t));

// One row of an asymmetry set.
struct AsymmetryRow {
  std::int32_t in[kSegments];
  std::int32_t slope[kSegments];
  std::int32_t out[kSegments];
};

// The three sets, rows by level / 10.
extern const AsymmetryRow kAsymmetry8[kLevels];
extern const AsymmetryRow kAsymmetry10[kLevels];
extern const AsymmetryRow kAsymmetry14[kLevels];
// The built-in 33 x 33 kernel, row by row (total 2001).
extern const std::int32_t kFilterCoef[kKernelSize];

// Range checks; the first failing value appends its line to the list.
bool CheckOrvaneParam8bit(const OrvaneParam& p, LogList* list);
bool CheckOrvaneParam14bit(const OrvaneParam& p, LogList* list);

// The custom command's record: level 0..100 in tens, or -1 (rejected);
// null or -1 arguments take the defaults.
struct CustomArguments {
  std::int32_t level = 50;
  const std::int32_t* saturation = nullptr;
  const std::int32_t* strength = nullptr;
  const std::uint32_t* slope1 = nullptr;  // 8 each, or null
  const std::uint32_t* slope2 = nullptr;
  const std::uint32_t* bin = nullptr;
  bool eightBit = false;  // input of 8 bits per sample
};
void buildCustomParam(OrvaneParam& p, int width, int height, const CustomArguments& args);

}  // namespace qel::qintar
