// The HDR controller against recording stand-ins of the GPU HDR libraries
// (and, in processor mode, against the real ones): loading and binding, the
// settings file, the mode switch, the merge, the compression procedures and
// the exposure tables.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "hdrfakes/hdrfake.h"
#include "platform/module.h"
#include "processing/hdrprocqz.h"
#include "sdktest.h"

struct HdrProcTestAccess {
  static int autoNew(CHDRProcQZ& c, bool keep) { return c.HDRCompressAutoNew(10, 2, keep); }
  static tagCAM_IP_HDR_START_PARAM& start(CHDRProcQZ& c) { return c.start_; }
};

namespace {

constexpr std::uint32_t kW = 64, kH = 48;
constexpr std::uint64_t kFrameBytes = std::uint64_t{kW} * kH * 6;

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

tagCAM_IP_HDR_START_PARAM startParam(int mode, int mergeNum = 5) {
  tagCAM_IP_HDR_START_PARAM p{};
  p.Mode = mode;
  p.MergeNum = mergeNum;
  p.MinExposure = {1, 1000};
  p.MaxExposure = {1, 250};
  p.dCompressParamA = 1.0;
  p.dCompressParamB = 0.2;
  return p;
}

class HdrProc : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[Log]\nOutputLog=1\n");
    libs_ = dir_ / "libs";
    std::filesystem::create_directories(libs_);
    CHDRProcQZ::SetLibraryFolderForTests(libs_);
  }
  void TearDown() override {
    controller_.reset();
    for (void* h : handles_) dlclose(h);
    CHDRProcQZ::SetLibraryFolderForTests({});
    SdkTest::TearDown();
  }
  static std::filesystem::path file(const char* base) { return platform::moduleFileName(base); }
  // Places a library beside the controller's view: "full" or "lacking" stand-ins, or "real".
  void place(const char* base, const char* kind) {
    const auto bin = platform::programFolder();
    const auto from = std::string(kind) == "real" ? bin / file(base) : bin / "hdrfakes" / kind / file(base);
    std::filesystem::copy_file(from, libs_ / file(base), std::filesystem::copy_options::overwrite_existing);
  }
  void fakes() {
    for (const char* base : {"QelDuneF64", "Gpushare", "QelDuneT64"}) place(base, "full");
  }
  void real() {
    for (const char* base : {"QelDuneF64", "Gpushare", "QelDuneT64"}) place(base, "real");
  }
  bool loaded(const char* base) {
    void* h = dlopen((libs_ / file(base)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  // The recording state of a loaded stand-in.
  HdrFakeState& fake(const char* base) {
    void* h = dlopen((libs_ / file(base)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << base << " is not loaded";
    handles_.push_back(h);
    return *reinterpret_cast<HdrFakeStateFn>(dlsym(h, "HdrFake_State"))();
  }
  CHDRProcQZ& make(std::uint64_t bufferSize = kFrameBytes) {
    controller_ = std::make_unique<CHDRProcQZ>();
    EXPECT_EQ(controller_->Initialize(bufferSize), 0);
    return *controller_;
  }
  // On in processor mode with the stand-ins.
  CHDRProcQZ& on(int mergeNum = 5, int tuningMode = 0) {
    fakes();
    CHDRProcQZ& c = make();
    auto p = startParam(2, mergeNum);
    p.TuningMode = tuningMode;
    EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 0);
    c.m_Merge.width = kW;
    c.m_Merge.height = kH;
    return c;
  }
  static int off(CHDRProcQZ& c, std::uint32_t w = kW, std::uint32_t h = kH) {
    auto p = startParam(0);
    return c.SetHDRMode(&p, w, h);
  }
  static bool logged(const std::string& text) {
    for (const auto& t : traceTexts())
      if (t == text) return true;
    return false;
  }
  static bool loggedPrefix(const std::string& text) {
    for (const auto& t : traceTexts())
      if (t.rfind(text, 0) == 0) return true;
    return false;
  }
  static std::vector<std::string> callsFrom(const HdrFakeState& s, std::size_t first) {
    return {s.calls.begin() + static_cast<std::ptrdiff_t>(std::min(first, s.calls.size())), s.calls.end()};
  }

  std::filesystem::path libs_;
  std::unique_ptr<CHDRProcQZ> controller_;
  std::vector<void*> handles_;
};

// ---------------------------------------------------------------- libraries

TEST_F(HdrProc, InitializeTwiceKeepsTheFirstLibraries) {
  fakes();
  CHDRProcQZ& c = make();
  EXPECT_TRUE(logged("CHDRProcQZ::Initialize start.\n"));
  EXPECT_TRUE(logged("CHDRProcQZ::Initialize end.\n"));
  EXPECT_EQ(c.Initialize(kFrameBytes), 11);
  EXPECT_TRUE(logged("CHDRProcQZ::Initialize Error(Already initialize).\n"));
  for (const char* base : {"QelDuneF64", "Gpushare", "QelDuneT64"}) EXPECT_TRUE(loaded(base)) << base;
  EXPECT_EQ(c.SettingsFile(), libs_ / "HDRProcQZ.ini");
  EXPECT_EQ(c.Finalize(), 0);
  for (const char* base : {"QelDuneF64", "Gpushare", "QelDuneT64"}) EXPECT_FALSE(loaded(base)) << base;
}

TEST_F(HdrProc, AMissingLibraryOrNameLeavesNoLibraryLoaded) {
  const struct {
    const char* dunef;
    const char* gpushare;
    const char* dunet;
    const char* line;
  } cases[] = {
      {"lacking", "full", "full", "CHDRProcQZ::LoadFunctionPointer Error(GetProcAddress).\n"},
      {"lacking", "full", "full", "CHDRProcQZ::Initialize Error(GetProcAddress(QelDuneF32/QelDuneF64) Error:"},
      {"full", "lacking", "full", "CHDRProcQZ::LoadCUDAFunctionPointer Error(GetProcAddress).\n"},
      {"full", "full", "lacking", "CHDRProcQZ::LoadTuningFunctionPointer Error(GetProcAddress).\n"},
      {"full", nullptr, "full", "CHDRProcQZ::Initialize Error(LoadLibrary(CUDA) Error:"},
      {nullptr, "full", "full", "CHDRProcQZ::Initialize Error(LoadLibrary(QelDuneF32/QelDuneF64) Error:"},
      {"full", "full", nullptr, "CHDRProcQZ::Initialize Error(LoadLibrary(QelDuneT32/QelDuneT64) Error:"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    std::filesystem::remove_all(libs_);
    std::filesystem::create_directories(libs_);
    if (k.dunef) place("QelDuneF64", k.dunef);
    if (k.gpushare) place("Gpushare", k.gpushare);
    if (k.dunet) place("QelDuneT64", k.dunet);
    logkit::startCapture();
    CHDRProcQZ c;
    EXPECT_EQ(c.Initialize(kFrameBytes), 8);
    EXPECT_TRUE(loggedPrefix(k.line));
    for (const char* base : {"QelDuneF64", "Gpushare", "QelDuneT64"}) EXPECT_FALSE(loaded(base)) << base;
    // Nothing bound: the operations that need a library refuse.
    auto p = startParam(2);
    EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 209);
    EXPECT_EQ(c.FindCudaFunc(), 0);
  }
}

TEST_F(HdrProc, ErrorConversion) {
  const struct {
    int code, hdr, cuda;
  } cases[] = {{0, 0, 0}, {1, 214, 211}, {2, 215, 212}, {3, 216, 213}, {8, 221, 213}, {9, 222, 213}, {-1, 222, 213}};
  for (const auto& c : cases) {
    EXPECT_EQ(CHDRProcQZ::HDRrrorConverter(c.code), c.hdr) << c.code;
    EXPECT_EQ(CHDRProcQZ::CUDAErrorConverter(c.code), c.cuda) << c.code;
  }
}

TEST_F(HdrProc, WithoutAGpuNoDeviceIsListedAndGpuModeIsRefused) {
  real();
  CHDRProcQZ& c = make();
  EXPECT_EQ(c.FindCudaFunc(), 0);
  EXPECT_EQ(c.m_DeviceCount, 0);
  auto p = startParam(1);
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 209);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(NO CUDA).\n"));
  tagCAM_IP_HDR_START_PARAM now{};
  c.GetStartParam(&now);
  EXPECT_EQ(now.Mode, 0) << "the previous start settings are back";
  EXPECT_EQ(c.m_HdrActive, 0);
}

// ---------------------------------------------------------------- settings file

TEST_F(HdrProc, WithoutSettingsFileEveryDefaultHolds) {
  fakes();
  CHDRProcQZ& c = make();
  EXPECT_EQ(c.nMaxMergeNum, 5);
  EXPECT_EQ(c.bDbgOutputImages, 0);
  const auto& m = c.m_MergeSettings;
  EXPECT_EQ(m.kMergeLessYgapMode, 1);
  EXPECT_EQ(m.dMergeTW, 0.5);
  EXPECT_EQ(m.dMergeThR, 0.5);
  EXPECT_EQ(m.nGainBit, 7);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(m.adWp[i].lo, 0.75);
    EXPECT_EQ(m.adWp[i].hi, 0.95);
    EXPECT_EQ(m.adWeight[i].lo, 1.0);
    EXPECT_EQ(m.adWeight[i].hi, 0.0);
  }
  const auto& k = c.m_CompressSettings;
  for (double v : k.dToneCurveK) EXPECT_EQ(v, 1.0);
  EXPECT_EQ(k.kToneLUTMode, 2);
  EXPECT_EQ(k.dGamma, 1.0);
  EXPECT_EQ(std::vector<int>(k.anColorAxisAngle, k.anColorAxisAngle + 6),
            (std::vector<int>{-19, -81, -142, 161, 99, 83}));
  EXPECT_EQ(std::vector<int>(k.anYthreshold, k.anYthreshold + 6), (std::vector<int>{306, 906, 600, 717, 117, 423}));
  EXPECT_EQ(c.m_DetailGain.dCoeff1, -0.001);
  EXPECT_EQ(c.m_DetailGainNormal.dCoeff0, 1.7);
  EXPECT_EQ(c.m_DetailGainHard.dCoeff1, -0.0018);
  EXPECT_EQ(c.m_DetailGainHard.dMinDetg, 1.5);
  EXPECT_EQ(c.m_DetailGainHard.dMaxDetg, 5.0);
  // The input buffers wait for the first switch-on.
  EXPECT_EQ(c.InputBuffer(0), nullptr);
  auto p = startParam(2);
  ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  for (int i = 0; i < 5; ++i) EXPECT_NE(c.InputBuffer(i), nullptr) << i;
  EXPECT_EQ(c.InputBuffer(5), nullptr);
}

TEST_F(HdrProc, SettingsFileValues) {
  fakes();
  writeFile(libs_ / "HDRProcQZ.ini",
            "[GENERAL]\nnMaxMergeNum=12\nbDbgOutputImages=1\n[MERGE]\ndMergeTW=0.25\nadWp31=0.5\nadWeight90=2\n"
            "nGainBit=9\n[COMPRESS]\ndToneCurveK6=3.5\nkToneLUTMode=1\nanYthreshold5=7\ndCoeff1_Hard=-0.5\n");
  CHDRProcQZ& c = make();
  EXPECT_EQ(c.nMaxMergeNum, 10) << "ten buffer slots";
  EXPECT_EQ(c.bDbgOutputImages, 1);
  EXPECT_EQ(c.m_MergeSettings.dMergeTW, 0.25);
  EXPECT_EQ(c.m_MergeSettings.adWp[3].hi, 0.5);
  EXPECT_EQ(c.m_MergeSettings.adWp[3].lo, 0.75);
  EXPECT_EQ(c.m_MergeSettings.adWeight[9].lo, 2.0);
  EXPECT_EQ(c.m_MergeSettings.nGainBit, 9);
  EXPECT_EQ(c.m_CompressSettings.dToneCurveK[6], 3.5);
  EXPECT_EQ(c.m_CompressSettings.kToneLUTMode, 1);
  EXPECT_EQ(c.m_CompressSettings.anYthreshold[5], 7);
  EXPECT_EQ(c.m_DetailGainHard.dCoeff1, -0.5);
  auto p = startParam(2, 10);
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 0);
}

TEST_F(HdrProc, TextGammaIsZeroAndTheLibraryRefusesIt) {
  fakes();
  writeFile(libs_ / "HDRProcQZ.ini", "[COMPRESS]\ndGamma=bright\n");
  CHDRProcQZ& c = make();
  EXPECT_EQ(c.m_CompressSettings.dGamma, 0.0);
  auto p = startParam(2);
  ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  EXPECT_EQ(c.SetHDRMergeParams(), 221);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMergeParams Error(HDRsetCompressParams(8))."));
}

TEST_F(HdrProc, DetailGainKeysAreReadAgainAtEveryStart) {
  fakes();
  writeFile(libs_ / "HDRProcQZ.ini", "[COMPRESS]\ndMaxDetg_Hard=5\n");
  CHDRProcQZ& c = make();
  auto p = startParam(2);
  p.TextureMode = 1;
  ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  HdrFakeState& t = fake("QelDuneT64");
  ASSERT_EQ(c.SetHDRMergeParams(), 0);
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(t.calls.back(), "HDR_CalcDetg(1000,202,0,-0.0018,3,1.5,5)");

  writeFile(libs_ / "HDRProcQZ.ini", "[COMPRESS]\ndMaxDetg_Hard=7\n");
  c.m_AutoResult = 0;
  ASSERT_EQ(c.SetHDRMergeParams(), 0);
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(t.calls.back(), "HDR_CalcDetg(1000,202,0,-0.0018,3,1.5,7)");
}

// ---------------------------------------------------------------- mode switch

TEST_F(HdrProc, StartRecordIsTestedForEveryMode) {
  fakes();
  CHDRProcQZ& c = make();
  const struct {
    const char* name;
    void (*change)(tagCAM_IP_HDR_START_PARAM&);
  } cases[] = {
      {"TuningMode 6", [](auto& p) { p.TuningMode = 6; }},
      {"Mode 3", [](auto& p) { p.Mode = 3; }},
      {"OutputMode 3", [](auto& p) { p.OutputMode = 3; }},
      {"nBracketMode 2", [](auto& p) { p.nBracketMode = 2; }},
      {"MergeNum 0", [](auto& p) { p.MergeNum = 0; }},
      {"MergeNum above nMaxMergeNum", [](auto& p) { p.MergeNum = 6; }},
      {"TextureMode 2", [](auto& p) { p.TextureMode = 2; }},
      {"dCompressParamA 0", [](auto& p) { p.dCompressParamA = 0; }},
      {"dCompressParamA 100.5", [](auto& p) { p.dCompressParamA = 100.5; }},
      {"dCompressParamB 0.000009", [](auto& p) { p.dCompressParamB = 0.000009; }},
      {"dCompressParamB 0.6", [](auto& p) { p.dCompressParamB = 0.6; }},
  };
  for (int mode : {0, 2}) {
    for (const auto& k : cases) {
      auto p = startParam(mode);
      k.change(p);
      EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 209) << k.name << " mode " << mode;
    }
  }
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(pstHdrStartParam).\n"));
  EXPECT_EQ(c.SetHDRMode(nullptr, kW, kH), 209);
  auto p = startParam(2);
  p.OutputMode = 1;
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 209);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(Buffer for RealHDR).\n"));
  EXPECT_FALSE(fake("QelDuneF64").called("HDR_init"));
  EXPECT_EQ(c.m_HdrActive, 0);
}

TEST_F(HdrProc, SwitchOnSetsTheBracketFields) {
  fakes();
  CHDRProcQZ& c = make();
  const struct {
    int mergeNum, bracketMode, bits;
    double ratio, first;
  } cases[] = {{5, 0, 16, 3.363585661, 6.0}, {2, 0, 13, 8.0, 2.0}, {1, 0, 10, 1.0, 1.0}, {3, 1, 16, 1.0, 1.0}};
  for (const auto& k : cases) {
    auto p = startParam(2, k.mergeNum);
    p.nBracketMode = k.bracketMode;
    ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
    tagCAM_IP_HDR_START_PARAM now{};
    c.GetStartParam(&now);
    EXPECT_EQ(now.nHdrBits, k.bits) << k.mergeNum;
    EXPECT_NEAR(now.dBracketRatio, k.ratio, 1e-9) << k.mergeNum;
    EXPECT_EQ(now.dFirstExposureRatio, k.first) << k.mergeNum;
    EXPECT_EQ(c.m_HdrActive, 1);
    ASSERT_EQ(off(c), 0);
    EXPECT_EQ(c.m_HdrActive, 0);
  }
}

TEST_F(HdrProc, ProcessorModeBuffersAndPorts) {
  fakes();
  CHDRProcQZ& c = make();
  HdrFakeState& f = fake("QelDuneF64");
  std::vector<std::uint16_t> mine(kW * kH * 3);
  for (int output : {0, 1}) {
    auto p = startParam(2, 3);
    p.OutputMode = output;
    p.pImageRealHDR = output ? mine.data() : nullptr;
    const auto first = f.calls.size();
    ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
    EXPECT_EQ(callsFrom(f, first), (std::vector<std::string>{
                                       "HDR_init(0,0)", "HDR_getWorkBuffSize(64,48,3)",
                                       "HDR_setWorkBuff(buffer,64,48,3,4096)", "HDR_setOutputPort(buffer,2)",
                                       "HDR_setOutputPort(buffer,18)"}));
    EXPECT_NE(c.CompressedOutput(), nullptr);
    if (output) {
      EXPECT_EQ(c.RealHdrOutput(), mine.data());
    }
    EXPECT_NE(c.RealHdrOutput(), nullptr);
    c.m_Bookkeeping[2] = 7;
    ASSERT_EQ(off(c), 0);
    EXPECT_EQ(c.m_Bookkeeping[2], 0u);
    EXPECT_EQ(f.calls.back(), "HDR_term()");
    EXPECT_EQ(c.CompressedOutput(), nullptr);
  }
}

TEST_F(HdrProc, SwitchOffFreesTheBuffersEvenWhenTermFails) {
  CHDRProcQZ& c = on();
  fake("QelDuneF64").results["HDR_term"] = 4;
  EXPECT_EQ(off(c), 217);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(HDRterm).\n"));
  EXPECT_EQ(c.CompressedOutput(), nullptr);
  EXPECT_EQ(c.RealHdrOutput(), nullptr);
  EXPECT_EQ(c.m_HdrActive, 0);
}

TEST_F(HdrProc, LargerSwitchOnThanTheInputBuffersIsRefused) {
  fakes();
  CHDRProcQZ& c = make(kFrameBytes);
  auto p = startParam(2);
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH + 1), 209);
  EXPECT_FALSE(fake("QelDuneF64").called("HDR_init"));
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 0);
}

class HdrProcGpu : public HdrProc {
 protected:
  CHDRProcQZ& gpu(int major = 7, int minor = 5) {
    fakes();
    CHDRProcQZ& c = make();
    findDeviceData_t d{};
    d.device = 0;
    std::strcpy(d.name, "stand-in device");
    d.major = major;
    d.minor = minor;
    fake("Gpushare").devices = {d};
    c.m_Merge.width = kW;
    c.m_Merge.height = kH;
    return c;
  }
};

TEST_F(HdrProcGpu, SwitchOnAndOffInGpuMode) {
  CHDRProcQZ& c = gpu(3, 5);
  HdrFakeState& f = fake("QelDuneF64");
  HdrFakeState& g = fake("Gpushare");
  auto p = startParam(1, 2);
  ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"HDR_init(3,0)", "HDR_getWorkBuffSize(64,48,2)",
                                               "HDR_setWorkBuff(buffer,64,48,2,4096)",
                                               "HDR_hostRegisterMapped(buffer,18432,2)",
                                               "HDR_hostRegisterMapped(buffer,18432,18)"}));
  EXPECT_EQ(g.calls, (std::vector<std::string>{"findCudaData(*,2)", "setDevice(0)", "mallocDevice(4096)",
                                               "hostRegister(buffer,18432,0)", "hostRegister(buffer,18432,0)"}));
  ASSERT_EQ(c.SetHDRMergeParams(), 0);
  EXPECT_EQ(f.calls.back().rfind("HDR_setCompressParams(64,48,3,16,2,2,0.2,1,-19,423,2,1,1,", 0), 0u);
  EXPECT_EQ(f.calls[f.calls.size() - 2], "HDR_setMergeParams(64,48,3,10,2,2,7,1,0.5,0.5)");

  ASSERT_EQ(off(c), 0);
  EXPECT_EQ(callsFrom(g, 5), (std::vector<std::string>{"hostUnregister(buffer)", "hostUnregister(buffer)",
                                                       "setDevice(0)", "freeDevice(buffer)"}));
  EXPECT_EQ(callsFrom(f, 7), (std::vector<std::string>{"HDR_hostUnregisterMapped(2)", "HDR_hostUnregisterMapped(18)",
                                                       "HDR_term()"}));
}

TEST_F(HdrProcGpu, DeviceChecks) {
  CHDRProcQZ& c = gpu(3, 0);
  auto p = startParam(1);
  p.DeviceId = 1;
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 209);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(NO DEVICE).\n"));
  p.DeviceId = 0;
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 210);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(CUDA Capability).\n"));
  EXPECT_EQ(c.m_DeviceCount, 1);
}

TEST_F(HdrProcGpu, AFailedSwitchOnIsUndoneAndTheNextOneWorks) {
  CHDRProcQZ& c = gpu();
  HdrFakeState& f = fake("QelDuneF64");
  HdrFakeState& g = fake("Gpushare");
  auto before = startParam(2, 4);
  before.TuningMode = 3;
  ASSERT_EQ(c.SetHDRMode(&before, kW, kH), 0);
  ASSERT_EQ(off(c), 0);

  f.results["HDR_hostRegisterMapped"] = 6;
  auto p = startParam(1, 3);
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 219);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMode Error(HDRhostRegisterMapped).\n"));
  tagCAM_IP_HDR_START_PARAM now{};
  c.GetStartParam(&now);
  EXPECT_EQ(now.MergeNum, 4);
  EXPECT_EQ(now.TuningMode, 3);
  EXPECT_EQ(now.Mode, 0);
  EXPECT_EQ(f.calls.back(), "HDR_term()");
  EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), "hostUnregister(buffer)"), 3);
  EXPECT_TRUE(g.called("freeDevice(buffer)"));
  EXPECT_EQ(c.m_HdrActive, 0);

  f.results.clear();
  EXPECT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  EXPECT_EQ(c.m_HdrActive, 1);
}

// ---------------------------------------------------------------- merge

TEST_F(HdrProc, FramesAndMerge) {
  CHDRProcQZ& c = on(3);
  HdrFakeState& f = fake("QelDuneF64");
  ASSERT_EQ(c.SetExpTable({1, 100}), 1);
  const auto first = f.calls.size();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.SetHDRMergeImage(c.InputBuffer(i), i), 0);
  EXPECT_EQ(c.SetHDRMergeImage(c.InputBuffer(0), 10), 0);
  EXPECT_EQ(c.SetHDRMergeImage(c.InputBuffer(0), -1), 0);
  EXPECT_EQ(callsFrom(f, first), (std::vector<std::string>{"HDR_setMergeInputImg(frame,0)", "HDR_setMergeInputImg(frame,1)",
                                                           "HDR_setMergeInputImg(frame,2)"}));
  EXPECT_EQ(c.HDRMerge(), 0);
  EXPECT_EQ(f.calls.back(), "HDR_merge(3,0.25,16,0.75,0.95,1,16,2)");
  f.results["HDR_merge"] = 5;
  EXPECT_EQ(c.HDRMerge(), 218);
  EXPECT_TRUE(logged("CHDRProcQZ::HDRMerge Error(HDRmerge 5).\n"));
  f.results["HDR_setMergeInputImg"] = 8;
  EXPECT_EQ(c.SetHDRMergeImage(c.InputBuffer(0), 0), 221);
}

TEST_F(HdrProc, DebugFileReplacesAnExposuresFrame) {
  fakes();
  const auto frame = dir_ / "frame.raw";
  writeFile(frame, std::string("\x01\x02\x03\x04", 4));
  writeFile(libs_ / "HDRProcQZ.ini", "[MERGE]\nHDR_INPUT_MERGE_FILEPATH1=" + frame.string() + "\n");
  CHDRProcQZ& c = make();
  auto p = startParam(2);
  ASSERT_EQ(c.SetHDRMode(&p, kW, kH), 0);
  std::uint16_t* b0 = c.InputBuffer(0);
  std::uint16_t* b1 = c.InputBuffer(1);
  b0[0] = b1[0] = 0;
  ASSERT_EQ(c.SetHDRMergeImage(b0, 0), 0);
  ASSERT_EQ(c.SetHDRMergeImage(b1, 1), 0);
  EXPECT_EQ(b0[0], 0);
  EXPECT_EQ(b1[0], 0x0201);
}

TEST_F(HdrProc, MergeParamsNeedAnActiveMode) {
  fakes();
  CHDRProcQZ& c = make();
  EXPECT_EQ(c.SetHDRMergeParams(), 214);
  EXPECT_TRUE(logged("CHDRProcQZ::SetHDRMergeParams Error(HDRsetMergeParams 1).\n"));
}

TEST_F(HdrProc, ToneTableFollowsTheContrastMode) {
  // Fixed points of the four curves; every curve runs from 0 to 65,535 without falling.
  const struct {
    std::uint32_t mode;
    std::uint16_t at[4];
  } cases[] = {{0, {1418, 20172, 44372, 58964}},
               {2, {384, 6144, 24228, 45196}},
               {3, {256, 4096, 16384, 32768}},
               {1, {900, 13936, 43012, 58964}},
               {7, {900, 13936, 43012, 58964}}};
  for (const auto& k : cases) {
    const std::uint16_t* curve = HdrToneCurve(k.mode);
    EXPECT_EQ(curve[256], k.at[0]) << k.mode;
    EXPECT_EQ(curve[4096], k.at[1]) << k.mode;
    EXPECT_EQ(curve[16384], k.at[2]) << k.mode;
    EXPECT_EQ(curve[32768], k.at[3]) << k.mode;
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[65535], 65535);
    for (std::size_t i = 1; i < kToneCurveSize; ++i) ASSERT_LE(curve[i - 1], curve[i]) << k.mode << " at " << i;
  }
  std::vector<std::uint16_t> table(1024, 7);
  ASSERT_EQ(CHDRProcQZ::LUTConverter(table.data(), HdrToneCurve(0), 10, 0), 1);
  for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(table[i], HdrToneCurve(0)[i * 64] / 64) << i;
  EXPECT_EQ(CHDRProcQZ::LUTConverter(table.data(), HdrToneCurve(0), 17, 0), 0);

  // The table passed with the compression parameters: entry 2^15 of a 16-bit table is the curve's.
  CHDRProcQZ& c = on();
  c.m_ContrastMode = 0;
  ASSERT_EQ(c.SetHDRMergeParams(), 0);
  EXPECT_EQ(fake("QelDuneF64").calls.back(), "HDR_setCompressParams(64,48,3,16,2,2,0.2,1,-19,423,2,1,1,58964)");
}

// ---------------------------------------------------------------- compression

TEST_F(HdrProc, OutputDepthByBytesPerChannel) {
  CHDRProcQZ& c = on(5, 3);
  HdrFakeState& f = fake("QelDuneF64");
  ASSERT_EQ(c.HDRCompress(1), 0);
  EXPECT_EQ(f.calls.back(), "HDR_compress2(1,-1420,1,8,1,2)");
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(f.calls.back(), "HDR_compress2(1,-1420,1,10,2,2)");
}

TEST_F(HdrProc, AutomaticCompressionThenFullManual) {
  CHDRProcQZ& c = on(2, 0);
  HdrFakeState& f = fake("QelDuneF64");
  // Base spread 1000 - 202 = 798 with two frames: target 1109 raises the upper limit.
  f.btMax = 900;
  const auto first = f.calls.size();
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(callsFrom(f, first),
            (std::vector<std::string>{"HDR_compress1()", "HDR_getBaseMaxMinMean()", "HDR_enhanceTexture(2.5)",
                                      "HDR_getBtMaxMinMean()", "HDR_calcScalingParams(500,1109,0,3.7628,1)",
                                      "HDR_compress2(1.5,-700,1,10,2,2)"}));
  EXPECT_EQ(c.m_AutoResult, 1);
  EXPECT_TRUE(loggedPrefix("CHDRProcQZ::HDRCompress HDRCompressAutoNew Process "));
  tagCAM_IP_HDR_UPDATE_PARAM u{};
  c.GetUpdateParam(&u);
  EXPECT_EQ(u.Texture, 50);
  EXPECT_EQ(u.Brightness, 64);  // 102 - 37.6 rounded
  EXPECT_EQ(u.nUpperLimit, 1109);
  EXPECT_EQ(u.dGain, 1.5);
  EXPECT_EQ(u.nOffset, -700);

  // The next bracket reuses the parameters.
  const auto second = f.calls.size();
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(callsFrom(f, second),
            (std::vector<std::string>{"HDR_compress1()", "HDR_enhanceTexture(2.5)",
                                      "HDR_calcScalingParams(500,1109,0,3.7628,1)", "HDR_compress2(1.5,-700,1,10,2,2)"}));
}

TEST_F(HdrProc, TuningModeFourRunsTheFullManualPathAfterOneGoodAutomaticRun) {
  CHDRProcQZ& c = on(5, 4);
  HdrFakeState& f = fake("QelDuneF64");
  HdrFakeState& t = fake("QelDuneT64");
  c.m_Tone.nUpperLimitOffset = 10;
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(t.calls.back(), "HDR_CalcTrangeZTAv2(1000,202,500,1300,20)");
  EXPECT_EQ(c.m_Tone.nUpperLimit, 1310);
  EXPECT_EQ(c.m_Tone.dTrange, 3.0);
  const auto first = f.calls.size();
  ASSERT_EQ(c.HDRCompress(2), 0);
  EXPECT_EQ(callsFrom(f, first),
            (std::vector<std::string>{"HDR_compress1()", "HDR_enhanceTexture(2.5)",
                                      "HDR_calcScalingParams(500,1310,20,3.0000,1)", "HDR_compress2(1.5,-700,1,10,2,2)"}));
}

TEST_F(HdrProc, FailedCalculationsEndTheCompressionWith223) {
  CHDRProcQZ& c = on(5, 0);
  HdrFakeState& f = fake("QelDuneF64");
  HdrFakeState& t = fake("QelDuneT64");
  t.results["HDR_CalcDetg"] = 1;
  EXPECT_EQ(c.HDRCompress(2), 223);
  EXPECT_TRUE(logged("CHDRProcQZ::HDRCompressAuto Error(HDRCalcDetg(1))."));
  EXPECT_FALSE(f.called("HDR_compress2"));
  EXPECT_EQ(c.m_AutoResult, 0);

  t.results.clear();
  HdrProcTestAccess::start(c).MergeNum = 11;
  EXPECT_EQ(HdrProcTestAccess::autoNew(c, false), 223);
  EXPECT_TRUE(logged("CHDRProcQZ::HDRCompressAuto Error(CalcTrangeFromTgtLnY(0))."));
  HdrProcTestAccess::start(c).MergeNum = 5;

  c.m_AutoResult = 0;
  HdrProcTestAccess::start(c).TuningMode = 4;
  t.results["HDR_CalcTrangeZTAv2"] = 1;
  EXPECT_EQ(c.HDRCompress(2), 223);
  EXPECT_TRUE(logged("CHDRProcQZ::HDRCompressAuto Error(HDRCalcTrangeZTAv2(1))."));

  f.results["HDR_compress1"] = 4;
  HdrProcTestAccess::start(c).TuningMode = 2;
  EXPECT_EQ(c.HDRCompress(2), 217);
  EXPECT_TRUE(logged("CHDRProcQZ::HDRCompressReproduce1 Error(HDRcompress1(4))."));
}

TEST_F(HdrProc, ToneRangeCalculations) {
  double range = 0;
  std::int32_t upper = 900, lower = 55;
  ASSERT_EQ(CHDRProcQZ::CalcTrangeFromTgtLnY(&range, 2, 1000, 202, 0, &upper, &lower, 0), 1);
  EXPECT_EQ(upper, 1109);
  EXPECT_EQ(lower, 0);
  EXPECT_NEAR(range, 1109 / (std::log(10.0) * 128), 1e-12);
  upper = 2000;
  ASSERT_EQ(CHDRProcQZ::CalcTrangeFromTgtLnY(&range, 5, 300, 0, 0, &upper, &lower, 0), 1);
  EXPECT_EQ(upper, 2000) << "a higher limit stays";
  EXPECT_NEAR(range, 1028 / (std::log(10.0) * 128), 1e-12);
  EXPECT_EQ(CHDRProcQZ::CalcTrangeFromTgtLnY(&range, 11, 1000, 202, 0, &upper, &lower, 0), 0);
  EXPECT_EQ(CHDRProcQZ::CalcTrangeFromTgtLnY(&range, 0, 1000, 202, 0, &upper, &lower, 0), 0);

  ASSERT_EQ(CHDRProcQZ::CalcTrangeZTACustom(&range, 0, 0, 0, 3000, 0, 0), 1);
  EXPECT_NEAR(range, 10.18, 0.005);
  ASSERT_EQ(CHDRProcQZ::CalcTrangeZTACustom(&range, 0, 0, 0, 4000, 0, 0), 1);
  EXPECT_EQ(range, 10.2);
  ASSERT_EQ(CHDRProcQZ::CalcTrangeZTACustom(&range, 0, 0, 0, 5, 5, 0), 1);
  EXPECT_EQ(range, 1.0);
}

// ---------------------------------------------------------------- exposure tables

TEST_F(HdrProc, RatioBrackets) {
  CHDRProcQZ c;
  auto& start = HdrProcTestAccess::start(c);
  const struct {
    int n;
    tagCAM_RATIONAL base;
    std::vector<std::uint32_t> times;
    std::vector<double> ratios;
  } cases[] = {
      {3, {1, 100}, {40000, 5000, 625}, {0.25, 2, 16}},
      {5, {20, 1}, {60000000, 35676213, 10606601, 3153361, 937500}, {}},
      {4, {1, 10000000}, {1, 1, 1, 1}, {0.25, 1, 4, 16}},
      {1, {1, 1000}, {1000}, {1}},
  };
  for (const auto& k : cases) {
    start.MergeNum = k.n;
    c.ResetExpTableBracket();
    ASSERT_EQ(c.SetExpTable(k.base), 1) << k.n;
    for (int i = 0; i < k.n; ++i) {
      EXPECT_EQ(c.m_ExpTimes[i], k.times[i]) << k.n << " entry " << i;
      EXPECT_EQ(c.m_ExpTable[i].numerator, static_cast<std::int32_t>(k.times[i]));
      EXPECT_EQ(c.m_ExpTable[i].denominator, 1000000);
      if (!k.ratios.empty()) {
        EXPECT_DOUBLE_EQ(c.m_ExpRatios[i], k.ratios[i]) << k.n << " entry " << i;
      }
    }
    EXPECT_EQ(c.m_ExpTimes[k.n], 0u) << "entries past the bracket stay cleared";
  }
  EXPECT_EQ(c.nMergeBits, 16u) << "the ratio bracket keeps the merge depth";

  for (int n : {0, 11}) {
    start.MergeNum = n;
    EXPECT_EQ(c.SetExpTable({1, 100}), 0);
  }
  EXPECT_TRUE(logged("CHDRProcQZ::SetExpTableBracket2 Invalid Merge Number.\n"));
  start.MergeNum = 3;
  c.ResetExpTableBracket();
  EXPECT_EQ(c.SetExpTable({1, 0}), 0) << "a zero denominator";
  EXPECT_TRUE(logged("CHDRProcQZ::SetExpTableBracket2 Invalid Exposure Time.\n"));
  EXPECT_EQ(c.m_ExpTimes[0], 0u);
}

TEST_F(HdrProc, RangeBrackets) {
  CHDRProcQZ c;
  auto& start = HdrProcTestAccess::start(c);
  start.nBracketMode = 1;
  start.MergeNum = 3;
  start.MinExposure = {1, 1000};
  start.MaxExposure = {1, 250};
  ASSERT_EQ(c.SetExpTable({1, 1}), 1);
  EXPECT_EQ(std::vector<std::uint32_t>(c.m_ExpTimes, c.m_ExpTimes + 3), (std::vector<std::uint32_t>{4000, 2000, 1000}));
  EXPECT_DOUBLE_EQ(c.m_ExpRatios[0], 1);
  EXPECT_DOUBLE_EQ(c.m_ExpRatios[1], 2);
  EXPECT_DOUBLE_EQ(c.m_ExpRatios[2], 4);
  EXPECT_EQ(c.nMergeBits, 12u);
  tagCAM_IP_HDR_START_PARAM now{};
  c.GetStartParam(&now);
  EXPECT_EQ(now.nHdrBits, 12);

  start.MergeNum = 1;
  ASSERT_EQ(c.SetExpTable({1, 1}), 1);
  EXPECT_EQ(c.m_ExpTimes[0], 1000u);
  EXPECT_EQ(c.m_ExpRatios[0], 1.0);

  const struct {
    tagCAM_RATIONAL min, max;
    int n;
    const char* line;
  } refusals[] = {
      {{1, 250}, {1, 250}, 3, "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMin = 4000  dwTempMax = 4000).\n"},
      {{1, 0}, {1, 250}, 3, "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMin = 0).\n"},
      {{1, 1000}, {1, 0}, 3, "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMax = 0).\n"},
      {{1, 10000000}, {1, 250}, 3, "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMin = 0).\n"},
      {{1, 1000}, {61, 1}, 3, "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMax = 61000000).\n"},
      {{1, 1000}, {1, 250}, 11, "CHDRProcQZ::SetExpTableRange Invalid Merge Number.\n"},
  };
  for (const auto& k : refusals) {
    start.MinExposure = k.min;
    start.MaxExposure = k.max;
    start.MergeNum = k.n;
    logkit::startCapture();
    c.ResetExpTableBracket();
    EXPECT_EQ(c.SetExpTable({1, 1}), 0) << k.line;
    EXPECT_TRUE(logged(k.line)) << k.line;
    EXPECT_EQ(c.m_ExpTimes[0], 0u);
  }
}

// ---------------------------------------------------------------- processor chain

// Five colour frames of 2048 x 1500 through the controller in processor mode
// give what the HDR library's own chain gives with the same parameters.
TEST_F(HdrProc, ProcessorModeBracketMatchesTheLibrarysChain) {
  constexpr std::uint32_t w = 2048, h = 1500;
  constexpr std::uint64_t frameBytes = std::uint64_t{w} * h * 6;
  real();
  CHDRProcQZ& c = make(frameBytes);
  auto p = startParam(2, 5);
  ASSERT_EQ(c.SetHDRMode(&p, w, h), 0);
  c.m_Merge = {w, h, 3, 12, 2, 2, 2};
  ASSERT_EQ(c.SetExpTable({1, 100}), 1);
  ASSERT_EQ(c.SetHDRMergeParams(), 0);
  std::mt19937 gen(9);
  std::vector<std::vector<std::uint16_t>> frames(5, std::vector<std::uint16_t>(std::size_t{w} * h * 3));
  for (int k = 0; k < 5; ++k) {
    for (std::size_t i = 0; i < frames[k].size(); ++i) {
      const double scene = 0.5 + 0.5 * std::sin(static_cast<double>(i % (w * 3)) / 700.0) + (gen() % 64) / 4096.0;
      frames[k][i] = static_cast<std::uint16_t>(std::min(4095.0, scene * 4095 * c.m_ExpTimes[k] / 10000.0));
    }
    std::memcpy(c.InputBuffer(k), frames[k].data(), frameBytes);
    ASSERT_EQ(c.SetHDRMergeImage(c.InputBuffer(k), k), 0);
  }
  ASSERT_EQ(c.HDRMerge(), 0);
  ASSERT_EQ(c.HDRCompress(2), 0);
  const std::vector<std::uint16_t> viaController(c.CompressedOutput(), c.CompressedOutput() + std::size_t{w} * h * 3);
  const HdrToneParams tone = c.m_Tone;
  std::vector<std::uint16_t> table(65536);
  CHDRProcQZ::LUTConverter(table.data(), HdrToneCurve(c.m_ContrastMode), 16, 0);
  const double ratios[10] = {c.m_ExpRatios[0], c.m_ExpRatios[1], c.m_ExpRatios[2], c.m_ExpRatios[3], c.m_ExpRatios[4]};
  ASSERT_EQ(off(c, w, h), 0);

  // The same library, called directly.
  auto lib = platform::Module::load(libs_ / file("QelDuneF64"));
  ASSERT_TRUE(lib);
  auto fn = [&](const char* name) { return lib->symbol(name); };
  const HDR_InitParams init{0, 0, 0};
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_init)>(fn("HDR_init"))(0, &init), 0);
  std::uint32_t size = 0;
  reinterpret_cast<decltype(&HDR_getWorkBuffSize)>(fn("HDR_getWorkBuffSize"))(w, h, 5, &size);
  std::vector<std::uint64_t> work(size / 8 + 1);
  std::vector<std::uint16_t> merged(std::size_t{w} * h * 3), out(std::size_t{w} * h * 3);
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_setWorkBuff)>(fn("HDR_setWorkBuff"))(work.data(), w, h, 5, size), 0);
  auto setPort = reinterpret_cast<decltype(&HDR_setOutputPort)>(fn("HDR_setOutputPort"));
  ASSERT_EQ(setPort(merged.data(), HDR_OUTPUT_REALHDR), 0);
  ASSERT_EQ(setPort(out.data(), HDR_OUTPUT_HDR), 0);
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_setMergeParams)>(fn("HDR_setMergeParams"))(w, h, 3, 12, 2, 2, 7, 0, 0.5, 0.5),
            0);
  const int32_t angles[6] = {-19, -81, -142, 161, 99, 83}, thresholds[6] = {306, 906, 600, 717, 117, 423};
  const double k[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_setCompressParams)>(fn("HDR_setCompressParams"))(
                w, h, 3, 16, 2, 2, 0.2, 1.0, angles, thresholds, 2, 1.0, k, table.data()),
            0);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(reinterpret_cast<decltype(&HDR_setMergeInputImg)>(fn("HDR_setMergeInputImg"))(frames[i].data(), i), 0);
  HDR_Range wp[10], weights[10];
  for (int i = 0; i < 10; ++i) wp[i] = {0.75, 0.95}, weights[i] = {1, 0};
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_merge)>(fn("HDR_merge"))(5, ratios, wp, weights, 16, 2), 0);
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_compress1)>(fn("HDR_compress1"))(), 0);
  std::uint16_t baseMax = 0, baseMin = 0;
  double baseMean = 0, btMean = 0;
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_getBaseMaxMinMean)>(fn("HDR_getBaseMaxMinMean"))(&baseMax, &baseMin, &baseMean),
            0);
  EXPECT_EQ(baseMax, tone.nMaxBase);
  EXPECT_EQ(baseMean, tone.dMeanBase);
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_enhanceTexture)>(fn("HDR_enhanceTexture"))(tone.dDetailGain), 0);
  std::int32_t btMax = 0, btMin = 0;
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_getBtMaxMinMean)>(fn("HDR_getBtMaxMinMean"))(&btMax, &btMin, &btMean), 0);
  EXPECT_EQ(btMean, tone.dMeanBT);
  double gain = 0;
  std::int32_t offset = 0;
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_calcScalingParams)>(fn("HDR_calcScalingParams"))(
                tone.dMeanBase, tone.nUpperLimit, tone.nLowerLimit, tone.dTrange, tone.dContrast, &gain, &offset),
            0);
  EXPECT_EQ(gain, tone.dGain);
  EXPECT_EQ(offset, tone.nOffset);
  ASSERT_EQ(reinterpret_cast<decltype(&HDR_compress2)>(fn("HDR_compress2"))(gain, offset, tone.dSaturation, 10, 2, 2),
            0);
  reinterpret_cast<decltype(&HDR_term)>(fn("HDR_term"))();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < out.size(); ++i) differ += out[i] != viaController[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_NE(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(out.size())) << "an image came out";
}

}  // namespace
