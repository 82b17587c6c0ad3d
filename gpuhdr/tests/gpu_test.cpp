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
