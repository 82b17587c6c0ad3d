// Library state, work buffer, ports, diagnosis and the export table of QelDuneF64.
#include <cmath>
#include <functional>
#include <string>

#include "hdr_session.h"
#include "platform/module.h"

using namespace hdrtest;

namespace {

struct NamedCall {
  const char* name;
  std::function<int32_t()> call;
};

std::vector<NamedCall> everyExportButInit() {
  static uint8_t buf[64];
  static HDR_Range r{0.1, 0.9};
  static double d = 1.0;
  static uint16_t u16;
  static int32_t i32;
  return {
      {"term", [] { return HDR_term(); }},
      {"getWorkBuffSize", [] { uint32_t s; return HDR_getWorkBuffSize(3, 3, 1, &s); }},
      {"setWorkBuff", [] { return HDR_setWorkBuff(buf, 3, 3, 1, 64); }},
      {"setMergeInputImg", [] { return HDR_setMergeInputImg(buf, 0); }},
      {"setRealHDRImg", [] { return HDR_setRealHDRImg(buf); }},
      {"setOutputPort", [] { return HDR_setOutputPort(buf, 2); }},
      {"hostRegisterMapped", [] { return HDR_hostRegisterMapped(buf, 64, 2); }},
      {"hostUnregisterMapped", [] { return HDR_hostUnregisterMapped(2); }},
      {"setMergeParams", [] { return HDR_setMergeParams(3, 3, 1, 8, 1, 0, 7, 0, 0, 0); }},
      {"addFirst", [] { return HDR_addFirst(0, 1.0); }},
      {"addNext", [] { return HDR_addNext(1, 1.0, &r, &r, 0); }},
      {"postScaling", [] { return HDR_postScaling(8, 1); }},
      {"merge", [] { return HDR_merge(1, &d, &r, &r, 8, 1); }},
      {"setCompressParams",
       [] {
         return HDR_setCompressParams(3, 3, 1, 8, 1, 0, 0.1, 1, kDefaultAngles, kDefaultThresholds,
                                      0, 1, nullptr, nullptr);
       }},
      {"RGBtoYCC", [] { return HDR_RGBtoYCC(2); }},
      {"convertLog", [] { return HDR_convertLog(); }},
      {"separateTexture", [] { return HDR_separateTexture(); }},
      {"compress1", [] { return HDR_compress1(); }},
      {"getBaseMaxMinMean", [] { return HDR_getBaseMaxMinMean(&u16, &u16, &d); }},
      {"enhanceTexture", [] { return HDR_enhanceTexture(1); }},
      {"getBtMaxMinMean", [] { return HDR_getBtMaxMinMean(&i32, &i32, &d); }},
      {"calcScalingParams", [] { return HDR_calcScalingParams(1, 2, 1, 1, 1, &d, &i32); }},
      {"levelScaling", [] { return HDR_levelScaling(1, 0); }},
      {"composition", [] { return HDR_composition(); }},
      {"ccCorrectionByY", [] { return HDR_ccCorrectionByY(); }},
      {"YCCtoRGB", [] { return HDR_YCCtoRGB(14, 8, 1, 1); }},
      {"gammaCorrect", [] { return HDR_gammaCorrect(8, 1); }},
      {"saturationCorrect", [] { return HDR_saturationCorrect(1); }},
      {"compress2", [] { return HDR_compress2(1, 0, 1, 8, 1, 1); }},
      {"diagnosis", [] { return HDR_diagnosis(514, buf); }},
  };
}

}  // namespace

TEST(HdrLibraryState, EveryExportBeforeInitReportsNotInitialised) {
  const auto calls = everyExportButInit();
  ASSERT_EQ(calls.size(), 30u);
  for (const auto& c : calls) EXPECT_EQ(c.call(), HDR_ERR_NOT_INIT) << c.name;
}

TEST(HdrLibraryState, InitTermCycle) {
  const HDR_InitParams params{0, 0, 0};
  ASSERT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_ERR_ALREADY_INIT);
  EXPECT_EQ(HDR_init(HDR_MODE_CUDA, &params), HDR_ERR_ALREADY_INIT);
  EXPECT_EQ(HDR_term(), HDR_OK);
  EXPECT_EQ(HDR_term(), HDR_ERR_NOT_INIT);
  ASSERT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
  EXPECT_EQ(HDR_term(), HDR_OK);
}

TEST(HdrLibraryState, UnknownModeLeavesNoTableActive) {
  const HDR_InitParams params{0, 0, 0};
  for (int32_t mode : {1, 2, 4, -1}) {
    EXPECT_EQ(HDR_init(mode, &params), HDR_ERR_INIT) << mode;
    EXPECT_EQ(HDR_term(), HDR_ERR_NOT_INIT) << mode;
  }
}

TEST(HdrLibraryState, FailedInitKeepsTheChosenTableActive) {
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, nullptr), HDR_ERR_INIT);
  const HDR_InitParams params{0, 0, 0};
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_ERR_ALREADY_INIT);
  EXPECT_EQ(HDR_term(), HDR_OK);
}

TEST(HdrLibraryState, CudaTableWithoutDeviceFailsInitAndStaysActiveUntilTerm) {
  const HDR_InitParams params{0, 0, 0};
  EXPECT_EQ(HDR_init(HDR_MODE_CUDA, &params), HDR_ERR_INIT);
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_ERR_ALREADY_INIT);
  EXPECT_EQ(HDR_term(), HDR_OK);
  EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
  EXPECT_EQ(HDR_term(), HDR_OK);
}

TEST(HdrLibraryState, InitStoresTheRecordAndTermClearsIt) {
  const HDR_InitParams params{0x11223344, 7, 1};
  ASSERT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
  qeldune::HDR_CpuState s = HdrSession::state();
  EXPECT_EQ(s.initHead, (uint64_t{7} << 32) | 0x11223344u);
  EXPECT_EQ(s.lutLast, 1);
  EXPECT_EQ(s.width, 0u);
  EXPECT_EQ(HDR_term(), HDR_OK);
}

TEST(HdrWorkBuffer, SizeFollowsThePlaneFormula) {
  HdrSession session(3, 3);
  uint32_t size = 0;
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 1, &size), HDR_OK);
  EXPECT_EQ(size, 1083712u);
  EXPECT_EQ(HdrSession::state().workSize, 1083712u);
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 10, &size), HDR_OK);
  EXPECT_EQ(size, 1083712u);
  EXPECT_EQ(HDR_getWorkBuffSize(640, 480, 3, &size), HDR_OK);
  EXPECT_EQ(size, 20u * 307200u + 1083392u);
  EXPECT_EQ(HDR_getWorkBuffSize(8192, 8192, 1, &size), HDR_OK);
  EXPECT_EQ(size, 20u * 67108864u + 1083392u);
}

TEST(HdrWorkBuffer, OutOfRangeDimensionsAndShortBuffersAreRefused) {
  HdrSession session(3, 3);
  uint32_t size = 99;
  struct Case { int32_t w, h, count; };
  for (const Case c : {Case{2, 3, 1}, Case{3, 2, 1}, Case{8193, 3, 1}, Case{3, 8193, 1},
                       Case{3, 3, 0}, Case{3, 3, 11}}) {
    EXPECT_EQ(HDR_getWorkBuffSize(c.w, c.h, c.count, &size), HDR_ERR_PARAM) << c.w << "x" << c.h;
    EXPECT_EQ(HDR_setWorkBuff(&size, c.w, c.h, c.count, 1u << 30), HDR_ERR_PARAM);
  }
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(HDR_getWorkBuffSize(3, 3, 1, nullptr), HDR_ERR_PARAM);
  std::vector<uint64_t> buf(1083712 / 8);
  EXPECT_EQ(HDR_setWorkBuff(buf.data(), 3, 3, 1, 1083711), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setWorkBuff(buf.data(), 3, 3, 1, 0), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setWorkBuff(nullptr, 3, 3, 1, 1083712), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_setWorkBuff(buf.data(), 3, 3, 1, 1083712), HDR_OK);
}

TEST(HdrPorts, DefaultsPointAtTheirPlanes) {
  HdrSession session(5, 4);
  const qeldune::HDR_CpuState s = HdrSession::state();
  const int planes[19] = {0, -1, 14, 12, 6, 12, -1, 0, 2, 4, -1, 4, 2, 12, 6, 0, 6, 0, 14};
  for (int p = 0; p < 19; ++p) {
    void* expected = planes[p] < 0 ? nullptr : session.plane(planes[p]);
    EXPECT_EQ(s.port[p], expected) << p;
    EXPECT_EQ(s.defaultPort[p], expected) << p;
  }
  EXPECT_EQ(reinterpret_cast<uint8_t*>(s.lnTable), session.plane(20));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(s.toneLut), session.plane(20) + 930 * 1024);
  EXPECT_EQ(s.width, 5u);
  EXPECT_EQ(s.height, 4u);
}

TEST(HdrPorts, CallerBuffersReplaceAndNullRestoresTheDefault) {
  HdrSession session(3, 3);
  uint8_t mine[64];
  EXPECT_EQ(HDR_setOutputPort(mine, HDR_OUTPUT_REALHDR), HDR_OK);
  EXPECT_EQ(HdrSession::state().port[2], mine);
  EXPECT_EQ(HDR_setOutputPort(nullptr, HDR_OUTPUT_REALHDR), HDR_OK);
  EXPECT_EQ(HdrSession::state().port[2], session.plane(14));
  EXPECT_EQ(HDR_setRealHDRImg(mine), HDR_OK);
  EXPECT_EQ(HdrSession::state().port[2], mine);
  EXPECT_EQ(HDR_setRealHDRImg(nullptr), HDR_OK);
  EXPECT_EQ(HdrSession::state().port[2], session.plane(14));
}

TEST(HdrPorts, SlotsAndPortsOutsideTheRecordAreRefused) {
  HdrSession session(3, 3);
  uint8_t mine[64];
  const qeldune::HDR_CpuState before = HdrSession::state();
  for (int32_t port : {-1, 19, 1000}) EXPECT_EQ(HDR_setOutputPort(mine, port), HDR_ERR_PARAM);
  for (int32_t slot : {-1, 10, 255}) EXPECT_EQ(HDR_setMergeInputImg(mine, slot), HDR_ERR_PARAM);
  const qeldune::HDR_CpuState after = HdrSession::state();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(HDR_setMergeInputImg(mine, 9), HDR_OK);
  EXPECT_EQ(HdrSession::state().input[9], mine);
}

TEST(HdrDiagnosis, LogConstantsAndUnsupportedCodes) {
  HdrSession session(3, 3);
  int32_t logMax = 0;
  EXPECT_EQ(HDR_diagnosis(HDR_DIAG_LOGMAX, &logMax), HDR_OK);
  EXPECT_EQ(logMax, 1420);
  double decade = 0;
  EXPECT_EQ(HDR_diagnosis(HDR_DIAG_LOGDECADE, &decade), HDR_OK);
  EXPECT_DOUBLE_EQ(decade, 128 * std::log(10.0));
  EXPECT_NEAR(decade, 294.73, 0.005);
  uint8_t out[8];
  EXPECT_EQ(HDR_diagnosis(1, out), HDR_ERR_UNSUPPORTED);
  EXPECT_EQ(HDR_diagnosis(516, out), HDR_ERR_UNSUPPORTED);
  EXPECT_EQ(HDR_diagnosis(0, nullptr), HDR_ERR_PARAM);
}

TEST(HdrMappedMemory, ProcessorTableDoesNotMap) {
  HdrSession session(3, 3);
  uint8_t buf[64];
  EXPECT_EQ(HDR_hostRegisterMapped(buf, 0, 2), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_hostRegisterMapped(nullptr, 64, 2), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_hostRegisterMapped(buf, 64, 2), HDR_ERR_UNSUPPORTED);
  EXPECT_EQ(HDR_hostUnregisterMapped(2), HDR_ERR_UNSUPPORTED);
}

// The camera driver loads both libraries by file name and binds every function by name.
TEST(HdrLibraryFiles, EveryExportBindsByName) {
  const std::vector<std::string> dune = {
      "HDR_init", "HDR_term", "HDR_getWorkBuffSize", "HDR_setWorkBuff", "HDR_setMergeInputImg",
      "HDR_setRealHDRImg", "HDR_setOutputPort", "HDR_hostRegisterMapped",
      "HDR_hostUnregisterMapped", "HDR_setMergeParams", "HDR_addFirst", "HDR_addNext",
      "HDR_postScaling", "HDR_merge", "HDR_setCompressParams", "HDR_RGBtoYCC", "HDR_convertLog",
      "HDR_separateTexture", "HDR_compress1", "HDR_getBaseMaxMinMean", "HDR_enhanceTexture",
      "HDR_getBtMaxMinMean", "HDR_calcScalingParams", "HDR_levelScaling", "HDR_composition",
      "HDR_ccCorrectionByY", "HDR_YCCtoRGB", "HDR_gammaCorrect", "HDR_saturationCorrect",
      "HDR_compress2", "HDR_diagnosis"};
  const std::vector<std::string> tuning = {
      "HDR_CalcExpBracketRatio", "HDR_CalcExpBracketBits", "HDR_CalcExpBracketInRange",
      "HDR_CalcExpBracketZTAv2", "HDR_CalcExpBracketPresetZTAv2", "HDR_CalcExpBracketPresetDebug",
      "HDR_GetBaseMaxMinMean", "HDR_GetBaseDetailMaxMinMean", "HDR_CalcDetg", "HDR_CalcDetgZTAv2",
      "HDR_CalcTrangeZTAv2", "HDR_CalcTrangeQZ650Stream", "HDR_CalcTrangeBitRatio",
      "HDR_CalcTrangeRatioULOutBit", "HDR_CalcTrangeExpBitUL"};
  ASSERT_EQ(dune.size(), 31u);
  ASSERT_EQ(tuning.size(), 15u);
  for (const auto& [base, names] : {std::pair{"QelDuneF64", dune}, std::pair{"QelDuneT64", tuning}}) {
    std::string error;
    auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName(base), &error);
    ASSERT_TRUE(module) << error;
    for (const auto& n : names) EXPECT_NE(module->symbol(n.c_str()), nullptr) << n;
  }

  // The loaded library keeps its own state: a session through the bound names.
  std::string error;
  auto module = platform::Module::load(
      platform::programFolder() / platform::moduleFileName("QelDuneF64"), &error);
  ASSERT_TRUE(module) << error;
  auto init = reinterpret_cast<int32_t (*)(int32_t, const HDR_InitParams*)>(module->symbol("HDR_init"));
  auto term = reinterpret_cast<int32_t (*)()>(module->symbol("HDR_term"));
  auto size = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t, uint32_t*)>(
      module->symbol("HDR_getWorkBuffSize"));
  uint32_t bytes = 0;
  EXPECT_EQ(size(3, 3, 1, &bytes), HDR_ERR_NOT_INIT);
  const HDR_InitParams params{0, 0, 0};
  ASSERT_EQ(init(HDR_MODE_CPU, &params), HDR_OK);
  EXPECT_EQ(size(3, 3, 1, &bytes), HDR_OK);
  EXPECT_EQ(bytes, 1083712u);
  EXPECT_EQ(term(), HDR_OK);
}
