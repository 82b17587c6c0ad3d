#include "orvane_param.h"

#include <algorithm>
#include <cstring>

namespace qel::qintar {
namespace {

// Limits that differ between the two paths.
struct Limits {
  std::uint32_t asymIn, asymOut, asymSlp;
};

bool check(const OrvaneParam& p, LogList* list, const Limits& lim) {
  auto fail = [&](const wchar_t* format, auto... values) {
    AppendLogLine(list, kLogError, format, values...);
    return false;
  };
  auto within = [](std::int32_t v, std::uint32_t lo, std::uint32_t hi) {
    const auto u = static_cast<std::uint32_t>(v);
    return u >= lo && u <= hi;
  };
  if (!within(p.AsymMode, 0, 1)) return fail(L"AsymMode parameter invalid: AsymMode = %d", p.AsymMode);
  if (!within(p.BlendMode, 0, 1)) return fail(L"BlendMode parameter invalid: BlendMode = %d", p.BlendMode);
  if (!within(p.Strength, 0, 255)) return fail(L"Strength parameter invalid: Strength = %d", p.Strength);
  if (!within(p.Saturation, 0, 255)) return fail(L"Saturation parameter invalid: Saturation = %d", p.Saturation);
  if (!within(p.LpfCoefSum, 1, 7623))
    return fail(L"LpfCoefSum parameter invalid: LfpCoefSum = %d", p.LpfCoefSum);
  if (!within(p.LpfCoefSumDiv, 34, 262143))
    return fail(L"LpfCoefSumDiv parameter invalid: LfpCoefSumDiv = %d", p.LpfCoefSumDiv);
  if (p.LpfCoefSumDivBit != 18)
    return fail(L"LpfCoefSumDivBit parameter invalid: LfpCoefSumDivBit = %d", p.LpfCoefSumDivBit);
  if (!within(p.ExecSwitch, 0, 1)) return fail(L"ExecSwitch parameter invalid: ExecSwitch = %d", p.ExecSwitch);
  for (int i = 0; i < kSegments; ++i) {
    if (!within(p.AsymmetryIn[i], 0, lim.asymIn))
      return fail(L"AsymmetryIn parameter invalid: AsymmetryIn[%d] = %d", i, p.AsymmetryIn[i]);
    if (!within(p.AsymmetryOut[i], 0, lim.asymOut))
      return fail(L"AsymmetryOut parameter invalid: AsymmetryOut[%d] = %d", i, p.AsymmetryOut[i]);
    if (!within(p.AsymmetrySlp[i], 0, lim.asymSlp))
      return fail(L"AsymmetrySlp parameter invalid: AsymmetrySlp[%d] = %d", i, p.AsymmetrySlp[i]);
  }
  for (int i = 0; i < 8; ++i) {
    if (!within(p.NoiseSupSlp1[i], 0, 32767))
      return fail(L"NoiseSupSlp1 parameter invalid: NoiseSupSlp1[%d] = %d", i, p.NoiseSupSlp1[i]);
    if (!within(p.NoiseSupSlp2[i], 0, 8191))
      return fail(L"NoiseSupSlp2 parameter invalid: NoiseSupSlp2[%d] = %d", i, p.NoiseSupSlp2[i]);
    if (!within(p.NoiseSupBin[i], 0, 1023))
      return fail(L"NoiseSupBin parameter invalid: NoiseSupBin[%d] = %d", i, p.NoiseSupBin[i]);
  }
  for (int i = 0; i < 7; ++i) {
    if (!within(p.NoiseSupTanhIn[i], 0, 16383))
      return fail(L"NoiseSupTanhIn parameter invalid: NoiseSupTanhIn[%d] = %d", i, p.NoiseSupTanhIn[i]);
    if (!within(p.NoiseSupTanhSlp[i], 0, 63))
      return fail(L"NoiseSupTanhSlp parameter invalid: NoiseSupTanhSlp[%d] = %d", i, p.NoiseSupTanhSlp[i]);
    if (!within(p.NoiseSupTanhOut[i], 0, 4095))
      return fail(L"NoiseSupTanhOut parameter invalid: NoiseSupTanhOut[%d] = %d", i, p.NoiseSupTanhOut[i]);
  }
  for (int i = 0; i < 9; ++i) {
    if (p.Rgb2YCbCr[i] < -1023 || p.Rgb2YCbCr[i] > 1023)
      return fail(L"Rgb2YCbCr colour matrix  parameter invalid: Rgb2YCbCr[%d] = %d", i, p.Rgb2YCbCr[i]);
    if (p.YCbCr2Rgb[i] < -2047 || p.YCbCr2Rgb[i] > 2047)
      return fail(L"YCbCr2Rgb colour matrix  parameter invalid: YCbCr2Rgb[%d] = %d", i, p.YCbCr2Rgb[i]);
  }
  for (int i = 0; i < kKernelSize; ++i)
    if (!within(p.FilterCoef[i], 0, 7))
      return fail(L"FilterCoef parameter invalid: FilterCoef[%d] = %d", i, p.FilterCoef[i]);
  return true;
}

template <std::size_t N>
void copyInto(std::int32_t (&to)[N], std::initializer_list<std::int32_t> values) {
  std::copy(values.begin(), values.end(), to);
}

// An argument: null or -1 takes the default, a value above the limit -1.
std::int32_t argument(const std::int32_t* value, std::int32_t fallback, std::uint32_t max) {
  if (!value || *value == -1) return fallback;
  return static_cast<std::uint32_t>(*value) > max ? -1 : *value;
}

}  // namespace

bool CheckOrvaneParam8bit(const OrvaneParam& p, LogList* list) { return check(p, list, {255, 8191, 131071}); }

bool CheckOrvaneParam14bit(const OrvaneParam& p, LogList* list) {
  return check(p, list, {16383, 262143, 4194303});
}

void buildCustomParam(OrvaneParam& p, int width, int height, const CustomArguments& a) {
  std::memset(&p, 0, sizeof p);
  p.width = width;
  p.height = height;
  p.Strength = argument(a.strength, 20, 255);
  p.Saturation = argument(a.saturation, 64, 255);
  p.BlendMode = 1;
  p.AsymMode = 1;
  p.ExecSwitch = 1;
  p.LpfCoefSum = 2001;
  p.LpfCoefSumDiv = 131;
  p.LpfCoefSumDivBit = 18;
  std::copy_n(kFilterCoef, kKernelSize, p.FilterCoef);
  if (a.level < 0) {
    std::fill_n(p.AsymmetryIn, kSegments, -1);
    std::fill_n(p.AsymmetrySlp, kSegments, -1);
    std::fill_n(p.AsymmetryOut, kSegments, -1);
  } else {
    const AsymmetryRow& row = (a.eightBit ? kAsymmetry8 : kAsymmetry14)[a.level / 10];
    std::copy_n(row.in, kSegments, p.AsymmetryIn);
    std::copy_n(row.slope, kSegments, p.AsymmetrySlp);
    std::copy_n(row.out, kSegments, p.AsymmetryOut);
  }
  const std::uint32_t minusOne = 0xFFFFFFFFu;
  if (a.slope1 && a.slope2 && a.bin && a.slope1[0] != minusOne && a.slope2[0] != minusOne && a.bin[0] != minusOne) {
    for (int k = 0; k < 8; ++k) {
      const bool bad = a.bin[k] > 1023 || a.slope1[k] > 16383 || a.slope2[k] > 8191;
      p.NoiseSupSlp1[k] = bad ? -1 : static_cast<std::int32_t>(a.slope1[k]);
      p.NoiseSupSlp2[k] = bad ? -1 : static_cast<std::int32_t>(a.slope2[k]);
      p.NoiseSupBin[k] = bad ? -1 : static_cast<std::int32_t>(a.bin[k]);
    }
  } else {
    copyInto(p.NoiseSupSlp1, {25, 20, 15, 12, 8, 5, 3, 1});
    copyInto(p.NoiseSupSlp2, {163, 204, 265, 356, 505, 772, 1326, 2811});
    copyInto(p.NoiseSupBin, {26, 33, 42, 57, 81, 123, 212, 450});
  }
  copyInto(p.NoiseSupTanhIn, {0, 1755, 3510, 5266, 7021, 8777, 10532});
  copyInto(p.NoiseSupTanhSlp, {60, 43, 24, 12, 5, 2, 1});
  copyInto(p.NoiseSupTanhOut, {0, 1655, 2845, 3514, 3838, 3984, 4048});
  copyInto(p.Rgb2YCbCr, {218, 732, 74, -117, -395, 512, 512, -465, -47});
  copyInto(p.YCbCr2Rgb, {1024, 0, 1613, 1024, -191, -479, 1024, 1901, 0});
}

}  // namespace qel::qintar
