// The PCI camera's pixel-shift stills: the receive thread's shift branch,
// which collects each shift frame as a raw frame container for the raw
// development and asks for the next frame in the firmware still mode of its
// group of nine, and the copy that bleach-corrects, stitches, develops and
// noise-reduces the collected frames into the application's buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "framegrabber/lutobject.h"
#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/held.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kSiaCaptureError = static_cast<tagCAM_ERROR>(101);
constexpr auto kNoReport = static_cast<tagCAM_CALLBACK_ID>(-1);
constexpr auto kStillReport = static_cast<tagCAM_CALLBACK_ID>(3);
constexpr std::size_t kFrameHeaderBytes = 4096;
constexpr std::size_t kRawHeaderBytes = 58;
constexpr std::size_t kCalibrationBytes = 65536;
constexpr std::size_t kContainerHead = kRawHeaderBytes + kCalibrationBytes + kFrameHeaderBytes;  // 69,690
constexpr std::size_t kLutEntries = 16384;

std::size_t PixelBytes(const KorvelFrameBuffer* frame) {
  return std::size_t{frame->info.width} * frame->info.height * 2;
}

void WriteFile(const std::filesystem::path& file, const void* first, std::size_t firstBytes, const void* second = nullptr,
               std::size_t secondBytes = 0) {
  // An earlier file of the name is replaced only once this one is whole.
  platform::FileReplacement out(file);
  if (!out.stream()) return;  // a debug file that cannot be made is skipped
  std::fwrite(first, 1, firstBytes, out.stream());
  if (second != nullptr) std::fwrite(second, 1, secondBytes, out.stream());
  out.commit();
}

}  // namespace

// ---- the receive thread's shift branch ---------------------------------------------------------

CallbackNotice CCameraQZ650::HandleShiftFrame(KorvelFrameBuffer* frame) {
  static constexpr const char* kMember = "CCameraQZ650::ReceiveCameraFrameThread";
  const auto number = static_cast<int32_t>(frame->frameNumber);
  const int added = AddShiftImage(frame);
  if (m_pRawProcMgr) m_pRawProcMgr->UpdateProgress(1, 1, 1);
  auto failed = [&] {
    ReleaseFrame(frame);
    StopTimer(m_nSiaTimerId);
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP);
    m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
    if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
    std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    Trace(kMember, "%s-Callback(kCAM_SIA_CAPTUREEX) kCAM_SIA_CAPTURE_ERROR\n", kMember);
    return EndStill(CallbackNotice{kStillReport, 0, 0, kSiaCaptureError});
  };
  if (!added) return failed();
  if (number != m_lSiaFrameCount) {
    ReleaseFrame(frame);
    // A stop waiting ends the sequence here rather than at the next frame's start.
    if (m_bSiaInternalStop == 1) {
      StopTimer(m_nSiaTimerId);
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP);
      m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
      if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
      return EndStill(CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR});
    }
    if (number > 0 && number % 9 == 0) {
      // The next group of nine in its own firmware still mode.
      const bool raw = m_kSiaCCDImageType == 7 || m_kSiaCCDImageType == 8;
      const auto mode = static_cast<uint32_t>(number / 9 + (raw ? 20 : 24));
      if (!WriteParam("CCameraQZ650::ReceiveCameraFrameThread", ID_QZ650_SDKPRM_SGL_MOD, "ID_QZ650_SDKPRM_SGL_MOD",
                      &mode, 4))
        return failed();
    }
    if (m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SFT_NEXT) != kCAM_NO_ERROR) return failed();
    return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
  }
  StopTimer(m_nSiaTimerId);
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (CopySiaShiftImage(frame)) {
    MakeSiaImageInfo(frame);
  } else {
    std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    error = kSiaCaptureError;
  }
  ReleaseFrame(frame);
  if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
  m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
  Trace(kMember, "%s-Callback(kCAM_SIA_CAPTUREEX) ErrorID:%d\n", kMember, static_cast<int>(error));
  return EndStill(CallbackNotice{kStillReport, 0, 0, error});
}

int CCameraQZ650::AddShiftImage(const KorvelFrameBuffer* frame) { return AddShiftFrame(frame, nullptr); }

int CCameraQZ650::AddShiftFrame(const KorvelFrameBuffer* frame,
                                const std::function<void(uint8_t* calibration)>& patch) {
  if (frame == nullptr || !m_pRawProcMgr) return 0;
  const std::size_t bytes = PixelBytes(frame);
  const uint8_t* pixels = frame->buffer + kFrameHeaderBytes;
  const auto number = static_cast<int32_t>(frame->frameNumber);
  if (m_kSiaCCDImageType == 8) {
    // Stacked one below the other; a number the still does not have would write past its buffer.
    uint8_t* app = m_pSiaAppBuffer;
    if (app == nullptr || number < 1 || number > m_lSiaFrameCount) return 0;
    std::memcpy(app + static_cast<std::size_t>(number - 1) * bytes, pixels, bytes);
    return 1;
  }
  if (SettingInt("OutputShiftFrame", 0) != 0 && !m_szIniFilePath.empty()) {
    char name[64];
    std::snprintf(name, sizeof name, "QZ650_ShiftFrame_%02d_%02d.raw", static_cast<int>(number),
                  static_cast<int>(m_lSiaFrameCount));
    WriteFile(m_szIniFilePath.parent_path() / name, pixels, bytes);
  }
  uint8_t header[kRawHeaderBytes] = {};
  SetRawDataHeader(frame, header);
  qel::Held<qel::IQelBuffer> container;
  if (QelPixbase_CreateObject(qel::CLSID_QelByteBuffer, reinterpret_cast<void**>(container.put())) != qel::S_OK ||
      !container || container->Allocate(bytes + kContainerHead) != qel::S_OK || container->GetData() == nullptr)
    return 0;
  auto* data = static_cast<uint8_t*>(container->GetData());
  std::memcpy(data, header, kRawHeaderBytes);
  uint8_t* calibration = data + kRawHeaderBytes;
  std::memset(calibration, 0, kCalibrationBytes);
  std::memcpy(calibration, m_abyEepromData.data(), std::min(m_abyEepromData.size(), kCalibrationBytes));
  if (patch) patch(calibration);
  std::memcpy(data + kRawHeaderBytes + kCalibrationBytes, frame->buffer, kFrameHeaderBytes);
  std::memcpy(data + kContainerHead, pixels, bytes);
  if (!m_pRawProcMgr->RawAddStitchImage(data, bytes + kContainerHead, 0)) {
    m_pRawProcMgr->ClearShiftImages();
    return 0;
  }
  return 1;
}

int CCameraQZM650::AddShiftImage(const KorvelFrameBuffer* frame) {
  const int edge = m_szIniFilePath.empty() ? 1 : platform::ini::getInt(m_szIniFilePath, "QZM650", "ShiftEdgeParam", 1);
  const int32_t captureMode = m_kSiaCaptureMode;
  int k = -1;
  switch (m_kSharpness) {
    case 0: k = 0; break;
    case 1: k = 1; break;
    case 2: k = 2; break;
    case 5: k = 3; break;
    case 6: k = 4; break;
    default: break;
  }
  auto patch = [&](uint8_t* calibration) {
    if (edge != 1 || (captureMode != 2 && captureMode != 3)) return;
    auto put = [&](std::size_t word, int16_t value) { std::memcpy(calibration + 2 * word, &value, 2); };
    if (captureMode == 2) {
      static constexpr int16_t kKernel[9][9] = {
          {0, 0, 0, 0, 0, 0, 0, 0, 0},           {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, -1, -4, -6, -4, -1, 0, 0},      {0, 0, -4, -28, -48, -28, -4, 0, 0},
          {0, 0, -6, -48, 364, -48, -6, 0, 0},   {0, 0, -4, -28, -48, -28, -4, 0, 0},
          {0, 0, -1, -4, -6, -4, -1, 0, 0},      {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0},
      };
      for (std::size_t r = 0; r < 9; ++r)
        for (std::size_t c = 0; c < 9; ++c) put(0x3300 + r * 9 + c, kKernel[r][c]);
    }
    if (k < 0) return;
    const std::size_t base = captureMode == 2 ? 4635 : 7635;
    const auto value = static_cast<int16_t>((captureMode == 2 ? 400 : 770) * k);
    for (std::size_t g = 0; g < 5; ++g)
      for (std::size_t j = 0; j < 6; ++j) put(base + 60 * static_cast<std::size_t>(k) + 300 * g + 10 * j, value);
  };
  return AddShiftFrame(frame, patch);
}

// ---- the shift copy ----------------------------------------------------------------------------

int CCameraQZ650::CopySiaShiftImage(const KorvelFrameBuffer* frame) {
  static constexpr const char* kMember = "CCameraQZ650::CopySiaShiftImage";
  if (m_kSiaCCDImageType == 8) return 1;  // the frames are already in the buffer
  uint8_t* app = m_pSiaAppBuffer;
  if (app == nullptr || frame == nullptr || !m_pRawProcMgr) return 0;
  const auto mode = static_cast<uint16_t>(m_kSiaCaptureMode);
  if (m_kBleachCorrectionMode == 1 && !m_pRawProcMgr->RawBleachCorrection(mode)) {
    m_pRawProcMgr->ClearShiftImages();
    Trace(kMember, "%s Error(RawBleachCorreciotn)\n", kMember);
    return 0;
  }
  qel::Held<qel::IQelImage> stitched;
  const int combined = m_pRawProcMgr->RawCombineImages(stitched.put(), mode);
  m_pRawProcMgr->ClearShiftImages();
  if (!combined || !stitched) {
    Trace(kMember, "%s Error(RawStitchImage)\n", kMember);
    return 0;
  }
  SetRawImageFrame(stitched.get());
  const int dump = SettingInt("OutputSiaBayer", 0);
  if ((dump == 1 || dump == 2) && !m_szIniFilePath.empty()) {
    const auto file = m_szIniFilePath.parent_path() / "QZ650_SiaShift.raw";
    qel::Held<qel::IQelImageParam> param;
    qel::Held<qel::IQelBuffer> block;
    if (dump == 2 &&
        stitched->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())) == qel::S_OK &&
        param && param->GetHeaderBlock(block.put()) == qel::S_OK && block && block->GetData() != nullptr) {
      // The header block counts 16-bit words.
      WriteFile(file, block->GetData(), static_cast<std::size_t>(block->GetCount()) * 2, stitched->GetData(),
                static_cast<std::size_t>(stitched->GetByteCount()));
    } else if (dump == 1) {
      WriteFile(file, stitched->GetData(), static_cast<std::size_t>(stitched->GetByteCount()));
    }
  }
  const auto type = static_cast<int32_t>(frame->info.siaImageType);
  if (type == 1 || type == 7) {
    std::memcpy(app, stitched->GetData(), static_cast<std::size_t>(stitched->GetByteCount()));
    return 1;
  }
  // Development through four tables: level after contrast for the colours, level after edge for the fourth.
  const int32_t c = std::clamp<int32_t>(m_kContrastMode, 0, 3);
  qel::Held<qel::IQelBuffer> luts[4];
  for (int i = 0; i < 4; ++i) {
    if (CreateLutObject(luts[i].put()) != 0 || luts[i]->Allocate(kLutEntries) != qel::S_OK ||
        luts[i]->GetData() == nullptr)
      return 0;
    const std::vector<uint16_t>& curve = i < 3 ? m_ausContrastLut[c] : m_ausEdgeLut[c];
    auto* entries = static_cast<uint16_t*>(luts[i]->GetData());
    for (std::size_t e = 0; e < kLutEntries; ++e) {
      const std::size_t at = e < curve.size() ? curve[e] : e;
      entries[e] = at < m_ausLevelLut.size() ? m_ausLevelLut[at] : static_cast<uint16_t>(at);
    }
  }
  m_pRawProcMgr->SetDevelopLuts(luts[0].get(), luts[1].get(), luts[2].get(), luts[3].get());
  const bool wide = m_lSiaBytePerChannel == 2;
  m_pRawProcMgr->SetOutputBitDepth(wide ? 14 : 8);
  m_pRawProcMgr->SetDevelopFlag(m_kColorMode != 0 ? 1 : 0);
  m_pRawProcMgr->SetDevelopMode(1);
  qel::Held<qel::IQelImage> developed;
  const int ok = m_pRawProcMgr->RawDevelop(developed.put(), stitched.get(), mode);
  stitched.reset();
  if (!ok || !developed) {
    Trace(kMember, "%s Error(RawDecode)\n", kMember);
    return 0;
  }
  if (m_kNRMode != 0) {
    qel::Held<qel::IQelImage> reduced;
    if (!m_pRawProcMgr->RawNoiseReduction(reduced.put(), developed.get(), 0) || !reduced) {
      Trace(kMember, "%s Error(NR)\n", kMember);
      return 0;
    }
    developed = std::move(reduced);
  }
  uint8_t* work = WorkBuffer();
  if (work == nullptr) return 0;
  const DmaFrameInfo& info = frame->info;
  const auto imageWidth = static_cast<int32_t>(developed->GetWidth());
  const auto imageHeight = static_cast<int32_t>(developed->GetHeight());
  const auto left = static_cast<int32_t>(info.regionLeft), top = static_cast<int32_t>(info.regionTop);
  const auto cropWidth = static_cast<int32_t>(info.regionWidth), cropHeight = static_cast<int32_t>(info.regionHeight);
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  const std::size_t sampleBytes = wide ? 2 : 1;
  if (left + cropWidth > imageWidth || top + cropHeight > imageHeight ||
      developed->GetByteCount() < std::size_t(imageWidth) * std::size_t(imageHeight) * 3 * sampleBytes)
    return 0;
  const int32_t code = GetOrientationCodeForCopy(m_eOrientationMode);
  int placed = 0;
  if (!wide) {
    placed = pixroutines::CombineBlockBGR24(work, cropWidth, 0, 0, developed->GetData(), imageWidth, left, top,
                                            cropWidth, cropHeight, 1, 1) &&
             pixroutines::MMX24to24StretchBlt2(app, outWidth, outHeight, outWidth * 3, work, cropWidth, cropHeight,
                                               cropWidth * 3, code);
  } else {
    // The developed samples carry 14 significant bits, the camera's own 16-bit frames 10.
    placed = pixroutines::CombineBlockRGB48(work, cropWidth, 0, 0, developed->GetData(), imageWidth, left, top,
                                            cropWidth, cropHeight, 1, m_lSiaShiftBitsFor16 - 4, 1) &&
             pixroutines::MMX48to48StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
  }
  if (!placed) return 0;
  m_pCommunication->SetUserOFlag(0);
  return 1;
}
