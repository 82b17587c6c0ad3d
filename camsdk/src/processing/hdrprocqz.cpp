// HDR controller: construction, library loading and function tables, the
// settings file, the device search and the error conversions.
#include "processing/hdrprocqz.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "processing/hdrproctrace.h"

namespace {

std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& folderOverride() {
  static std::filesystem::path folder;
  return folder;
}

std::filesystem::path libraryFolder() {
  {
    std::lock_guard lock(folderMutex());
    if (!folderOverride().empty()) return folderOverride();
  }
  return platform::modulePathOf(g_hModule).parent_path();
}

std::unique_ptr<platform::Module> loadLibrary(const char* baseName) {
  return platform::Module::load(libraryFolder() / platform::moduleFileName(baseName));
}

// Binds the names in order; the first missing one stops the binding (the
// caller clears the half-bound table) and gives 0.
template <class Table, class Bind>
int bindAll(const platform::Module* module, Table& table, Bind bind) {
  return module && bind(*module, table) ? 1 : 0;
}

}  // namespace

void CHDRProcQZ::SetLibraryFolderForTests(const std::filesystem::path& folder) {
  std::lock_guard lock(folderMutex());
  folderOverride() = folder;
}

CHDRProcQZ::CHDRProcQZ() {
  InitFunctionPointer();
  initCUDAFunctionPointer();
  InitTuningFunctionPointer();
  start_.Mode = 0;
  start_.DeviceId = 0;
  start_.OutputMode = 0;
  start_.pImageRealHDR = nullptr;
  start_.nHdrBits = 16;
  start_.nBracketMode = 0;
  start_.MergeNum = 5;
  start_.dBracketRatio = 8.0;
  start_.dFirstExposureRatio = 1.0;
  start_.MinExposure = {1, 1000};
  start_.MaxExposure = {1, 250};
  start_.TextureMode = 0;
  start_.TuningMode = 0;
  start_.dCompressParamA = 1.0;
  start_.dCompressParamB = 0.2;
  m_Tone = HdrToneParams();
  InitInternalParams();
}

CHDRProcQZ::~CHDRProcQZ() {
  // An HDR mode left on ends while its libraries are still there, so they keep
  // no pointer into this object's buffers.
  if (m_HdrActive) switchOff();
  Finalize();
}

void CHDRProcQZ::InitInternalParams() {
  nMergeBits = 16;
  inputs_.clear();
  ownedRealHdr_.reset();
  compressed_.reset();
  hostWork_.reset();
  deviceWork_ = nullptr;
  std::memset(m_Devices, 0, sizeof m_Devices);
  m_DeviceCount = 0;
  m_Merge = HdrMergeFormat();
  m_Tone.nMaxBase = m_Tone.nMinBase = 0;
  m_Tone.dMeanBT = 0;
  m_MergeSettings = HdrMergeSettings();
  m_CompressSettings = HdrCompressSettings();
  toneTable_.assign(kToneCurveSize, 0);
  ResetExpTableBracket();
  settingsFile_.clear();
  nMaxMergeNum = 0;
  registered_ = 0;
  std::fill(std::begin(m_Bookkeeping), std::end(m_Bookkeeping), 0);
  m_ExposureMode = 0;
  m_LiveBytesPerChannel = 2;
  m_StillBytesPerChannel = 2;
  m_ContrastMode = 3;
  m_HdrActive = 0;
  bDbgOutputImages = 0;
  m_AutoResult = 0;
}

// ---------------------------------------------------------------- libraries

void CHDRProcQZ::InitFunctionPointer() { hdr_ = HdrFunctionTable(); }
void CHDRProcQZ::initCUDAFunctionPointer() { cuda_ = CudaFunctionTable(); }
void CHDRProcQZ::InitTuningFunctionPointer() { tuning_ = TuningFunctionTable(); }

#define HDRPROC_BIND(name)                                                              \
  if (ok) {                                                                             \
    t.name = reinterpret_cast<decltype(t.name)>(m.symbol(#name));                       \
    ok = t.name != nullptr;                                                             \
  }

int CHDRProcQZ::LoadFunctionPointer() {
  const int bound = bindAll(hdrLib_.get(), hdr_, [](const platform::Module& m, HdrFunctionTable& t) {
    bool ok = true;
    HDRPROC_HDR_FUNCTIONS(HDRPROC_BIND)
    return ok;
  });
  if (!bound) HDRPROC_LOG("LoadFunctionPointer", "CHDRProcQZ::LoadFunctionPointer Error(GetProcAddress).\n");
  return bound;
}

int CHDRProcQZ::LoadCUDAFunctionPointer() {
  const int bound = bindAll(cudaLib_.get(), cuda_, [](const platform::Module& m, CudaFunctionTable& t) {
    bool ok = true;
    HDRPROC_CUDA_FUNCTIONS(HDRPROC_BIND)
    return ok;
  });
  if (!bound) HDRPROC_LOG("LoadCUDAFunctionPointer", "CHDRProcQZ::LoadCUDAFunctionPointer Error(GetProcAddress).\n");
  return bound;
}

int CHDRProcQZ::LoadTuningFunctionPointer() {
  const int bound = bindAll(tuningLib_.get(), tuning_, [](const platform::Module& m, TuningFunctionTable& t) {
    bool ok = true;
    HDRPROC_TUNING_FUNCTIONS(HDRPROC_BIND)
    return ok;
  });
  if (!bound)
    HDRPROC_LOG("LoadTuningFunctionPointer", "CHDRProcQZ::LoadTuningFunctionPointer Error(GetProcAddress).\n");
  return bound;
}

#undef HDRPROC_BIND

int CHDRProcQZ::Initialize(std::uint64_t bufferSize) {
  HDRPROC_LOG("Initialize", "CHDRProcQZ::Initialize start.\n");
  if (hdrLib_) {
    HDRPROC_LOG("Initialize", "CHDRProcQZ::Initialize Error(Already initialize).\n");
    return kHDR_ALREADY_INITIALIZED;
  }
  auto fail = [&](const char* format) {
    HDRPROC_LOG("Initialize", format, errno);
    hdrLib_.reset();
    cudaLib_.reset();
    tuningLib_.reset();
    InitFunctionPointer();
    initCUDAFunctionPointer();
    InitTuningFunctionPointer();
    return static_cast<int>(kHDR_LIBRARY_MISSING);
  };
  hdrLib_ = loadLibrary("QelDuneF64");
  if (!hdrLib_) return fail("CHDRProcQZ::Initialize Error(LoadLibrary(QelDuneF32/QelDuneF64) Error:%d).\n");
  if (!LoadFunctionPointer()) return fail("CHDRProcQZ::Initialize Error(GetProcAddress(QelDuneF32/QelDuneF64) Error:%d).\n");
  cudaLib_ = loadLibrary("Gpushare");
  if (!cudaLib_) return fail("CHDRProcQZ::Initialize Error(LoadLibrary(CUDA) Error:%d).\n");
  if (!LoadCUDAFunctionPointer()) return fail("CHDRProcQZ::Initialize Error(GetProcAddress(CUDA) Error:%d).\n");
  tuningLib_ = loadLibrary("QelDuneT64");
  if (!tuningLib_) return fail("CHDRProcQZ::Initialize Error(LoadLibrary(QelDuneT32/QelDuneT64) Error:%d).\n");
  if (!LoadTuningFunctionPointer())
    return fail("CHDRProcQZ::Initialize Error(GetProcAddress(QelDuneT32/QelDuneT64) Error:%d).\n");

  settingsFile_ = hdrLib_->path().parent_path() / "HDRProcQZ.ini";
  LoadParamsFromInifile();
  // The input buffers wait for the first switch-on: a camera that never
  // uses HDR holds none of them.
  inputBufferSize_ = bufferSize;
  HDRPROC_LOG("Initialize", "CHDRProcQZ::Initialize end.\n");
  return 0;
}

int CHDRProcQZ::Finalize() {
  HDRPROC_LOG("Finalize", "CHDRProcQZ::Finalize start.\n");
  hdrLib_.reset();
  InitFunctionPointer();
  cudaLib_.reset();
  initCUDAFunctionPointer();
  tuningLib_.reset();
  InitTuningFunctionPointer();
  inputs_.clear();
  HDRPROC_LOG("Finalize", "CHDRProcQZ::Finalize end.\n");
  return 0;
}

std::uint16_t* CHDRProcQZ::InputBuffer(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= inputs_.size()) return nullptr;
  return inputs_[static_cast<std::size_t>(index)].get();
}

std::uint16_t* CHDRProcQZ::RealHdrOutput() const {
  return ownedRealHdr_ ? ownedRealHdr_.get() : start_.OutputMode != 0 ? start_.pImageRealHDR : nullptr;
}

int CHDRProcQZ::FindCudaFunc() {
  HDRPROC_LOG("FindCudaFunc", "CHDRProcQZ::FindCudaFunc start.\n");
  if (!cuda_.findCudaData) {
    HDRPROC_LOG("FindCudaFunc", "CHDRProcQZ::FindCudaFunc Error(CUDAfindCudaData not assigned).\n");
    return 0;
  }
  m_DeviceCount = 0;
  if (cuda_.findCudaData("*", &m_DeviceCount, m_Devices, 2) != 0) {
    HDRPROC_LOG("FindCudaFunc", "CHDRProcQZ::FindCudaFunc Error(CUDAfindCudaData).\n");
    return 0;
  }
  // A library without a driver answers success with no device listed.
  m_DeviceCount = std::clamp(m_DeviceCount, 0, 2);
  if (m_DeviceCount == 0) return 0;
  HDRPROC_LOG("FindCudaFunc", "CHDRProcQZ::FindCudaFunc end.\n");
  return 1;
}

int CHDRProcQZ::HDRrrorConverter(std::int32_t code) {
  if (code == 0) return 0;
  if (code >= 1 && code <= 8) return code + 213;
  return kHDR_LIBRARY_ERROR_OTHER;
}

int CHDRProcQZ::CUDAErrorConverter(std::int32_t code) {
  switch (code) {
    case 0: return 0;
    case 1: return kHDR_CUDA_ERROR_1;
    case 2: return kHDR_CUDA_ERROR_2;
    default: return kHDR_CUDA_ERROR_OTHER;
  }
}

// ---------------------------------------------------------------- settings file

namespace {

double getPrivateProfileDouble(const char* section, const std::string& key, double defaultValue,
                               const std::filesystem::path& file) {
  char text[257];
  if (platform::ini::getString(file, section, key, "", text, sizeof text) == 0) return defaultValue;
  return std::strtod(text, nullptr);
}

}  // namespace

void CHDRProcQZ::LoadParamsFromInifile() {
  const auto& f = settingsFile_;
  // Ten buffer slots: a larger count serves ten.
  nMaxMergeNum = std::min(platform::ini::getInt(f, "GENERAL", "nMaxMergeNum", 5), kHdrSlots);
  auto& m = m_MergeSettings;
  m.kMergeLessYgapMode = platform::ini::getInt(f, "MERGE", "kMergeLessYgapMode", 1);
  m.dMergeTW = getPrivateProfileDouble("MERGE", "dMergeTW", 0.5, f);
  m.dMergeThR = getPrivateProfileDouble("MERGE", "dMergeThR", 0.5, f);
  m.nGainBit = platform::ini::getInt(f, "MERGE", "nGainBit", 7);
  for (int i = 0; i < kHdrSlots; ++i) {
    const std::string n = std::to_string(i);
    m.adWp[i].lo = getPrivateProfileDouble("MERGE", "adWp" + n + "0", 0.75, f);
    m.adWp[i].hi = getPrivateProfileDouble("MERGE", "adWp" + n + "1", 0.95, f);
  }
  for (int i = 0; i < kHdrSlots; ++i) {
    const std::string n = std::to_string(i);
    m.adWeight[i].lo = getPrivateProfileDouble("MERGE", "adWeight" + n + "0", 1.0, f);
    m.adWeight[i].hi = getPrivateProfileDouble("MERGE", "adWeight" + n + "1", 0.0, f);
  }
  auto& c = m_CompressSettings;
  for (int k = 0; k < 7; ++k) c.dToneCurveK[k] = getPrivateProfileDouble("COMPRESS", "dToneCurveK" + std::to_string(k), 1.0, f);
  c.kToneLUTMode = platform::ini::getInt(f, "COMPRESS", "kToneLUTMode", 2);
  c.dGamma = getPrivateProfileDouble("COMPRESS", "dGamma", 1.0, f);
  constexpr std::int32_t kAngles[6] = {-19, -81, -142, 161, 99, 83};
  constexpr std::int32_t kThresholds[6] = {306, 906, 600, 717, 117, 423};
  for (int k = 0; k < 6; ++k)
    c.anColorAxisAngle[k] = platform::ini::getInt(f, "COMPRESS", "anColorAxisAngle" + std::to_string(k), kAngles[k]);
  for (int k = 0; k < 6; ++k)
    c.anYthreshold[k] = platform::ini::getInt(f, "COMPRESS", "anYthreshold" + std::to_string(k), kThresholds[k]);
  LoadTextureParamsFromInifile();
  bDbgOutputImages = platform::ini::getInt(f, "GENERAL", "bDbgOutputImages", 0);
}

void CHDRProcQZ::LoadTextureParamsFromInifile() {
  const auto& f = settingsFile_;
  auto read = [&](HdrDetailGainSet& set, const std::string& suffix, const HdrDetailGainSet& defaults) {
    set.dCoeff2 = getPrivateProfileDouble("COMPRESS", "dCoeff2" + suffix, defaults.dCoeff2, f);
    set.dCoeff1 = getPrivateProfileDouble("COMPRESS", "dCoeff1" + suffix, defaults.dCoeff1, f);
    set.dCoeff0 = getPrivateProfileDouble("COMPRESS", "dCoeff0" + suffix, defaults.dCoeff0, f);
    set.dMinDetg = getPrivateProfileDouble("COMPRESS", "dMinDetg" + suffix, defaults.dMinDetg, f);
    set.dMaxDetg = getPrivateProfileDouble("COMPRESS", "dMaxDetg" + suffix, defaults.dMaxDetg, f);
  };
  const HdrDetailGainSet normal{0, -0.001, 1.7, 1, 1};
  read(m_DetailGain, "", normal);
  read(m_DetailGainNormal, "_Normal", normal);
  read(m_DetailGainHard, "_Hard", HdrDetailGainSet{0, -0.0018, 3, 1.5, 5});
}

// ---------------------------------------------------------------- records

int CHDRProcQZ::GetStartParam(tagCAM_IP_HDR_START_PARAM* param) const {
  if (!param) return kHDR_INVALID_PARAMETER;
  *param = start_;
  return 0;
}

int CHDRProcQZ::GetUpdateParam(tagCAM_IP_HDR_UPDATE_PARAM* param) const {
  if (!param) return kHDR_INVALID_PARAMETER;
  param->Brightness = static_cast<std::int32_t>(102 - 10 * m_Tone.dTrange + 0.5);
  param->Texture = static_cast<std::int32_t>(20 * m_Tone.dDetailGain + 0.5);
  param->Contrast = static_cast<std::int32_t>(50 * m_Tone.dContrast + 0.5);
  param->Saturation = static_cast<std::int32_t>(50 * m_Tone.dSaturation + 0.5);
  param->dGain = m_Tone.dGain;
  param->nOffset = m_Tone.nOffset;
  param->dMeanBase = m_Tone.dMeanBase;
  param->nUpperLimit = m_Tone.nUpperLimit;
  param->nLowerLimit = m_Tone.nLowerLimit;
  param->nUpperLimitOffset = m_Tone.nUpperLimitOffset;
  param->bFixManualSettings = m_Tone.bFixManualSettings;
  return 0;
}
