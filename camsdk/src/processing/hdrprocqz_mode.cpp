// HDR controller: the mode switch with its buffers, the merge parameters and
// tone table, the frames of a bracket and the merge.
#include <cstdio>
#include <new>
#include <string>

#include "platform/ini.h"
#include "platform/regular_file.h"
#include "processing/hdrprocqz.h"
#include "processing/hdrproctrace.h"

struct CHDRProcQZ::SwitchOn {
  bool initialised = false;   // HDR_init succeeded in this switch-on
  std::int32_t registeredInputs = 0;
  bool mappedReal = false;
  bool mappedCompressed = false;
};

namespace {

template <class T>
std::unique_ptr<T[]> allocate(std::uint64_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace

int CHDRProcQZ::prepareInputBuffers(std::uint64_t frameBytes) {
  // Every exposure's frame goes into one input buffer and is page-locked or
  // read whole: a frame larger than the buffers would run past them, and a
  // size of nothing has no frame to merge.
  if (frameBytes == 0 || frameBytes > inputBufferSize_ || frameBytes > UINT32_MAX) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(Input buffer size).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (!inputs_.empty()) return 0;
  std::vector<std::unique_ptr<std::uint16_t[]>> made;
  for (std::int32_t i = 0; i < nMaxMergeNum; ++i) {
    made.push_back(allocate<std::uint16_t>((inputBufferSize_ + 1) / 2));
    if (!made.back()) {
      HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(malloc).\n");
      return kHDR_INVALID_PARAMETER;
    }
  }
  inputs_ = std::move(made);
  return 0;
}

int CHDRProcQZ::SetHDRMode(const tagCAM_IP_HDR_START_PARAM* p, std::uint32_t width, std::uint32_t height) {
  HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode start.\n");
  const bool valid = p && p->Mode >= 0 && p->Mode <= 2 && p->OutputMode >= 0 && p->OutputMode <= 2 &&
                     (p->nBracketMode == 0 || p->nBracketMode == 1) && p->MergeNum >= 1 &&
                     p->MergeNum <= nMaxMergeNum && (p->TextureMode == 0 || p->TextureMode == 1) &&
                     p->TuningMode >= 0 && p->TuningMode <= 5 && p->dCompressParamA > 0 &&
                     p->dCompressParamA <= 100 && p->dCompressParamB >= 0.00001 && p->dCompressParamB <= 0.5;
  if (!valid) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(pstHdrStartParam).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (p->OutputMode != 0 && !p->pImageRealHDR) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(Buffer for RealHDR).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (!hdrLib_) return kHDR_LIBRARY_MISSING;
  const tagCAM_IP_HDR_START_PARAM saved = start_;
  std::fill(std::begin(m_Bookkeeping), std::end(m_Bookkeeping), 0);

  if (p->Mode == 0) {
    start_.Mode = 0;
    const int result = switchOff();
    if (result == 0) HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode end.\n");
    return result;
  }

  start_ = *p;
  const HdrBracketRow& row = HdrBracketTable(start_.MergeNum);
  start_.nHdrBits = row.bits;
  start_.dBracketRatio = start_.nBracketMode == 0 ? row.ratio : 1.0;
  start_.dFirstExposureRatio = start_.nBracketMode == 0 ? row.multipliers[0] : 1.0;

  SwitchOn done;
  int result = prepareInputBuffers(std::uint64_t{width} * height * 6);
  if (result == 0) result = start_.Mode == 1 ? switchOnGpu(width, height, done) : switchOnCpu(width, height, done);
  if (result != 0) {
    // What this switch-on did is undone, so the next one meets the library as it was.
    undoSwitchOn(done);
    start_ = saved;
    return result;
  }
  m_HdrActive = 1;
  m_AutoResult = 0;
  HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode end.\n");
  return 0;
}

// HDR_init in the mode and the work buffer size the library asks for.
int CHDRProcQZ::initLibrary(std::int32_t mode, std::int32_t device, std::uint32_t width, std::uint32_t height,
                            std::uint32_t* workSize, SwitchOn& done) {
  const HDR_InitParams init{0, device, 0};
  if (const int r = hdr_.HDR_init(mode, &init); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRinit).\n");
    return HDRrrorConverter(r);
  }
  done.initialised = true;
  if (const int r = hdr_.HDR_getWorkBuffSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                             start_.MergeNum, workSize);
      r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRgetWorkBuffSize).\n");
    return HDRrrorConverter(r);
  }
  return 0;
}

int CHDRProcQZ::switchOnGpu(std::uint32_t width, std::uint32_t height, SwitchOn& done) {
  if (!FindCudaFunc() || m_DeviceCount < 1) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(NO CUDA).\n");
    return kHDR_INVALID_PARAMETER;
  }
  const findDeviceData_t* device = nullptr;
  for (std::int32_t i = 0; i < m_DeviceCount; ++i)
    if (m_Devices[i].device == start_.DeviceId) device = &m_Devices[i];
  if (!device) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(NO DEVICE).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (device->major < 3 || (device->major == 3 && device->minor < 5)) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(CUDA Capability).\n");
    return kHDR_CUDA_CAPABILITY;
  }
  std::uint32_t size = 0;
  if (const int r = initLibrary(HDR_MODE_CUDA, start_.DeviceId, width, height, &size, done); r != 0) return r;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  if (const int r = cuda_.setDevice(start_.DeviceId); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(CUDAsetDevice).\n");
    return CUDAErrorConverter(r);
  }
  if (deviceWork_) cuda_.freeDevice(deviceWork_);
  deviceWork_ = nullptr;
  if (const int r = cuda_.mallocDevice(&deviceWork_, size); r != 0) {
    deviceWork_ = nullptr;
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(CUDAmallocDevice).\n");
    return CUDAErrorConverter(r);
  }
  if (const int r = hdr_.HDR_setWorkBuff(deviceWork_, w, h, start_.MergeNum, size); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRsetWorkBuff).\n");
    return HDRrrorConverter(r);
  }
  const auto frame = static_cast<std::uint32_t>(std::uint64_t{width} * height * 6);
  for (std::int32_t i = 0; i < start_.MergeNum; ++i) {
    if (const int r = cuda_.hostRegister(inputs_[static_cast<std::size_t>(i)].get(), frame, 0); r != 0) {
      HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(CUDAhostRegister).\n");
      return CUDAErrorConverter(r);
    }
    ++done.registeredInputs;
  }
  registered_ = 1;
  std::uint16_t* real = start_.pImageRealHDR;
  if (start_.OutputMode == 0) {
    ownedRealHdr_ = allocate<std::uint16_t>(std::uint64_t{width} * height * 3);
    real = ownedRealHdr_.get();
  }
  compressed_ = allocate<std::uint16_t>(std::uint64_t{width} * height * 3);
  if (!real || !compressed_) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(pImageRealHDR).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (const int r = hdr_.HDR_hostRegisterMapped(real, frame, HDR_OUTPUT_REALHDR); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRhostRegisterMapped).\n");
    return HDRrrorConverter(r);
  }
  done.mappedReal = true;
  if (const int r = hdr_.HDR_hostRegisterMapped(compressed_.get(), frame, HDR_OUTPUT_HDR); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRhostRegisterMapped).\n");
    return HDRrrorConverter(r);
  }
  done.mappedCompressed = true;
  return 0;
}

int CHDRProcQZ::switchOnCpu(std::uint32_t width, std::uint32_t height, SwitchOn& done) {
  std::uint32_t size = 0;
  if (const int r = initLibrary(HDR_MODE_CPU, 0, width, height, &size, done); r != 0) return r;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  hostWork_ = allocate<unsigned char>(size);
  if (!hostWork_) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(malloc).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (const int r = hdr_.HDR_setWorkBuff(hostWork_.get(), w, h, start_.MergeNum, size); r != 0) {
    hostWork_.reset();
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRsetWorkBuff).\n");
    return HDRrrorConverter(r);
  }
  std::uint16_t* real = start_.pImageRealHDR;
  if (start_.OutputMode == 0) {
    ownedRealHdr_ = allocate<std::uint16_t>(std::uint64_t{width} * height * 3);
    real = ownedRealHdr_.get();
    if (!real) {
      HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(malloc).\n");
      return kHDR_INVALID_PARAMETER;
    }
  }
  if (const int r = hdr_.HDR_setOutputPort(real, HDR_OUTPUT_REALHDR); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRsetOutputPort HDR_OUTPUT_REALHDR).\n");
    return HDRrrorConverter(r);
  }
  compressed_ = allocate<std::uint16_t>(std::uint64_t{width} * height * 3);
  if (!compressed_) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(malloc).\n");
    return kHDR_INVALID_PARAMETER;
  }
  if (const int r = hdr_.HDR_setOutputPort(compressed_.get(), HDR_OUTPUT_HDR); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRsetOutputPort HDR_OUTPUT_HDR).\n");
    return HDRrrorConverter(r);
  }
  return 0;
}

void CHDRProcQZ::undoSwitchOn(const SwitchOn& done) {
  if (!done.initialised) return;
  for (std::int32_t i = 0; i < done.registeredInputs; ++i)
    cuda_.hostUnregister(inputs_[static_cast<std::size_t>(i)].get());
  registered_ = 0;
  if (done.mappedReal) hdr_.HDR_hostUnregisterMapped(HDR_OUTPUT_REALHDR);
  if (done.mappedCompressed) hdr_.HDR_hostUnregisterMapped(HDR_OUTPUT_HDR);
  if (deviceWork_) cuda_.freeDevice(deviceWork_);
  deviceWork_ = nullptr;
  hdr_.HDR_term();
  freeModeBuffers();
}

void CHDRProcQZ::freeModeBuffers() {
  hostWork_.reset();
  ownedRealHdr_.reset();
  compressed_.reset();
}

int CHDRProcQZ::switchOff() {
  m_HdrActive = 0;
  m_AutoResult = 0;
  int result = 0;
  if (const int r = EndHDRMergeParams(); r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(EndHDRMergeParams).\n");
    result = r;
  }
  if (const int r = hdr_.HDR_term ? hdr_.HDR_term() : 0; r != 0) {
    HDRPROC_LOG("SetHDRMode", "CHDRProcQZ::SetHDRMode Error(HDRterm).\n");
    result = HDRrrorConverter(r);
  }
  freeModeBuffers();
  return result;
}

int CHDRProcQZ::EndHDRMergeParams() {
  HDRPROC_LOG("EndHDRMergeParams", "CHDRProcQZ::EndHDRMergeParams start.\n");
  if (!registered_) return 0;
  registered_ = 0;
  int result = 0;
  for (std::int32_t i = 0; i < start_.MergeNum && static_cast<std::size_t>(i) < inputs_.size(); ++i)
    if (const int r = cuda_.hostUnregister(inputs_[static_cast<std::size_t>(i)].get()); r != 0) {
      HDRPROC_LOG("EndHDRMergeParams", "CHDRProcQZ::EndHDRMergeParams Error(CUDAhostUnregister %d).\n", r);
      result = CUDAErrorConverter(r);
    }
  if (const int r = cuda_.setDevice(start_.DeviceId); r != 0) {
    HDRPROC_LOG("EndHDRMergeParams", "CHDRProcQZ::EndHDRMergeParams Error(CUDAsetDevice %d).\n", r);
    result = CUDAErrorConverter(r);
  }
  if (const int r = cuda_.freeDevice(deviceWork_); r != 0) {
    HDRPROC_LOG("EndHDRMergeParams", "CHDRProcQZ::EndHDRMergeParams Error(CUDAfreeDevice %d).\n", r);
    result = CUDAErrorConverter(r);
  }
  deviceWork_ = nullptr;
  if (ownedRealHdr_)
    if (const int r = hdr_.HDR_hostUnregisterMapped(HDR_OUTPUT_REALHDR); r != 0) {
      HDRPROC_LOG("EndHDRMergeParams",
                  "CHDRProcQZ::EndHDRMergeParams Error(HDRhostUnregisterMapped HDR_OUTPUT_REALHDR %d).\n", r);
      result = HDRrrorConverter(r);
    }
  if (compressed_)
    if (const int r = hdr_.HDR_hostUnregisterMapped(HDR_OUTPUT_HDR); r != 0) {
      HDRPROC_LOG("EndHDRMergeParams",
                  "CHDRProcQZ::EndHDRMergeParams Error(HDRhostUnregisterMapped HDR_OUTPUT_HDR %d).\n", r);
      result = HDRrrorConverter(r);
    }
  if (result == 0) HDRPROC_LOG("EndHDRMergeParams", "CHDRProcQZ::EndHDRMergeParams end.\n");
  return result;
}

int CHDRProcQZ::LUTConverter(std::uint16_t* table, const std::uint16_t* curve, std::int32_t bits, std::int32_t) {
  if (bits > 16 || bits < 0) {
    HDRPROC_LOG("LUTConverter", "CHDRProcQZ::LUTConverter Invalid bits Number %d.\n", bits);
    return 0;
  }
  const std::uint32_t step = 1u << (16 - bits);
  for (std::uint32_t i = 0; i < (1u << bits); ++i) table[i] = static_cast<std::uint16_t>(curve[i * step] / step);
  return 1;
}

int CHDRProcQZ::SetHDRMergeParams() {
  HDRPROC_LOG("SetHDRMergeParams", "CHDRProcQZ::SetHDRMergeParams start.\n");
  LoadTextureParamsFromInifile();
  if (!m_HdrActive || !hdrLib_) {
    HDRPROC_LOG("SetHDRMergeParams", "CHDRProcQZ::SetHDRMergeParams Error(HDRsetMergeParams %d).\n", 1);
    return HDRrrorConverter(1);
  }
  const auto& f = m_Merge;
  const auto& m = m_MergeSettings;
  const auto w = static_cast<std::int32_t>(f.width), h = static_cast<std::int32_t>(f.height);
  const std::int32_t selector = start_.Mode == 1 ? m.kMergeLessYgapMode : 0;
  if (const int r = hdr_.HDR_setMergeParams(w, h, static_cast<std::int32_t>(f.imageKind),
                                            static_cast<std::int32_t>(f.bits), static_cast<std::int32_t>(f.bytes),
                                            static_cast<std::int32_t>(f.colourSelector), m.nGainBit, selector,
                                            m.dMergeTW, m.dMergeThR);
      r != 0) {
    HDRPROC_LOG("SetHDRMergeParams", "CHDRProcQZ::SetHDRMergeParams Error(HDRsetMergeParams %d).\n", r);
    return HDRrrorConverter(r);
  }
  const auto& c = m_CompressSettings;
  if (c.kToneLUTMode == 2)
    LUTConverter(toneTable_.data(), HdrToneCurve(m_ContrastMode), static_cast<std::int32_t>(nMergeBits), 0);
  if (const int r = hdr_.HDR_setCompressParams(
          w, h, static_cast<std::int32_t>(f.imageKind), static_cast<std::int32_t>(nMergeBits), 2,
          static_cast<std::int32_t>(f.colourSelector), start_.dCompressParamB, start_.dCompressParamA,
          c.anColorAxisAngle, c.anYthreshold, c.kToneLUTMode, c.dGamma, c.dToneCurveK, toneTable_.data());
      r != 0) {
    HDRPROC_LOG("SetHDRMergeParams", "CHDRProcQZ::SetHDRMergeParams Error(HDRsetCompressParams(%d)).", r);
    return HDRrrorConverter(r);
  }
  HDRPROC_LOG("SetHDRMergeParams", "CHDRProcQZ::SetHDRMergeParams end.\n");
  return 0;
}

int CHDRProcQZ::SetHDRMergeImage(std::uint16_t* frame, std::int32_t index) {
  HDRPROC_LOG("SetHDRMergeImage", "CHDRProcQZ::SetHDRMergeImage start.\n");
  char key[64];
  std::snprintf(key, sizeof key, "HDR_INPUT_MERGE_FILEPATH%d", index);
  if (const auto file = platform::ini::find(settingsFile_, "MERGE", key); file && !file->empty() && frame) {
    // Debug replacement of the exposure's frame.
    if (const platform::UniqueFile in{platform::openRegularFile(*file)})
      std::fread(frame, 1, static_cast<std::size_t>(inputBufferSize_), in.get());
  }
  if (index < 0 || index >= kHdrSlots) return 0;
  if (!hdrLib_) return kHDR_LIBRARY_MISSING;
  if (const int r = hdr_.HDR_setMergeInputImg(frame, index); r != 0) {
    HDRPROC_LOG("SetHDRMergeImage", "CHDRProcQZ::SetHDRMergeImage Error(m_pFuncHDRsetMergeInputImg %d).\n", r);
    return HDRrrorConverter(r);
  }
  HDRPROC_LOG("SetHDRMergeImage", "CHDRProcQZ::SetHDRMergeImage end.\n");
  return 0;
}

int CHDRProcQZ::HDRMerge() {
  HDRPROC_LOG("HDRMerge", "CHDRProcQZ::HDRMerge start.\n");
  if (!hdrLib_) return kHDR_LIBRARY_MISSING;
  if (const int r = hdr_.HDR_merge(start_.MergeNum, m_ExpRatios, m_MergeSettings.adWp, m_MergeSettings.adWeight,
                                   static_cast<std::int32_t>(nMergeBits), 2);
      r != 0) {
    HDRPROC_LOG("HDRMerge", "CHDRProcQZ::HDRMerge Error(HDRmerge %d).\n", r);
    return HDRrrorConverter(r);
  }
  HDRPROC_LOG("HDRMerge", "CHDRProcQZ::HDRMerge end.\n");
  return 0;
}
