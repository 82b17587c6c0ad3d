// The GPU paths on a machine without a CUDA device: the CUDA table's host side, the device
// formulas run on the host, and the GPU helper library Gpushare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cuda_state.h"
#include "device_formulas.h"
#include "gpu_runtime.h"
#include "gpuhdr/Gpushare.h"
#include "hdr_session.h"
#include "platform/module.h"

namespace {

bool devicepresent() {
  int count = 0;
  return gpurt::getDeviceCount(&count) == 0 && count > 0;
}

#define SKIP_WITH_A_DEVICE() \
  if (devicepresent()) GTEST_SKIP() << "a CUDA device is present"

class CudaTable : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITH_A_DEVICE();
    const HDR_InitParams params{0, 0, 0};
    ASSERT_EQ(HDR_init(HDR_MODE_CUDA, &params), HDR_ERR_INIT);
  }
  void TearDown() override { HDR_term(); }
};

}  // namespace

TEST_F(CudaTable, FailedInitLeavesTheTableActiveUntilTerm) {
  const HDR_InitParams params{0, 0, 0};
  EXPECT_EQ(HDR_init(HDR_MODE_CUDA, &params), HDR_ERR_ALREADY_INIT);
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_ERR_ALREADY_INIT);
  HDR_term();
  ASSERT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
  uint32_t size = 0;
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 1, &size), HDR_OK);
  EXPECT_EQ(size, 1083712u);  // the processor table's size again
}

TEST_F(CudaTable, WorkBufferSizeOfTheDeviceLayout) {
  uint32_t size = 0;
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 1, &size), HDR_OK);
  EXPECT_EQ(size, 132864u);
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 10, &size), HDR_OK);
  EXPECT_EQ(size, 136448u);
  EXPECT_EQ(HDR_getWorkBuffSize(640, 480, 3, &size), HDR_OK);
  EXPECT_EQ(size, ((6u * 3 * 307200 + 511) & ~511u) + 131072u + 20u * 307200);
  // Past 32 bits the size is refused, not wrapped.
  size = 7;
  EXPECT_EQ(HDR_getWorkBuffSize(8192, 8192, 10, &size), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_getWorkBuffSize(8192, 8192, 8, &size), HDR_ERR_PARAM);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(HDR_getWorkBuffSize(8192, 8192, 7, &size), HDR_OK);
  EXPECT_EQ(size, 42u * 67108864 + 131072u + 20u * 67108864);
}

TEST_F(CudaTable, ChecksBeforeTheDevice) {
  uint8_t frame[64] = {};
  EXPECT_EQ(HDR_setMergeInputImg(frame, 0), HDR_ERR_NOSIZE);
  EXPECT_EQ(HDR_setMergeInputImg(nullptr, 0), HDR_OK);
  EXPECT_EQ(HDR_setRealHDRImg(frame), HDR_ERR_NOSIZE);
  EXPECT_EQ(HDR_hostRegisterMapped(frame, 64, 5), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_hostUnregisterMapped(5), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_hostUnregisterMapped(18), HDR_ERR_NOT_MAPPED);
  EXPECT_EQ(HDR_hostUnregisterMapped(2), HDR_ERR_NOT_MAPPED);
  const HDR_Range range{0.75, 0.95}, pair{1, 0};
  EXPECT_EQ(HDR_addNext(1, 2.0, &range, &pair, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setOutputPort(frame, HDR_OUTPUT_BASE), HDR_OK);
  // Parameters larger than the (absent) work buffer.
  EXPECT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 7, 0, 0, 0), HDR_ERR_PARAM);
  // The scaling parameters are host arithmetic, as on the processor.
  double scale = 0;
  int32_t offset = 0;
  EXPECT_EQ(HDR_calcScalingParams(500, 1000, 200, 2, 1, &scale, &offset), HDR_OK);
  EXPECT_NEAR(scale, 0.73683, 1e-5);
  EXPECT_EQ(offset, -736);
}

TEST_F(CudaTable, DeviceFailuresComeBackWithTheRuntimeError) {
  std::vector<uint8_t> work(132864);
  const int32_t carved = HDR_setWorkBuff(work.data(), 3, 3, 1, 132864);
  EXPECT_GT(carved, HDR_ERR_DEVICE);
  EXPECT_EQ(HDR_setWorkBuff(work.data(), 3, 3, 1, 132863), HDR_ERR_PARAM);
  // The geometry is kept, so the upload reaches the runtime and fails there.
  ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 7, 0, 0, 0), HDR_OK);
  uint8_t frame[9] = {};
  const int32_t uploaded = HDR_setMergeInputImg(frame, 0);
  EXPECT_GT(uploaded, HDR_ERR_DEVICE);
  EXPECT_STRNE(getErrorString(uploaded), "");
  EXPECT_EQ(std::string(getErrorString(uploaded)),
            std::string(getErrorString(uploaded - HDR_ERR_DEVICE)));
  // A frame that never reached the device is not merged.
  const double ratio = 1;
  const HDR_Range range{0.5, 0.9}, pair{1, 0};
  EXPECT_EQ(HDR_merge(1, &ratio, &range, &pair, 8, 1), HDR_ERR_PARAM);
  uint8_t buf[64];
  EXPECT_GT(HDR_hostRegisterMapped(buf, 64, 18), HDR_ERR_DEVICE);
  EXPECT_EQ(HDR_hostUnregisterMapped(18), HDR_ERR_NOT_MAPPED);
}

TEST_F(CudaTable, DiagnosisCopiesTheWholeRecord) {
  std::vector<uint8_t> out(sizeof(qeldune::HDR_CudaState) + 16, 0xAB);
  EXPECT_EQ(HDR_diagnosis(0, out.data()), HDR_OK);
  qeldune::HDR_CudaState s;
  std::memcpy(&s, out.data(), sizeof s);
  EXPECT_EQ(s.initHead, 0u);
  EXPECT_EQ(out[sizeof s], 0xAB);  // nothing past the record
  EXPECT_EQ(HDR_diagnosis(2, out.data()), HDR_ERR_PARAM);
  int32_t logMax = 0;
  EXPECT_EQ(HDR_diagnosis(HDR_DIAG_LOGMAX, &logMax), HDR_OK);
  EXPECT_EQ(logMax, 1420);
}

TEST(GpuFormulas, LogLuminanceEqualsTheProcessorTable) {
  EXPECT_EQ(dunegpu::logLuminance(38790, 16), 1352);
  EXPECT_EQ(dunegpu::logLuminance(50198, 16), 1385);
  EXPECT_EQ(dunegpu::logLuminance(0, 16), 0);
  EXPECT_EQ(dunegpu::logLuminance(65535, 16), 1420);
  hdrtest::HdrSession session(3, 3);
  ASSERT_EQ(HDR_setCompressParams(3, 3, 1, 16, 2, 0, 0.1, 1, hdrtest::kDefaultAngles,
                                  hdrtest::kDefaultThresholds, 0, 1, nullptr, nullptr),
            HDR_OK);
  const int32_t* ln = hdrtest::HdrSession::state().lnTable;
  for (uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(dunegpu::logLuminance(v, 16), (ln[v] + 4) >> 3) << v;
  for (uint32_t v = 0; v < 256; ++v)
    ASSERT_EQ(dunegpu::logLuminance(v, 8), (ln[v << 8] + 4) >> 3) << v;
}

TEST(GpuFormulas, UpsamplingCoefficients) {
  const uint8_t z2[16] = {3, 3, 2, 1, 0};
  const uint8_t z4[16] = {3, 3, 3, 2, 2, 2, 1, 1, 0};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dunegpu::upsampleCoef(i, 2), z2[i]) << i;
    EXPECT_EQ(dunegpu::upsampleCoef(i, 4), z4[i]) << i;
  }
}

TEST(GpuFormulas, BlendEqualsTheProcessorsModes) {
  // The processor's three modes, written out as its merge describes them.
  auto cpu = [](uint32_t a, uint32_t n, uint32_t w, int mode, uint32_t fl) -> uint32_t {
    if (mode == 0) return (w * a + (256 - w) * n + 128) >> 8;
    if (w >= 256) return (w * a + 128) >> 8;
    if (mode == 1) {
      const uint32_t f = (fl * a + 128) >> 8;
      return (std::max(n, f) * (256 - w) + w * a + 128) >> 8;
    }
    uint32_t wn = 256 - w, wo = w;
    if (a != 0 && n < a) {
      wn = (wn * std::max(n * 256 / a, fl) + 128) >> 8;
      wo = 256 - wn;
    }
    return (n * wn + a * wo + 128) >> 8;
  };
  for (int mode = 0; mode <= 2; ++mode)
    for (uint32_t a : {0u, 1u, 100u, 4095u, 65535u, 1000000u})
      for (uint32_t n : {0u, 1u, 99u, 4096u, 65535u, 2000000u})
        for (uint32_t w : {0u, 1u, 64u, 128u, 255u, 256u})
          for (uint32_t fl : {0u, 77u, 192u})
            ASSERT_EQ(dunegpu::blendSample(a, n, w, mode, fl), cpu(a, n, w, mode, fl))
                << mode << " a" << a << " n" << n << " w" << w << " f" << fl;
}

TEST(GpuFormulas, WeightWithinOneOfTheProcessorInsideTheRamp) {
  const uint32_t m = 65535;
  const dunegpu::WeightRamp ramp = dunegpu::weightRamp(m, 0.75f, 0.95f, 0.9f, 0.1f);
  const uint32_t vLo = uint32_t(m * 0.75 + 0.5), vHi = uint32_t(m * 0.95 + 0.5);
  const int wLo = int(0.9 * 256 + 0.5), wHi = int(0.1 * 256 + 0.5);
  const double slope = double(wHi - wLo) / (vHi - vLo);
  EXPECT_EQ(dunegpu::weightOf(ramp, 0), 230);
  EXPECT_EQ(dunegpu::weightOf(ramp, m), 26);
  for (uint32_t b = vLo; b <= vHi; b += 7) {
    const int cpu = b == vLo ? wLo : int((b - vLo) * slope + wLo + 0.5);
    ASSERT_NEAR(dunegpu::weightOf(ramp, b), cpu, 1) << b;
  }
}

TEST(GpuFormulas, ScalingOfTheMerge) {
  EXPECT_EQ(dunegpu::preScale(1000, 128, 7), 1000u);
  EXPECT_EQ(dunegpu::preScale(3, 6, 2), (18u + 2u) >> 2);
  EXPECT_EQ(dunegpu::preScale(5, 3, 0), 15u);
  for (uint32_t a : {0u, 1u, 511u, 1023u}) EXPECT_EQ(dunegpu::postScale(a, 1023, 1023), a);
  EXPECT_EQ(dunegpu::postScale(65535, 255, 65535), 255u);
  EXPECT_EQ(dunegpu::postScale(7, 255, 0), 255u);
}

TEST(Gpushare, WithoutADriverNoDeviceIsFound) {
  SKIP_WITH_A_DEVICE();
  int32_t found = 42;
  findDeviceData_t records[2];
  EXPECT_EQ(findCudaData("*", &found, records, 2), 0);
  EXPECT_EQ(found, 42);
  int32_t count = 9;
  const int32_t rc = getDeviceCount(&count);
  EXPECT_GT(rc, GPSH_ERROR_BASE);
  EXPECT_EQ(count, 9);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_GT(mallocDevice(&p, 1024), GPSH_ERROR_BASE);
  EXPECT_GT(setDevice(0), GPSH_ERROR_BASE);
  EXPECT_GT(hostRegister(&count, sizeof count, 0), GPSH_ERROR_BASE);
}

TEST(Gpushare, ErrorStringsTakeBothForms) {
  EXPECT_STREQ(getErrorString(1000002), getErrorString(2));
  EXPECT_STREQ(getErrorString(1000100), getErrorString(100));
  EXPECT_STREQ(getErrorString(0), getErrorString(0));
  EXPECT_NE(std::string(getErrorString(2)), std::string(getErrorString(100)));
  EXPECT_EQ(sizeof(findDeviceData_t), 280u);
}

TEST(Gpushare, EveryExportBindsByName) {
  const char* names[] = {"findCudaData", "setDevice",      "getCurrentDevice", "getDeviceCount",
                         "setDeviceFlag", "deviceReset",   "mallocDevice",     "freeDevice",
                         "mallocHost",   "freeHost",       "hostRegister",     "hostUnregister",
                         "getLastError", "getErrorString"};
  std::string error;
  auto module = platform::Module::load(
      platform::programFolder() / platform::moduleFileName("Gpushare"), &error);
  ASSERT_TRUE(module) << error;
  for (const char* n : names) EXPECT_NE(module->symbol(n), nullptr) << n;
  auto text = reinterpret_cast<const char* (*)(int32_t)>(module->symbol("getErrorString"));
  EXPECT_STREQ(text(1000002), text(2));
}

TEST_F(CudaTable, CompressionConstantsWithoutADevice) {
  std::vector<uint8_t> work(2 << 20);
  uint32_t size = 0;
  ASSERT_EQ(HDR_getWorkBuffSize(64, 48, 1, &size), HDR_OK);
  EXPECT_GT(HDR_setWorkBuff(work.data(), 64, 48, 1, size), HDR_ERR_DEVICE);
  EXPECT_GT(HDR_setCompressParams(64, 48, 3, 10, 2, 1, 0.1, 10, hdrtest::kDefaultAngles,
                                  hdrtest::kDefaultThresholds, 0, 1, nullptr, nullptr),
            HDR_ERR_DEVICE);
  qeldune::HDR_CudaState s;
  ASSERT_EQ(HDR_diagnosis(0, &s), HDR_OK);
  // u = trunc(0.5495 / (128 x 0.1 x ln 10) x 4096 + 0.5); E' = trunc(t x 0.2857 x u + 0.5) + 4352.
  EXPECT_EQ(s.rangeFactor, 76u);
  EXPECT_EQ(s.upCap, 640 + 4352);
  EXPECT_EQ(s.cGridStep, 2);
  EXPECT_EQ(s.tapRadius, int(10 * 1.2 * 64 / 2 / 100));
  EXPECT_EQ(s.angles[2], -142);
  // A step that needs the device reports it.
  EXPECT_GT(HDR_compress1(), HDR_ERR_DEVICE);
  uint16_t hi, lo;
  double mean;
  EXPECT_GT(HDR_getBaseMaxMinMean(&hi, &lo, &mean), HDR_ERR_DEVICE);
  EXPECT_EQ(HDR_YCCtoRGB(HDR_OUTPUT_CCYCC, 8, 1, 0), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_compress2(1, 0, 1, 8, 1, 0), HDR_ERR_PARAM);
}

TEST(GpuFormulas, ColourConstantsOfTheDefaultAxes) {
  const auto k = dunegpu::colourConstants(hdrtest::kDefaultAngles, hdrtest::kDefaultThresholds, 10);
  const int16_t axis[8] = {83, -19, -81, -142, 161, 99, 83, -19};
  const uint16_t th[8] = {423, 306, 906, 600, 717, 117, 423, 306};
  const int32_t ythA[8] = {-1451, -2398, -131, -721, -436, -7928, -1451, -2398};
  const int32_t ythC[8] = {-721, -436, -7928, -1451, -2398, -131, -721, -436};
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(k.axis[e], axis[e]) << e;
    EXPECT_EQ(k.threshold[e], th[e]) << e;
    EXPECT_EQ(k.ythA[e], ythA[e]) << e;
    EXPECT_EQ(k.ythC[e], ythC[e]) << e;
  }
  for (int t = 0; t <= 64; ++t)
    EXPECT_EQ(k.atanTable[t], int(std::lround(std::atan(t / 64.0) * 180 / M_PI))) << t;
  EXPECT_EQ(k.atanTable[64], 45);
  const auto k12 = dunegpu::colourConstants(hdrtest::kDefaultAngles, hdrtest::kDefaultThresholds, 12);
  const auto k8 = dunegpu::colourConstants(hdrtest::kDefaultAngles, hdrtest::kDefaultThresholds, 8);
  EXPECT_EQ(k12.threshold[1], 306 << 2);
  EXPECT_EQ(k8.threshold[1], 306 >> 2);
  const int32_t edge[6] = {0, 1023, 500, 500, 500, 500};
  const auto kz = dunegpu::colourConstants(hdrtest::kDefaultAngles, edge, 10);
  EXPECT_EQ(kz.ythA[1], 0);  // threshold 0
  EXPECT_EQ(kz.ythC[2], 0);  // threshold 1023
}

TEST(GpuFormulas, HueAndChromaOfTheDeviceCorrection) {
  const auto k = dunegpu::colourConstants(hdrtest::kDefaultAngles, hdrtest::kDefaultThresholds, 10);
  EXPECT_EQ(dunegpu::hueAngle(0, 0, k.atanTable), 90);
  EXPECT_EQ(dunegpu::hueAngle(0, 100, k.atanTable), 0);
  EXPECT_EQ(dunegpu::hueAngle(0, -100, k.atanTable), 180);
  EXPECT_EQ(dunegpu::hueAngle(-100, 0, k.atanTable), -90);
  // Within the 10-bit chroma range the table angle stays close to the true one.
  for (int cb = -1000; cb <= 1000; cb += 37)
    for (int cr = -1000; cr <= 1000; cr += 41) {
      if (std::max(std::abs(cb), std::abs(cr)) < 256) continue;
      const double truth = std::atan2(double(cb), double(cr)) * 180 / M_PI;
      double diff = std::fabs(dunegpu::hueAngle(cb, cr, k.atanTable) - truth);
      if (diff > 180) diff = 360 - diff;
      ASSERT_LE(diff, 3.0) << cb << "," << cr;
    }
  // Zero chroma stays zero whatever the gain; below the thresholds the gain is Y1 / Y0.
  const int64_t g = dunegpu::deviceChromaGain(900, 100, 0, 0, 1023, k);
  EXPECT_EQ(dunegpu::applyChromaGain(0, g, -512, 511), 0);
  EXPECT_EQ(dunegpu::deviceChromaGain(50, 100, 30, 40, 1023, k), 512);
  EXPECT_EQ(dunegpu::deviceChromaGain(50, 0, 30, 40, 1023, k), 1024);
  EXPECT_EQ(dunegpu::applyChromaGain(-100, 512, -512, 511), -50);
  EXPECT_EQ(dunegpu::applyChromaGain(400, 4096, -512, 511), 511);
  EXPECT_EQ(dunegpu::applyChromaGain(-400, 4096, -512, 511), -512);
}

TEST(GpuFormulas, CompositionAndConversionsAtTenBits) {
  EXPECT_EQ(dunegpu::compose(-1000, -1000, 1023, 6), 0);
  EXPECT_EQ(dunegpu::compose(0, 0, 1023, 6), 1023);
  EXPECT_EQ(dunegpu::compose(100, 5, 1023, 6), 1023);
  EXPECT_NEAR(dunegpu::compose(-300, 0, 1023, 6), std::exp(-300 / 128.0) * 1024, 1.0);
  EXPECT_EQ(dunegpu::enhance(-3, 0.9f), -2);  // -2.7 + 0.5 truncated toward zero
  EXPECT_EQ(dunegpu::levelScale(1000, 0.5f, -1000.0f), -499);  // -499.5 truncated toward zero
  const auto ycc = dunegpu::rgbToYcc(255, 0, 0, 255, -128, 127);
  EXPECT_EQ(ycc.y, 76);
  EXPECT_EQ(ycc.cb, -43);
  EXPECT_EQ(ycc.cr, 127);
  uint32_t rgb[3];
  dunegpu::yccToRgb(1023, 0, 0, 0, 1023, rgb);
  EXPECT_EQ(rgb[0], 1023u);
  EXPECT_EQ(rgb[1], 1023u);
  dunegpu::yccToRgb(1023, 0, 0, 2, 255, rgb);
  EXPECT_EQ(rgb[2], 255u);
  EXPECT_EQ(dunegpu::saturateChroma(300, 0, -512, 511), 0);
  EXPECT_EQ(dunegpu::gridWeight(500, 500, 76), 3u);
  EXPECT_EQ(dunegpu::gridWeight(500, 560, 76), 0u);
  EXPECT_EQ(dunegpu::upsampleWeight(500, 500, 76, 4992), 7u);
}

TEST_F(CudaTable, SearchRecordStaysInsideItsPlace) {
  std::vector<uint8_t> work(2 << 20);
  uint32_t size = 0;
  ASSERT_EQ(HDR_getWorkBuffSize(64, 48, 1, &size), HDR_OK);
  HDR_setWorkBuff(work.data(), 64, 48, 1, size);
  struct Search {
    int32_t place, type;
    uint32_t count;
    int32_t minimum, maximum, unused;
    uint64_t sum;
  };
  Search tooLong{29, 3, 65537, 0, 0, 0, 0};  // the tone table holds 65,536 entries
  EXPECT_EQ(HDR_diagnosis(257, &tooLong), HDR_ERR_PARAM);
  Search badPlace{30, 3, 10, 0, 0, 0, 0};
  EXPECT_EQ(HDR_diagnosis(257, &badPlace), HDR_ERR_PARAM);
  Search badType{8, 5, 10, 0, 0, 0, 0};
  EXPECT_EQ(HDR_diagnosis(257, &badType), HDR_ERR_PARAM);
  Search fits{8, 3, 64 * 48, 0, 0, 0, 0};
  EXPECT_GT(HDR_diagnosis(257, &fits), HDR_ERR_DEVICE);  // reaches the (absent) device
}
