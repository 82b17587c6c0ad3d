// Compression parameters, tables and the steps of the tone compression, through the exports.
#include <cmath>
#include <limits>

#include "hdr_session.h"
#include "pixel_math.h"

using namespace hdrtest;

namespace {

int32_t setMono16(int32_t w, int32_t h, double extent = 1.0, int32_t lutMode = 0,
                  double gamma = 1.0, const double* coefs = nullptr,
                  const uint16_t* table = nullptr, int32_t bits = 16) {
  return HDR_setCompressParams(w, h, 1, bits, 2, 0, 0.1, extent, kDefaultAngles,
                               kDefaultThresholds, lutMode, gamma, coefs, table);
}

// A 3 x 3 colour compression at 10 bits in R, G, B order.
int32_t setColour10x3x3() {
  return HDR_setCompressParams(3, 3, 3, 10, 2, 1, 0.1, 1, kDefaultAngles, kDefaultThresholds, 0,
                               1, nullptr, nullptr);
}

// Y, Cb, Cr samples stepping across the 3 x 3 image.
std::vector<int16_t> yccRamp(int y0, int yStep, int cb0, int cbStep, int cr0, int crStep) {
  std::vector<int16_t> ycc(27);
  for (int p = 0; p < 9; ++p) {
    ycc[3 * p] = int16_t(y0 + yStep * p);
    ycc[3 * p + 1] = int16_t(cb0 + cbStep * p);
    ycc[3 * p + 2] = int16_t(cr0 + crStep * p);
  }
  return ycc;
}

}  // namespace

TEST(HdrCompressParams, ChecksEveryArgument) {
  HdrSession session(8, 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double coefs[7] = {0, 1, 0, 0, 0, 0, 0};
  const uint16_t table[256] = {};
  const int32_t* a = kDefaultAngles;
  const int32_t* t = kDefaultThresholds;
  EXPECT_EQ(HDR_setCompressParams(2, 8, 1, 8, 1, 0, 0.1, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 3, 8, 1, 0, 0.1, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 16, 1, 0, 0.1, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.000009, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.51, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, nan, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 0, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 100.5, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, nullptr, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, nullptr, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, t, 1, 1, nullptr, table), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, t, 2, 1, coefs, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, t, 3, 1, coefs, table), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, t, 0, 0, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.1, 1, a, t, 0, 10.5, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setCompressParams(16, 5, 1, 8, 1, 0, 0.1, 1, a, t, 0, 1, nullptr, nullptr), HDR_ERR_PARAM);
  EXPECT_EQ(HdrSession::state().cWidth, 0);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 1, 8, 1, 0, 0.00001, 100, a, t, 1, 10, coefs, nullptr), HDR_OK);
  EXPECT_EQ(HDR_setCompressParams(8, 8, 3, 8, 1, 2, 0.5, 1e-300, a, t, 2, 0.00001, nullptr, table), HDR_OK);
}

TEST(HdrCompressParams, GridStepFollowsTheSmallerSide) {
  struct Case { int32_t w, h, z; };
  for (const Case c : {Case{1023, 2000, 2}, Case{1024, 1024, 4}, Case{2000, 1023, 2}, Case{8, 8, 2}}) {
    HdrSession session(c.w, c.h);
    ASSERT_EQ(setMono16(c.w, c.h), HDR_OK);
    EXPECT_EQ(HdrSession::state().gridStep, c.z) << c.w << "x" << c.h;
  }
}

TEST(HdrCompressParams, TablesFromThePlainFormulas) {
  HdrSession session(640, 4);
  ASSERT_EQ(HDR_setCompressParams(640, 4, 1, 16, 2, 0, 0.1, 10, kDefaultAngles,
                                  kDefaultThresholds, 0, 1, nullptr, nullptr),
            HDR_OK);
  const auto s = HdrSession::state();
  EXPECT_EQ(s.logShift, 7);
  EXPECT_EQ(s.logMax, 1420);
  EXPECT_EQ(s.gridStep, 2);
  // Rg = trunc(640 x 10 / 2 / 100 x 1.2) = 38: nine rings of eight taps.
  EXPECT_EQ(s.tapCount, 1 + 8 * 9);
  EXPECT_EQ(s.gridRecipSize, 1 << (7 + 2));  // e = ceil(log2(74)) = 7
  EXPECT_EQ(s.gridRecip[1], 1 << 17);
  EXPECT_EQ(s.gridRecip[0], s.gridRecip[1]);
  EXPECT_EQ(s.gridRecip[3], 43691);  // 131072 / 3 = 43690.67
  EXPECT_EQ(s.tapCols[0], -36);
  EXPECT_EQ(s.tapRows[0], -36);
  EXPECT_EQ(s.tapCols[1], 0);
  EXPECT_EQ(s.tapCols[2], 36);
  EXPECT_EQ(s.lnTable[0], 0);
  EXPECT_EQ(s.lnTable[1], 0);
  EXPECT_EQ(s.lnTable[65535], 11357);
  EXPECT_EQ(s.expTable[0], 1u);
  EXPECT_EQ(s.expTable[1420], 65536u);
  EXPECT_EQ(s.expTable[1300], uint32_t(std::exp(-120 / 128.0) * 65536 + 0.5));
  EXPECT_EQ(s.expTable[2000], 65536u);
  EXPECT_EQ(s.upRecip[1], 524288);
  EXPECT_EQ(s.upRecip[511], 1026);
  EXPECT_EQ(s.upRecipSize, 512);
  // D = trunc(0.5495 / (128 x 0.1 x ln 10) x 4096 + 0.5) = 76.
  const int d = 76;
  EXPECT_EQ(s.gridRangeW[4096], 3);
  EXPECT_EQ(s.gridRangeW[4096 + 20], std::clamp((5251 - d * 20) >> 10, 0, 3));
  EXPECT_EQ(s.gridRangeW[4096 - 60], 0);
  const int e = int(128 * 0.1 * std::log(10.0) * 0.2857 * d + 0.5) + 4096;
  EXPECT_EQ(s.upRangeW[4096], std::clamp((e + 256) >> 9, 0, 7));
  EXPECT_EQ(s.upRangeW[4096 + 30], std::clamp((e - d * 30 + 256) >> 9, 0, 7));
  // Up-sampling distance weights for Z = 2: 3, 3, 2, 1, 0; row j = 1 of phase 0 is 3 x A[k].
  const int16_t expected[5] = {9, 9, 6, 3, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(s.upSpatial[0][1][k], expected[k]) << k;
  EXPECT_EQ(s.upSpatial[1][0][0], 3 * 1);  // A[|-2 - 1|] x A[0]
  const int16_t phase1[4] = {3, 1, 1, 3};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(s.phaseDist[1][t], phase1[t]);
}

TEST(HdrCompressParams, UpsamplingWeightsOfTheLargeGrid) {
  HdrSession session(1024, 1024);
  ASSERT_EQ(setMono16(1024, 1024), HDR_OK);
  const auto s = HdrSession::state();
  // A for Z = 4: 3, 3, 3, 2, 2, 2, 1, 1, 0; entry (0, 1, k) = A[0] x A[k].
  const int16_t a[9] = {3, 3, 3, 2, 2, 2, 1, 1, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(s.upSpatial[0][1][k], 3 * a[k]) << k;
}

TEST(HdrCompressParams, DefaultColourAxesGiveTheirSlopes) {
  HdrSession session(8, 8);
  ASSERT_EQ(HDR_setCompressParams(8, 8, 3, 10, 2, 1, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                  0, 1, nullptr, nullptr),
            HDR_OK);
  const auto s = HdrSession::state();
  const int32_t hue[6] = {16, 16, 17, 16, 63, 10};
  const int32_t rise[6] = {-436, -7928, -1451, -2398, -131, -721};
  const int32_t fall[6] = {-2398, -131, -721, -436, -7928, -1451};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(s.axes.angle[k], kDefaultAngles[k]);
    EXPECT_EQ(s.axes.threshold[k], kDefaultThresholds[k]);
    EXPECT_EQ(s.axes.hueSlope[k], hue[k]) << k;
    EXPECT_EQ(s.axes.riseSlope[k], rise[k]) << k;
    EXPECT_EQ(s.axes.fallSlope[k], fall[k]) << k;
  }
}

TEST(HdrCompressParams, ZeroDivisorsInTheSlopesGiveZero) {
  const int32_t angles[6] = {10, 10, -50, 100, 100, 20};
  const int32_t thresholds[6] = {0, 1023, 500, 0, 1023, 1};
  qeldune::ColourAxes axes{};
  qeldune::buildColourAxes(angles, thresholds, axes);
  EXPECT_EQ(axes.hueSlope[0], 0);
  EXPECT_EQ(axes.hueSlope[3], 0);
  EXPECT_EQ(axes.riseSlope[0], 0);
  EXPECT_EQ(axes.fallSlope[0], 0);
  EXPECT_EQ(axes.riseSlope[1], 0);
  EXPECT_EQ(axes.fallSlope[1], 0);
  EXPECT_EQ(axes.riseSlope[5], int32_t(1024.0 / -1022.0 + 0.5));
}

TEST(HdrToneLut, GammaPolynomialAndCallerTable) {
  HdrSession session(8, 8);
  ASSERT_EQ(setMono16(8, 8, 1, 0, 2.0, nullptr, nullptr, 10), HDR_OK);
  const uint16_t* lut = HdrSession::state().toneLut;
  for (int j : {0, 1, 100, 512, 1023})
    EXPECT_EQ(lut[j], uint16_t(std::sqrt(j / 1023.0) * 1023 + 0.5)) << j;
  const double coefs[7] = {0.1, 0.5, 0.25, 0, 0, 0, 0.5};
  ASSERT_EQ(setMono16(8, 8, 1, 1, 1.0, coefs, nullptr, 8), HDR_OK);
  for (int j : {0, 64, 200, 255}) {
    const double c = j / 255.0;
    const double v = (0.1 + 0.5 * c + 0.25 * c * c + 0.5 * std::pow(c, 6)) * 255;
    EXPECT_NEAR(lut[j], std::min(255.0, std::floor(v)), 0.0) << j;
  }
  std::vector<uint16_t> table(256);
  for (int j = 0; j < 256; ++j) table[j] = uint16_t(255 - j);
  ASSERT_EQ(setMono16(8, 8, 1, 2, 1.0, nullptr, table.data(), 8), HDR_OK);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(lut[j], 255 - j);
}

TEST(HdrLogLuminance, SixteenAndEightBitSamples) {
  HdrSession session(4, 3);
  std::vector<uint16_t> y = {0, 1, 2, 100, 1000, 30000, 38790, 50198, 65534, 65535, 256, 4096};
  std::vector<uint16_t> logY(12);
  ASSERT_EQ(setMono16(4, 3), HDR_OK);
  ASSERT_EQ(HDR_setRealHDRImg(y.data()), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(logY.data(), HDR_OUTPUT_LOGY), HDR_OK);
  ASSERT_EQ(HDR_convertLog(), HDR_OK);
  EXPECT_EQ(logY[0], 0);
  EXPECT_EQ(logY[1], 0);
  EXPECT_EQ(logY[9], 1420);
  for (size_t i = 1; i < y.size(); ++i)
    EXPECT_NEAR(logY[i], 128 * std::log(double(y[i])), 1.0) << y[i];

  std::vector<uint8_t> y8 = {0, 1, 2, 255, 128, 10, 20, 30, 40, 50, 60, 70};
  ASSERT_EQ(HDR_setCompressParams(4, 3, 1, 8, 1, 0, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                  0, 1, nullptr, nullptr),
            HDR_OK);
  ASSERT_EQ(HDR_setRealHDRImg(y8.data()), HDR_OK);
  ASSERT_EQ(HDR_convertLog(), HDR_OK);
  EXPECT_EQ(logY[0], 0);
  EXPECT_EQ(logY[1], 710);
  EXPECT_EQ(logY[3], 1419);  // 255 << 8 is just short of the 16-bit full scale
}

TEST(HdrLogLuminance, SamplesAboveTheBitDepthAreTakenAsFullScale) {
  HdrSession session(3, 3);
  std::vector<uint16_t> y(9, 60000);  // 10-bit compression, out-of-range samples
  std::vector<uint16_t> logY(9);
  ASSERT_EQ(setMono16(3, 3, 1, 0, 1, nullptr, nullptr, 10), HDR_OK);
  ASSERT_EQ(HDR_setRealHDRImg(y.data()), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(logY.data(), HDR_OUTPUT_LOGY), HDR_OK);
  ASSERT_EQ(HDR_convertLog(), HDR_OK);
  const int ln = int(std::log(1023.0 * 64) * 1024 + 0.5);
  for (uint16_t v : logY) EXPECT_EQ(v, (ln + 4) >> 3);
}

TEST(HdrYcc, Bt601InBothOrdersAndBothSampleSizes) {
  HdrSession session(3, 3);
  std::vector<uint8_t> rgb(27, 0);
  rgb[0] = 255;                                       // red
  rgb[3] = 255, rgb[4] = 255, rgb[5] = 255;           // white
  rgb[6] = 0, rgb[7] = 0, rgb[8] = 255;               // blue (R, G, B)
  std::vector<int8_t> ycc(27);
  ASSERT_EQ(HDR_setCompressParams(3, 3, 3, 8, 1, 1, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                  0, 1, nullptr, nullptr),
            HDR_OK);
  ASSERT_EQ(HDR_setRealHDRImg(rgb.data()), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(ycc.data(), HDR_OUTPUT_YCC), HDR_OK);
  ASSERT_EQ(HDR_RGBtoYCC(HDR_OUTPUT_REALHDR), HDR_OK);
  EXPECT_EQ(uint8_t(ycc[0]), 76);
  EXPECT_EQ(ycc[1], -43);
  EXPECT_EQ(ycc[2], 127);
  EXPECT_EQ(uint8_t(ycc[3]), 255);
  EXPECT_EQ(ycc[4], 0);
  EXPECT_EQ(ycc[5], 0);
  EXPECT_EQ(uint8_t(ycc[6]), (3751 * 255 + 16384) >> 15);
  EXPECT_EQ(ycc[7], 127);
  // B, G, R order reads the same pixel from the other end.
  ASSERT_EQ(HDR_setCompressParams(3, 3, 3, 8, 1, 2, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                  0, 1, nullptr, nullptr),
            HDR_OK);
  ASSERT_EQ(HDR_RGBtoYCC(HDR_OUTPUT_REALHDR), HDR_OK);
  EXPECT_EQ(uint8_t(ycc[0]), (3751 * 255 + 16384) >> 15);
  EXPECT_EQ(uint8_t(ycc[6]), 76);
  EXPECT_EQ(ycc[8], 127);

  std::vector<uint16_t> rgb16(27, 65535);
  std::vector<int16_t> ycc16(27);
  ASSERT_EQ(HDR_setCompressParams(3, 3, 3, 16, 2, 1, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                  0, 1, nullptr, nullptr),
            HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(rgb16.data(), HDR_OUTPUT_GAMMARGB), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(ycc16.data(), HDR_OUTPUT_YCC), HDR_OK);
  ASSERT_EQ(HDR_RGBtoYCC(HDR_OUTPUT_GAMMARGB), HDR_OK);
  EXPECT_EQ(uint16_t(ycc16[0]), 65535);
  EXPECT_EQ(HDR_RGBtoYCC(HDR_OUTPUT_YCC), HDR_ERR_PARAM);
  // A monochrome compression has no colour order to convert.
  ASSERT_EQ(setMono16(3, 3), HDR_OK);
  EXPECT_EQ(HDR_RGBtoYCC(HDR_OUTPUT_REALHDR), HDR_ERR_PARAM);
}

TEST(HdrSeparation, OneTapGridIsTheDownSampledLogLuminance) {
  // Extent 1 % of 640: Rg = 3, a single tap, e = 1: grid = (2049 c + 1024) >> 11.
  const int w = 640, h = 6;
  HdrSession session(w, h);
  std::vector<uint16_t> y(w * h);
  for (int i = 0; i < w * h; ++i) y[i] = uint16_t(1 + (i * 2654435761u) % 65535);
  std::vector<uint16_t> logY(w * h);
  const int cols = w / 2 + 4, rows = h / 2 + 4;
  std::vector<int16_t> grid(cols * rows + 1, 0x5A5A);
  ASSERT_EQ(setMono16(w, h, 1.0), HDR_OK);
  EXPECT_EQ(HdrSession::state().tapCount, 1);
  EXPECT_EQ(HdrSession::state().gridRecipSize, 8);
  ASSERT_EQ(HDR_setRealHDRImg(y.data()), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(logY.data(), HDR_OUTPUT_LOGY), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(grid.data(), HDR_OUTPUT_BFGRID), HDR_OK);
  ASSERT_EQ(HDR_compress1(), HDR_OK);
  for (int gy = 0; gy < h / 2; ++gy)
    for (int gx = 0; gx < w / 2; ++gx) {
      const int c = logY[gy * 2 * w + gx * 2];
      ASSERT_EQ(grid[(gy + 2) * cols + gx + 2], (2049 * c + 1024) >> 11) << gx << "," << gy;
    }
  // Margins repeat the edge cells, corners included.
  EXPECT_EQ(grid[0], grid[2 * cols + 2]);
  EXPECT_EQ(grid[(rows - 1) * cols + cols - 1], grid[(rows - 3) * cols + cols - 3]);
  EXPECT_EQ(grid[cols * rows], 0x5A5A);
}

TEST(HdrSeparation, PartialCellsAddAThirdMarginColumn) {
  const int w = 1025, h = 1024;
  HdrSession session(w, h);
  std::vector<uint16_t> y(size_t(w) * h);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint16_t(100 + (i % 977) * 37);
  const int cols = 256 + 4 + 1, rows = 256 + 4;
  std::vector<int16_t> grid(cols * rows + 1, 0x5A5A);
  ASSERT_EQ(setMono16(w, h, 1.0), HDR_OK);
  EXPECT_EQ(HdrSession::state().gridStep, 4);
  ASSERT_EQ(HDR_setRealHDRImg(y.data()), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(grid.data(), HDR_OUTPUT_BFGRID), HDR_OK);
  ASSERT_EQ(HDR_compress1(), HDR_OK);
  for (int r = 0; r < rows; ++r)
    for (int c : {258, 259, 260}) ASSERT_EQ(grid[r * cols + c], grid[r * cols + 257]) << r;
  EXPECT_EQ(grid[cols * rows], 0x5A5A);
}

TEST(HdrSeparation, UniformImagesKeepTheirLevelWhateverTheirSize) {
  // On narrow images the grid reaches past its planes; the layers must still be sound.
  struct Case { int w, h; };
  for (const Case c : {Case{3, 3}, Case{3, 40}, Case{40, 3}, Case{16, 12}}) {
    HdrSession session(c.w, c.h);
    std::vector<uint16_t> y(c.w * c.h, 5000);
    ASSERT_EQ(setMono16(c.w, c.h, 50.0), HDR_OK);
    ASSERT_EQ(HDR_setRealHDRImg(y.data()), HDR_OK);
    ASSERT_EQ(HDR_compress1(), HDR_OK);
    uint16_t hi = 0, lo = 0;
    double mean = 0;
    ASSERT_EQ(HDR_getBaseMaxMinMean(&hi, &lo, &mean), HDR_OK);
    const int l = int(128 * std::log(5000.0) + 0.5);
    EXPECT_NEAR(hi, l, 1) << c.w << "x" << c.h;
    EXPECT_EQ(hi, lo) << c.w << "x" << c.h;
    EXPECT_EQ(mean, hi);
  }
}

TEST(HdrScaling, ParametersFromTheLayerStatistics) {
  HdrSession session(3, 3);
  double scale = 0;
  int32_t offset = 0;
  ASSERT_EQ(HDR_calcScalingParams(500, 1000, 200, 2, 1, &scale, &offset), HDR_OK);
  EXPECT_NEAR(scale, 0.73683, 0.00001);
  EXPECT_EQ(offset, -736);
  ASSERT_EQ(HDR_calcScalingParams(500, 1000, 200, 2, 0.5, &scale, &offset), HDR_OK);
  EXPECT_NEAR(scale, 0.368415, 0.00001);
  EXPECT_EQ(offset, int(std::trunc((0.5 * 500 - 1000) * 128 * std::log(10.0) * 2 / 800)));
  struct Bad { int32_t max, min; double range; };
  for (const Bad b : {Bad{1000, 1000, 2}, Bad{100, 200, 2}, Bad{1000, 200, -0.1},
                      Bad{1000, 200, std::nan("")}, Bad{1000, 200, INFINITY}}) {
    scale = 7;
    offset = 7;
    EXPECT_EQ(HDR_calcScalingParams(500, b.max, b.min, b.range, 1, &scale, &offset), HDR_ERR_PARAM);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, -1420);
  }
  EXPECT_EQ(HDR_calcScalingParams(500, 1000, 200, 2, 1, nullptr, &offset), HDR_ERR_PARAM);
}

TEST(HdrComposition, LimitsOfTheLogSum) {
  HdrSession session(3, 3);
  std::vector<int16_t> scaled = {0, 100, -1420, -2000, -710, -1, 5, -1419, -1400};
  std::vector<int16_t> texture = {0, 0, 0, 0, 0, 0, -5, 0, -30};
  std::vector<uint16_t> out16(9);
  ASSERT_EQ(setMono16(3, 3), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(scaled.data(), HDR_OUTPUT_SCALEDBASE), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(texture.data(), HDR_OUTPUT_ENHTEXTURE), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(out16.data(), HDR_OUTPUT_COMPY), HDR_OK);
  ASSERT_EQ(HDR_composition(), HDR_OK);
  const std::vector<uint16_t> expected16 = {
      65535, 65535, 1, 1, uint16_t(std::exp(-710 / 128.0) * 65536 + 0.5),
      uint16_t(std::exp(-1 / 128.0) * 65536 + 0.5), 65535,
      uint16_t(std::exp(-1419 / 128.0) * 65536 + 0.5), 1};
  EXPECT_EQ(out16, expected16);

  std::vector<uint8_t> out8(9);
  ASSERT_EQ(HDR_setCompressParams(3, 3, 1, 8, 1, 0, 0.1, 1, kDefaultAngles, kDefaultThresholds, 0,
                                  1, nullptr, nullptr),
            HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(out8.data(), HDR_OUTPUT_COMPY), HDR_OK);
  ASSERT_EQ(HDR_composition(), HDR_OK);
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out8[2], 0);
  EXPECT_EQ(out8[4], uint8_t(uint32_t(std::exp(-710 / 128.0) * 65536 + 0.5) >> 8));
}

TEST(HdrLevelScaling, BaseTimesScalePlusOffset) {
  HdrSession session(3, 1 + 2);
  std::vector<uint16_t> base = {0, 1, 100, 1000, 1420, 700, 3, 4, 5};
  std::vector<int16_t> scaled(9);
  ASSERT_EQ(setMono16(3, 3), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(base.data(), HDR_OUTPUT_BASE), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(scaled.data(), HDR_OUTPUT_SCALEDBASE), HDR_OK);
  ASSERT_EQ(HDR_levelScaling(0.73683, -736), HDR_OK);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(scaled[i], int(std::trunc(base[i] * 0.73683 - 735.5))) << i;
}

TEST(HdrColour, SaturationGainsOneAndZero) {
  HdrSession session(3, 3);
  std::vector<int16_t> ycc = yccRamp(0, 100, -200, 50, 300, -70);
  std::vector<int16_t> sat(27);
  ASSERT_EQ(setColour10x3x3(), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(ycc.data(), HDR_OUTPUT_YCC), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(sat.data(), HDR_OUTPUT_SATYCC), HDR_OK);
  ASSERT_EQ(HDR_saturationCorrect(1.0), HDR_OK);
  EXPECT_EQ(sat, ycc);
  ASSERT_EQ(HDR_saturationCorrect(0.0), HDR_OK);
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(sat[3 * p], ycc[3 * p]);
    EXPECT_EQ(sat[3 * p + 1], 0);
    EXPECT_EQ(sat[3 * p + 2], 0);
  }
  ASSERT_EQ(HDR_saturationCorrect(10.0), HDR_OK);
  EXPECT_EQ(sat[1], -512);  // -2000 limited to the 10-bit range
  EXPECT_EQ(sat[2], 511);
  EXPECT_EQ(HDR_saturationCorrect(10.5), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_saturationCorrect(-0.1), HDR_ERR_PARAM);
}

TEST(HdrColour, OutputStepsRefuseWhatTheyCannotDo) {
  HdrSession session(3, 3);
  std::vector<uint16_t> sentinel(27, 0x1234), out(27, 0x1234);
  ASSERT_EQ(setColour10x3x3(), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(out.data(), HDR_OUTPUT_RGB), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(out.data(), HDR_OUTPUT_HDR), HDR_OK);
  EXPECT_EQ(HDR_gammaCorrect(16, 2), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_YCC, 10, 2, 1), HDR_OK);  // writes nothing
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_CCYCC, 10, 2, 3), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_CCYCC, 12, 2, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_RGB, 10, 2, 1), HDR_ERR_PARAM);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(HDR_compress2(1, 0, 1, 16, 2, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_compress2(1, 0, 11, 8, 1, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_compress2(1, 0, 1, 8, 1, 0), HDR_ERR_PARAM);  // order checked by the last step
}

TEST(HdrColour, YccToRgbFromTheCorrectedImage) {
  HdrSession session(3, 1 + 2);
  std::vector<int16_t> ycc = yccRamp(0, 120, -150, 40, 200, -45);
  std::vector<uint8_t> rgb(27);
  ASSERT_EQ(setColour10x3x3(), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(ycc.data(), HDR_OUTPUT_CCYCC), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(rgb.data(), HDR_OUTPUT_RGB), HDR_OK);
  ASSERT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_CCYCC, 8, 1, 2), HDR_OK);
  for (int p = 0; p < 9; ++p) {
    const double y = ycc[3 * p], cb = ycc[3 * p + 1], cr = ycc[3 * p + 2];
    auto conv = [](double v) { return int(std::min(255.0, std::max(0.0, std::floor(v / 16384)) / 4)); };
    const int r = conv(16384 * y + 22968 * cr - 16 * cb + 8192);
    const int g = conv(16384 * y - 5654 * cb - 11703 * cr + 8192);
    const int b = conv(16384 * y + 29016 * cb - 2 * cr + 8192);
    EXPECT_EQ(rgb[3 * p], b) << p;
    EXPECT_EQ(rgb[3 * p + 1], g) << p;
    EXPECT_EQ(rgb[3 * p + 2], r) << p;
  }
}

TEST(HdrHue, SectorsOfTheDefaultAxes) {
  struct Case { int32_t hue, sector; };
  for (const Case c : {Case{-50, 0}, Case{-19, 5}, Case{-20, 0}, Case{-81, 0}, Case{-82, 1},
                       Case{170, 2}, Case{-170, 2}, Case{-142, 1}, Case{-143, 2}, Case{161, 2}, Case{160, 3},
                       Case{99, 3}, Case{98, 4}, Case{83, 4}, Case{82, 5}, Case{0, 5}})
    EXPECT_EQ(qeldune::hueSector(c.hue, kDefaultAngles), c.sector) << c.hue;
}

TEST(HdrHue, AnglesOfTheChromaPlane) {
  struct Case { int32_t cb, cr, hue; };
  for (const Case c : {Case{0, 0, 90}, Case{0, 100, 0}, Case{0, -100, 180}, Case{100, 0, 90},
                       Case{-100, 0, -90}, Case{100, 100, 45}, Case{-100, -100, -135},
                       Case{-100, 100, -45}, Case{100, -100, 135}})
    EXPECT_EQ(qeldune::hueDegrees(c.cb, c.cr, 10), c.hue) << c.cb << "," << c.cr;
  // Table arctangent within a degree of the true angle over the plane.
  for (int cb = -500; cb <= 500; cb += 37)
    for (int cr = -500; cr <= 500; cr += 41) {
      if (cb == 0 && cr == 0) continue;
      double truth = std::atan2(double(cb), double(cr)) * 180 / M_PI;
      EXPECT_NEAR(qeldune::hueDegrees(cb, cr, 10), truth, 1.5) << cb << "," << cr;
    }
}

TEST(HdrColourCorrection, GainOfLuminanceChanges) {
  qeldune::ColourAxes axes{};
  qeldune::buildColourAxes(kDefaultAngles, kDefaultThresholds, axes);
  // Yo = 0 with both values below the threshold: gain 1.0.
  EXPECT_EQ(qeldune::chromaGain(50, 0, 30, 40, 10, axes), 1024);
  // Both below the thresholds: Yn / Yo on both axes.
  EXPECT_EQ(qeldune::chromaGain(50, 100, 0, 60, 10, axes), 512);
  // Both above every threshold: (Yn - FS) / (Yo - FS).
  EXPECT_EQ(qeldune::chromaGain(1023, 1000, 0, 60, 10, axes), 0);
  // Zero chroma keeps zero chroma whatever its gain.
  EXPECT_EQ(qeldune::signround(0 * qeldune::chromaGain(900, 100, 0, 0, 10, axes)), 0);
  // A dark pixel made bright: products past 32 bits stay exact. Hue 0 lies in sector 5
  // (weight 19 x 10 = 190 on axis 5, 834 on axis 0); Yn - FS = -30000 at 16 bits.
  const int64_t g5 = 30720000LL * 721 / 1024;
  const int64_t g0 = 30720000LL * 436 / 1024;
  EXPECT_EQ(qeldune::chromaGain(35535, 1, 0, 100, 16, axes),
            std::llround((190 * g5 + 834 * g0) / 1024.0));
}

TEST(HdrColourCorrection, ZeroChromaPixelsThroughTheStep) {
  HdrSession session(3, 1 + 2);
  std::vector<int16_t> ycc(27, 0), cc(27, 99);
  std::vector<uint16_t> compY(9);
  for (int p = 0; p < 9; ++p) {
    ycc[3 * p] = int16_t(50 + p * 100);
    compY[p] = uint16_t(1000 - p * 90);
  }
  ASSERT_EQ(setColour10x3x3(), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(ycc.data(), HDR_OUTPUT_YCC), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(compY.data(), HDR_OUTPUT_COMPY), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(cc.data(), HDR_OUTPUT_CCYCC), HDR_OK);
  ASSERT_EQ(HDR_ccCorrectionByY(), HDR_OK);
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(cc[3 * p], compY[p]);
    EXPECT_EQ(cc[3 * p + 1], 0);
    EXPECT_EQ(cc[3 * p + 2], 0);
  }
}

TEST(HdrCompress, StepsBeforeTheirParametersAreRefused) {
  HdrSession session(3, 3);
  uint16_t u16;
  int32_t i32;
  double d;
  EXPECT_EQ(HDR_compress1(), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_convertLog(), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_separateTexture(), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_getBaseMaxMinMean(&u16, &u16, &d), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_enhanceTexture(1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_getBtMaxMinMean(&i32, &i32, &d), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_compress2(1, 0, 1, 8, 1, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_getBaseMaxMinMean(nullptr, &u16, &d), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_enhanceTexture(10.01), HDR_ERR_PARAM);
}
