#pragma once
// The SDK's HDR controller: loads the GPU HDR libraries (QelDuneF64, Gpushare,
// QelDuneT64) by base name beside the SDK, binds their functions by name, keeps
// the HDR settings of HDRProcQZ.ini beside QelDuneF64, switches HDR on and off,
// hands a bracket's frames to the merge, decides the tone compression and
// builds the exposure tables of a bracket. The owning camera serialises the
// calls by its states, except the bracket's inputs: a frame thread writes them
// while the receive thread merges, so both hold BracketLock().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "camsdk/camtypes.h"
#include "gpuhdr/Gpushare.h"
#include "gpuhdr/QelDuneF64.h"
#include "gpuhdr/QelDuneT64.h"

namespace platform {
class Module;
}

// The names bound from each library, in binding order.
#define HDRPROC_HDR_FUNCTIONS(X)                                                                              \
  X(HDR_init) X(HDR_term) X(HDR_getWorkBuffSize) X(HDR_setWorkBuff) X(HDR_setMergeInputImg)                   \
  X(HDR_setRealHDRImg) X(HDR_setOutputPort) X(HDR_hostRegisterMapped) X(HDR_hostUnregisterMapped)             \
  X(HDR_setMergeParams) X(HDR_addFirst) X(HDR_addNext) X(HDR_postScaling) X(HDR_merge)                        \
  X(HDR_setCompressParams) X(HDR_RGBtoYCC) X(HDR_convertLog) X(HDR_separateTexture) X(HDR_compress1)          \
  X(HDR_getBaseMaxMinMean) X(HDR_enhanceTexture) X(HDR_getBtMaxMinMean) X(HDR_calcScalingParams)              \
  X(HDR_levelScaling) X(HDR_composition) X(HDR_ccCorrectionByY) X(HDR_YCCtoRGB) X(HDR_gammaCorrect)           \
  X(HDR_saturationCorrect) X(HDR_compress2) X(HDR_diagnosis)
#define HDRPROC_CUDA_FUNCTIONS(X) \
  X(findCudaData) X(setDevice) X(mallocDevice) X(freeDevice) X(hostRegister) X(hostUnregister)
#define HDRPROC_TUNING_FUNCTIONS(X) \
  X(HDR_CalcDetg) X(HDR_CalcDetgZTAv2) X(HDR_CalcTrangeZTAv2) X(HDR_CalcTrangeBitRatio) X(HDR_CalcTrangeRatioULOutBit)

#define HDRPROC_POINTER(name) decltype(&::name) name = nullptr;
struct HdrFunctionTable {
  HDRPROC_HDR_FUNCTIONS(HDRPROC_POINTER)
};
struct CudaFunctionTable {
  HDRPROC_CUDA_FUNCTIONS(HDRPROC_POINTER)
};
struct TuningFunctionTable {
  HDRPROC_TUNING_FUNCTIONS(HDRPROC_POINTER)
};
#undef HDRPROC_POINTER

// SDK errors of the controller.
enum : int {
  kHDR_LIBRARY_MISSING = 8,
  kHDR_ALREADY_INITIALIZED = 11,
  kHDR_INVALID_PARAMETER = 209,
  kHDR_CUDA_CAPABILITY = 210,
  kHDR_CUDA_ERROR_1 = 211,
  kHDR_CUDA_ERROR_2 = 212,
  kHDR_CUDA_ERROR_OTHER = 213,
  kHDR_LIBRARY_ERROR_OTHER = 222,
  kHDR_TONE_RANGE_FAILED = 223,
};

inline constexpr int kHdrSlots = 10;
inline constexpr std::size_t kToneCurveSize = 65536;

// Bracket of n exposures (1..10; other counts read as 1): the HDR bit depth,
// the ratio between neighbours and the exposure multipliers, longest first.
struct HdrBracketRow {
  std::int32_t bits;
  double ratio;
  double multipliers[10];
};
const HdrBracketRow& HdrBracketTable(std::int32_t mergeNum);

// The built-in tone curve of a contrast mode (0, 2, 3; 1 and any other share one).
const std::uint16_t* HdrToneCurve(std::uint32_t contrastMode);

// Format of the frames the camera merges (written by the camera).
struct HdrMergeFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t imageKind = 3;   // 1 monochrome, 3 colour
  std::uint32_t bits = 10;       // per sample
  std::uint32_t bytes = 2;       // per sample
  std::uint32_t colourSelector = 2;
  std::uint32_t outputSelector = 2;
};

// Merge settings of [MERGE]; the camera's HDR extension may overwrite them.
struct HdrMergeSettings {
  std::int32_t kMergeLessYgapMode = 1;
  double dMergeTW = 0;
  double dMergeThR = 0;
  std::int32_t nGainBit = 0;
  HDR_Range adWp[kHdrSlots] = {};      // weighting range of each exposure
  HDR_Range adWeight[kHdrSlots] = {};  // weights of each exposure
};

// Compression settings of [COMPRESS].
struct HdrCompressSettings {
  double dToneCurveK[7] = {};
  std::int32_t kToneLUTMode = 0;
  double dGamma = 1.0;
  std::int32_t anColorAxisAngle[6] = {};
  std::int32_t anYthreshold[6] = {};
};

// One set of detail-gain coefficients.
struct HdrDetailGainSet {
  double dCoeff2 = 0;
  double dCoeff1 = 0;
  double dCoeff0 = 0;
  double dMinDetg = 0;
  double dMaxDetg = 0;
};

// The controller's side of tagCAM_IP_HDR_UPDATE_PARAM and the measured statistics.
struct HdrToneParams {
  double dTrange = 2.0;
  double dDetailGain = 1.0;
  double dContrast = 1.0;
  double dSaturation = 1.0;
  double dGain = 1.0;
  std::int32_t nOffset = -1420;
  double dMeanBase = 710.0;
  std::int32_t nUpperLimit = 1420;
  std::int32_t nLowerLimit = 0;
  std::int32_t nUpperLimitOffset = 0;
  std::int32_t bFixManualSettings = 0;
  std::uint16_t nMaxBase = 0;
  std::uint16_t nMinBase = 0;
  double dMeanBT = 0;
};

class CHDRProcQZ {
 public:
  CHDRProcQZ();
  ~CHDRProcQZ();
  CHDRProcQZ(const CHDRProcQZ&) = delete;
  CHDRProcQZ& operator=(const CHDRProcQZ&) = delete;

  // Loads the three libraries and the settings file; 11 when already done, 8
  // when a library or one of its names is missing (nothing stays loaded). The
  // input buffers of `bufferSize` bytes each are made at the first switch-on.
  int Initialize(std::uint64_t bufferSize);
  int Finalize();
  // 1 when the device search listed at least one device.
  int FindCudaFunc();

  int SetHDRMode(const tagCAM_IP_HDR_START_PARAM* param, std::uint32_t width, std::uint32_t height);
  int SetHDRMergeParams();
  int EndHDRMergeParams();
  int SetHDRMergeImage(std::uint16_t* frame, std::int32_t index);
  int HDRMerge();
  std::mutex& BracketLock() { return bracketLock_; }
  int HDRCompress(std::int32_t bytesPerChannel);

  void ResetExpTableBracket();
  int SetExpTable(tagCAM_RATIONAL baseExposure);  // 1 or 0

  int GetStartParam(tagCAM_IP_HDR_START_PARAM* param) const;
  int GetUpdateParam(tagCAM_IP_HDR_UPDATE_PARAM* param) const;

  // Frame buffer of an exposure (null before the first switch-on) and its size in bytes.
  std::uint16_t* InputBuffer(std::int32_t index) const;
  std::uint64_t InputBufferSize() const { return inputBufferSize_; }

  // Error conversions of the HDR library and the GPU helper library.
  static int HDRrrorConverter(std::int32_t code);
  static int CUDAErrorConverter(std::int32_t code);
  // Table of 2^bits entries from a 16-bit curve; 0 for more than 16 bits.
  static int LUTConverter(std::uint16_t* table, const std::uint16_t* curve, std::int32_t bits, std::int32_t kind);
  // Tone range from the merge count's target table; 0 for a count outside 1..10.
  static int CalcTrangeFromTgtLnY(double* range, std::int32_t mergeNum, std::int32_t maxBase, std::int32_t minBase,
                                  double meanBase, std::int32_t* upperLimit, std::int32_t* lowerLimit,
                                  double meanBT);
  static int CalcTrangeZTACustom(double* range, std::int32_t maxBase, std::int32_t minBase, double meanBase,
                                 std::int32_t upperLimit, std::int32_t lowerLimit, double meanBT);

  // Where the libraries are looked for: beside the SDK, unless a test names a folder.
  static void SetLibraryFolderForTests(const std::filesystem::path& folder);

  // ---- Fields the cameras read and write.
  tagCAM_RATIONAL m_ExpTable[kHdrSlots] = {};
  std::uint32_t m_ExpTimes[kHdrSlots] = {};
  std::uint64_t m_Bookkeeping[5] = {};  // the camera's, cleared at every mode change
  std::uint32_t m_ExposureMode = 0;
  std::uint32_t m_LiveBytesPerChannel = 2;
  std::uint32_t m_StillBytesPerChannel = 2;
  std::uint32_t m_ContrastMode = 3;
  std::uint32_t nMergeBits = 16;
  std::int32_t nMaxMergeNum = 0;
  std::int32_t bDbgOutputImages = 0;
  HdrMergeFormat m_Merge;
  HdrMergeSettings m_MergeSettings;
  HdrCompressSettings m_CompressSettings;
  HdrDetailGainSet m_DetailGain, m_DetailGainNormal, m_DetailGainHard;
  HdrToneParams m_Tone;
  double m_ExpRatios[kHdrSlots] = {};
  std::uint64_t m_BaseExposure = 0;  // microseconds
  std::int32_t m_HdrActive = 0;
  std::int32_t m_AutoResult = 0;
  findDeviceData_t m_Devices[2] = {};
  std::int32_t m_DeviceCount = 0;

  // Output buffers of an active HDR mode: the merged image (the caller's or
  // the controller's) and the tone-compressed image.
  std::uint16_t* RealHdrOutput() const;
  std::uint16_t* CompressedOutput() const { return compressed_.get(); }
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }

 private:
  friend struct HdrProcTestAccess;  // the tests reach the compression procedures
  struct SwitchOn;                  // what a switch-on has done, to undo it on failure

  void InitInternalParams();
  void LoadParamsFromInifile();
  void LoadTextureParamsFromInifile();
  int LoadFunctionPointer();
  int LoadCUDAFunctionPointer();
  int LoadTuningFunctionPointer();
  void InitFunctionPointer();
  void initCUDAFunctionPointer();
  void InitTuningFunctionPointer();
  int prepareInputBuffers(std::uint64_t frameBytes);
  int initLibrary(std::int32_t mode, std::int32_t device, std::uint32_t width, std::uint32_t height,
                  std::uint32_t* workSize, SwitchOn& done);
  int switchOnGpu(std::uint32_t width, std::uint32_t height, SwitchOn& done);
  int switchOnCpu(std::uint32_t width, std::uint32_t height, SwitchOn& done);
  void undoSwitchOn(const SwitchOn& done);
  int switchOff();
  void freeModeBuffers();
  int SetExpTableBracket2(const tagCAM_IP_HDR_START_PARAM& start, tagCAM_RATIONAL base);
  int SetExpTableRange(const tagCAM_IP_HDR_START_PARAM& start);

  // Compression procedures; output bits and bytes per sample.
  int HDRCompressAuto(std::uint32_t bits, std::uint32_t bytes);
  int HDRCompressAutoNew(std::uint32_t bits, std::uint32_t bytes, bool keep);
  int HDRCompressAutoZTACustom(std::uint32_t bits, std::uint32_t bytes);
  int HDRCompressAuto2(std::uint32_t bits, std::uint32_t bytes);
  int HDRCompressFullManual(std::uint32_t bits, std::uint32_t bytes);
  int HDRCompressReproduce1(std::uint32_t bits, std::uint32_t bytes);
  int HDRCompressReproduce2(std::uint32_t bits, std::uint32_t bytes);
  int scaleAndCompress(const char* procedure, std::uint32_t bits, std::uint32_t bytes);
  int manualCompress(const char* procedure, std::uint32_t bits, std::uint32_t bytes);
  int detailGainStep(const char* procedure);
  int measure(const char* procedure, bool newDetailGain);

  std::unique_ptr<platform::Module> hdrLib_, cudaLib_, tuningLib_;
  HdrFunctionTable hdr_;
  CudaFunctionTable cuda_;
  TuningFunctionTable tuning_;
  std::filesystem::path settingsFile_;

  tagCAM_IP_HDR_START_PARAM start_ = {};
  std::uint64_t inputBufferSize_ = 0;
  std::vector<std::unique_ptr<std::uint16_t[]>> inputs_;
  std::unique_ptr<std::uint16_t[]> ownedRealHdr_;
  std::unique_ptr<std::uint16_t[]> compressed_;
  std::unique_ptr<unsigned char[]> hostWork_;
  void* deviceWork_ = nullptr;
  std::mutex bracketLock_;
  std::int32_t registered_ = 0;  // input buffers page-locked for the device
  std::vector<std::uint16_t> toneTable_;
};
