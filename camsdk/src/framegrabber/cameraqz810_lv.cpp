// CCameraQZ810: live view of the active sensor: its settings, the transfer
// type, the copy of each frame's display area and the frame's completion.
#include <cstring>
#include <vector>

#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"

namespace {

constexpr tagCAM_ERROR kHeaderError = static_cast<tagCAM_ERROR>(177);
constexpr tagCAM_ERROR kNoSubCamera = static_cast<tagCAM_ERROR>(16);
constexpr tagCAM_ERROR kFrameGeometryError = static_cast<tagCAM_ERROR>(73);

// Lines of a live transfer, which the masks count from.
long transferLines(int type) {
  switch (type) {
    case 0: case 6: case 34: return 256;
    case 1: case 7: case 32: return 512;
    case 2: case 8: case 31: return 1024;
    default: return 0;
  }
}

void putBlockU32(uint8_t* block, size_t offset, uint32_t value) { std::memcpy(block + offset, &value, 4); }

// Zeroes the first `top` and last `bottom` rows of an image of `rows` rows.
void maskRows(uint8_t* image, long rowBytes, long rows, long top, long bottom) {
  std::memset(image, 0, static_cast<size_t>(top * rowBytes));
  std::memset(image + (rows - bottom) * rowBytes, 0, static_cast<size_t>(bottom * rowBytes));
}

}  // namespace

// ---- live settings ---------------------------------------------------------------------------------

int CCameraQZ810::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  return ForwardPaused(22, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetLVImageSize(width, height); });
}

int CCameraQZ810::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  // While a recording runs or closes, live view runs at the recording size: the live size is the saved one.
  if (m_bRecRunning || m_bRecClosing) {
    if (!CheckStateThenSync(bSynchronized, 23)) return 0;
    if (width) *width = m_stRecSavedLVCondition.width;
    if (height) *height = m_stRecSavedLVCondition.height;
    return 1;
  }
  return Read(23, bSynchronized, [&](CCameraQZ810Sub& s) {
    long w = 0, h = 0;
    if (!s.GetLVImageSize(&w, &h)) return 0;
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
    return 1;
  }, width, height);
}

int CCameraQZ810::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  return ForwardPaused(24, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!s.SetLVBinningMode(mode)) return 0;
    if (m_lCurrentState == ID_CAMSTT_MOVIE) {
      tagCAM_EXP_MODE exp = kCAM_EXP_MANUAL;
      s.GetEXPMode(&exp);
      s.ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(s.GetIPLUTModeForLV(mode, exp)), 0);
    }
    return 1;
  });
}

int CCameraQZ810::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  if (m_bRecRunning || m_bRecClosing) {
    if (!CheckStateThenSync(bSynchronized, 25)) return 0;
    if (mode) *mode = m_stRecSavedLVCondition.binning;
    return 1;
  }
  return Read(25, bSynchronized, [&](CCameraQZ810Sub& s) {
    long m = 0;
    if (!s.GetLVBinningMode(&m)) return 0;
    if (mode) *mode = static_cast<tagCAM_LV_BINNING_MODE>(m);
    return 1;
  }, mode);
}

int CCameraQZ810::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  return Forward(32, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetLVCCDImageType(type); });
}

int CCameraQZ810::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  return Read(33, bSynchronized, [&](CCameraQZ810Sub& s) {
    long t = 0;
    if (!s.GetLVCCDImageType(&t)) return 0;
    if (type) *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(t);
    return 1;
  }, type);
}

int CCameraQZ810::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!CheckStateThenSync(bSynchronized, 195)) return 0;
  tagCAM_RECTANGLE_EX current{};
  if (!GetLVROI(1, &current)) return 0;
  // The region in force (without one, the whole image) is taken as it is:
  // live view is not paused for a change that changes nothing.
  if (region && region->left == current.left && region->top == current.top && region->right == current.right &&
      region->bottom == current.bottom)
    return 1;
  return ForwardPaused(195, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetLVROI(region); });
}

int CCameraQZ810::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Forward(196, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetLVROI(region); });
}

int CCameraQZ810::SetShiftBitsFor16(long bits) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  sub->SetLVShiftBitsFor16(bits);
  return 1;
}

int CCameraQZ810::GetShiftBitsFor16(long* bits) {
  CCameraQZ810Sub* sub = CurrentSub();
  return sub ? sub->GetLVShiftBitsFor16(bits) : 0;
}

int CCameraQZ810::SetBytesAChannel(long bytes) {
  if (!CurrentSub()) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  const int result = OnCurrent([&](CCameraQZ810Sub& s) { return s.SetLVBytesAChannel(bytes); });
  RestartLVMovie();
  return result;
}

int CCameraQZ810::GetBytesAChannel(long* bytes) {
  CCameraQZ810Sub* sub = CurrentSub();
  return sub ? sub->GetLVBytesAChannel(bytes) : 0;
}

// ---- live view hooks --------------------------------------------------------------------------------

int CCameraQZ810::DetermineLVDestinationSizeForCopy(long* width, long* height) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) {
    *width = *height = 0;
    return 0;
  }
  return sub->DetermineLVDestinationSizeForCopy(width, height);
}

int CCameraQZ810::SelectLVImageTypeID(tagE_IMAGETYPE* type) {
  long binning = 0, ccd = 0, bytes = 1;
  if (CCameraQZ810Sub* sub = CurrentSub()) {
    sub->GetLVBinningMode(&binning);
    sub->GetLVCCDImageType(&ccd);
    sub->GetLVBytesAChannel(&bytes);
  }
  static constexpr int kColour8[3] = {2, 1, 0}, kColour16[3] = {8, 7, 6}, kRaw[3] = {31, 32, 34};
  const int* row = nullptr;
  if (ccd == 1) {
    row = kRaw;
  } else if (ccd == 0) {
    if (m_kColorMode == kCAM_IP_COLOR)
      row = bytes == 1 ? kColour8 : kColour16;
    else if (m_kColorMode == 1)
      row = kRaw;
  }
  if (!row) return 1;
  if (binning < 0 || binning > 2) return 0;
  *type = static_cast<tagE_IMAGETYPE>(row[binning]);
  return 1;
}

int CCameraQZ810::IsLVROIActive() {
  CCameraQZ810Sub* sub = CurrentSub();
  return sub ? sub->IsLVROIActive() : 0;
}

int CCameraQZ810::UpdateLVImageSize() {
  long w = 0, h = 0;
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || !sub->GetLVImageSize(&w, &h)) return 1;
  m_lLVMovieWidth = w;
  m_lLVMovieHeight = h;
  return 1;
}

int CCameraQZ810::UpdateLVCameraParts() {
  return OnCurrent([](CCameraQZ810Sub& s) {
    return s.NotifyCalibrationRequestAcceptance() && s.UpdateExposureControlCondition();
  }) || !CurrentSub();
}

int CCameraQZ810::ExecLVPatchProcessInMovieStart() {
  return OnCurrent([](CCameraQZ810Sub& s) { return s.ExecLVPatchProcessInMovieStart(); });
}

int CCameraQZ810::ExecLvCameraPartsInMovieStop() {
  return OnCurrent([](CCameraQZ810Sub& s) { return s.ExecLvCameraPartsInMovieStop(); }) || !CurrentSub();
}

int CCameraQZ810::ExecLVPatchProcessInMovieStop() {
  return OnCurrent([](CCameraQZ810Sub& s) { return s.ChangeIPLUTMode(tagE_IP_LUT_MODE{}, 0); }) || !CurrentSub();
}

long CCameraQZ810::GetLvMaskLineCount(long lvBinning, long siaBinning) {
  static constexpr long kMask[3][3] = {{0, 2, 12}, {1, 1, 6}, {3, 3, 3}};
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || (sub->LvImageTypeID() >= 6 && sub->LvImageTypeID() <= 8)) return 0;
  if (lvBinning < 0 || lvBinning > 2 || siaBinning < 0 || siaBinning > 2) return 0;
  return kMask[lvBinning][siaBinning];
}

// ---- each frame ---------------------------------------------------------------------------------------

int CCameraQZ810::CopyLVImageData(void* packet) {
  OutputDebugLogA("--------------CCameraQZ810::CopyLVImageData Start--------------\n");
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) {
    SetError(kNoSubCamera);
    return 0;
  }
  long lvBinning = 0, siaBinning = 0, ccd = 0, bytes = 1, shift = 6;
  tagCAM_RECTANGLE_EX area{};
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  sub->GetLVBinningMode(&lvBinning);
  sub->GetSIABinningMode(&siaBinning);
  sub->GetLVCCDImageType(&ccd);
  sub->GetLVBytesAChannel(&bytes);
  sub->GetLVShiftBitsFor16(&shift);
  sub->GetLvDsipArea(&area);
  sub->GetIPOrientation(&orientation, &angle);

  const tagE_IMAGETYPE type = m_kLVImageType;
  const long X = GetLvTransSizeXPixel(type), Y = GetLvTransSizeYPixel(type), packetBytes = GetLvPacketSize(type);
  const long W = m_lLVDestWidth, H = m_lLVDestHeight;
  auto* frame = static_cast<uint8_t*>(packet);
  uint8_t* dst = m_pbyLVBuffer;
  if (!frame || !dst || X <= 0 || Y <= 0 || W <= 0 || H <= 0 || packetBytes <= GetImageDataOffset() ||
      static_cast<uint64_t>(packetBytes) > m_dwDMATransBufSize)
    return 0;
  if (m_pImageInfo) {
    CAM_IMAGE_INFO_CIF3 info{};
    if (!PrepareFrameHeader(frame, 0) || !m_pImageInfo->Attach(frame, static_cast<size_t>(packetBytes)) ||
        !m_pImageInfo->GetImageInfo(&info)) {
      SetError(kHeaderError);
      return 0;
    }
    m_kLvImageInfo = info;
    m_pImageInfo->OutputDumpFile();
    m_kLvImageInfo.width = static_cast<uint16_t>(W);
    m_kLvImageInfo.height = static_cast<uint16_t>(H);
  }
  // The next frame is requested by the caller once this copy is done.
  const uint8_t* src = frame + GetImageDataOffset();
  const long pixelBytes = m_kColorMode == kCAM_IP_COLOR ? 4 : 2;
  const uint64_t available = static_cast<uint64_t>(packetBytes - GetImageDataOffset());
  if (ccd == 1) {
    if (static_cast<uint64_t>(X) * static_cast<uint64_t>(Y) * 2 > available) {
      SetError(kFrameGeometryError);
      return 0;
    }
    std::memcpy(dst, src, static_cast<size_t>(X) * static_cast<size_t>(Y) * 2);
    OutputDebugLogA("Bayerデータ設定なのでBayerデータコピー\n");
    return 1;
  }
  if (m_kLvImageInfo.statusFlag == 1) {
    OutputDebugLogA("MCLフラグ-ONなのでコピーしない\n");
    return 1;
  }
  const long n = GetLvMaskLineCount(lvBinning, siaBinning);
  long top = n, bottom = n;
  tagCAM_CCD_REGION sensor{};
  if (n != 0 && sub->IsLVROIActive() && sub->ConvertROIToCCDRegion(&sensor) == 1) {
    const long L = transferLines(type), ry = sensor.y, rh = sensor.height;
    top = ry <= n ? n - ry : 0;
    bottom = static_cast<unsigned long>(ry + rh) >= static_cast<unsigned long>(L - n) ? ry + rh + n - L : 0;
  }
  const long x = area.left, y = area.top, w = area.right, h = area.bottom;
  OutputDebugLogFormatA("ライブ-黒塗りライン数 上:%d 下:%d\n", static_cast<int>(top), static_cast<int>(bottom));
  OutputDebugLogFormatA("ライブ-表示領域(X Y)=(%d %d)\n", static_cast<int>(x), static_cast<int>(y));
  OutputDebugLogFormatA("ライブ-表示領域(W H)=(%d %d)\n", static_cast<int>(w), static_cast<int>(h));
  // The display area and the masks must lie inside the transfer: otherwise the frame fails, nothing is read.
  const bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= X && y + h <= Y &&
                      static_cast<uint64_t>(X) * static_cast<uint64_t>(Y) * pixelBytes <= available;
  if (!inside || top < 0 || bottom < 0 || top >= h || bottom >= h) {
    SetError(kFrameGeometryError);
    return 0;
  }
  return CopyMonoOrColour(src, X, Y, area, top, bottom, bytes, shift, OrientationCopyCode(orientation));
}

int CCameraQZ810::CopyMonoOrColour(const uint8_t* src, long X, long, const tagCAM_RECTANGLE_EX& area, long top,
                                   long bottom, long bytes, long shift, int32_t code) {
  const long x = area.left, y = area.top, w = area.right, h = area.bottom;
  const auto dW = static_cast<int32_t>(m_lLVDestWidth), dH = static_cast<int32_t>(m_lLVDestHeight);
  uint8_t* dst = m_pbyLVBuffer;
  const bool colour = m_kColorMode == kCAM_IP_COLOR;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  try {
    m_vLVWork.resize(pixels * (colour || bytes == 1 ? 4 : 2));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uint8_t* work = m_vLVWork.data();
  auto sample = [&](long i, long j) {
    uint16_t s = 0;
    std::memcpy(&s, src + (static_cast<size_t>(y + i) * static_cast<size_t>(X) + static_cast<size_t>(x + j)) * 2, 2);
    return s;
  };
  if (colour) {
    // Whole rows with no line masked are scaled straight out of the frame: the display area
    // is already one block there, and a copy of it into the work image would change nothing.
    const uint8_t* area8 = src + static_cast<size_t>(y) * static_cast<size_t>(X) * 4;
    if (x != 0 || w != X || top != 0 || bottom != 0) {
      for (long i = 0; i < h; ++i)
        std::memcpy(work + static_cast<size_t>(i) * static_cast<size_t>(w) * 4,
                    src + (static_cast<size_t>(y + i) * static_cast<size_t>(X) + static_cast<size_t>(x)) * 4,
                    static_cast<size_t>(w) * 4);
      maskRows(work, w * 4, h, top, bottom);
      area8 = work;
    }
    if (bytes == 1) return pixroutines::MMX32to32StretchBlt(dst, dW, dH, area8, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
    if (bytes != 2) return 1;
    uint8_t* scaled = ScaledLVBuffer(dW, dH);
    if (!scaled || !pixroutines::MMX32to32StretchBlt(scaled, dW, dH, area8, static_cast<int32_t>(w),
                                          static_cast<int32_t>(h), code))
      return 0;
    return pixroutines::CombineBlock32ToRGB48(dst, dW, 0, 0, scaled, dW, 0, 0, dW, dH, 1,
                                              static_cast<int32_t>(shift), 1);
  }
  if (bytes == 1) {
    for (long i = 0; i < h; ++i)
      for (long j = 0; j < w; ++j) {
        const uint16_t s = sample(i, j);
        const auto g = static_cast<uint8_t>(s < 16320 ? s >> 6 : 255);
        uint8_t* p = work + (static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 4;
        p[0] = p[1] = p[2] = g;
        p[3] = 0;
      }
    maskRows(work, w * 4, h, top, bottom);
    return pixroutines::MMX32to32StretchBlt(dst, dW, dH, work, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  }
  if (bytes != 2) return 1;
  for (long i = 0; i < h; ++i)
    for (long j = 0; j < w; ++j) {
      const uint32_t s = sample(i, j);
      const uint32_t v = shift <= 0 ? (-shift >= 16 ? 0 : s >> -shift) : (shift >= 16 ? 0 : s << shift);
      const auto out = static_cast<uint16_t>(v);
      std::memcpy(work + (static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 2, &out, 2);
    }
  maskRows(work, w * 2, h, top, bottom);
  return pixroutines::MMX16to16StretchBlt(dst, dW, dH, work, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
}

tagMALNCODE CCameraQZ810::meExecLV1FrameComplete(int32_t, int64_t, void*) {
  OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete\n");
  std::lock_guard lock(*m_hLVStopMutex);
  if (m_lLVState != ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC) return kMalNStay;
  tagCAM_ERROR frameError = m_kLVPendingError;
  if (frameError != kCAM_NO_ERROR) {
    SetError(frameError);
    m_kLVPendingError = kCAM_NO_ERROR;
  }
  UpdateLVImageSize();
  auto* self = static_cast<CCameraCore*>(this);
  auto report = [&](int32_t id, uint64_t wParam, tagCAM_ERROR error) {
    ReserveReportAbove(static_cast<tagMAL_MESSAGE>(id), wParam, error, nullptr, self, 1);
  };
  if (CCameraQZ810Sub* sub = CurrentSub()) {
    const long W = m_lLVDestWidth, H = m_lLVDestHeight;
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-Focus Indicator Start\n");
    if (!sub->CalculateFCSIndicatorValue()) SetErrors(sub->LastError(), sub->DetailError());
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-Focus Indicator End\n");
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-AEControl Start\n");
    int changed = 0;
    tagCAM_EXP_MODE mode = kCAM_EXP_MANUAL;
    const int ae = sub->ExecAeControl(this, m_pbyLVBuffer, W, H, &changed, &mode);
    if (changed == 1) report(kCAM_EXP_SETMODEEX, static_cast<uint64_t>(mode), ae ? kCAM_NO_ERROR : sub->LastError());
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-AEControl End\n");
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-WBCalibration Start\n");
    int done = 0;
    const int wb = sub->ExecWBCalibration(&done);
    if (done) report(kCAM_WB_CALIBRATEEX, 0, wb ? kCAM_NO_ERROR : sub->LastError());
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-WBCalibration End\n");
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-BBCalibration Start\n");
    done = 0;
    const int bb = sub->ExecBBCalibration(&done);
    if (done) report(kCAM_BB_CALIBRATEEX, 0, bb ? kCAM_NO_ERROR : sub->LastError());
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-BBCalibration End\n");
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-SW LUT Start\n");
    if (!sub->ExecLUTProcess(m_pbyLVBuffer, W, H)) frameError = kCAM_API_INTERNAL_ERROR;
    OutputDebugLogA("CCameraQZ810::meExecLV1FrameComplete-SW LUT End\n");
  }
  StopLVTimeOut();
  SetLVState(ID_CAMSTT_LV_PAUSE);
  SetLvInformation();
  report(kCAM_1FRAMETRANSFEREX, reinterpret_cast<uintptr_t>(m_pLVInformation), frameError);
  return kMalNStay;
}

int CCameraQZ810::SetLvInformation() {
  auto* block = static_cast<uint8_t*>(m_pLVInformation);
  if (!block) return 1;
  WriteLvInformationFromRecord(block);
  putBlockU32(block, 12, static_cast<uint32_t>(m_kColorMode.load()));
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 1;
  long binning = 0, bytes = 1, angle = 0;
  tagCAM_IP_ORIENTATION orientation{};
  sub->GetLVBinningMode(&binning);
  sub->GetIPOrientation(&orientation, &angle);
  sub->GetLVBytesAChannel(&bytes);
  putBlockU32(block, 8, static_cast<uint32_t>(binning));
  putBlockU32(block, 16, static_cast<uint32_t>(orientation));
  putBlockU32(block, 20, static_cast<uint32_t>(bytes));
  // The monochrome sensor has no colour space: the entry keeps what it had.
  tagCAM_IP_COLOR_SPACE_MODE space{};
  if (m_kColorMode == kCAM_IP_COLOR && sub->GetIPColorSpace(&space)) putBlockU32(block, 112, static_cast<uint32_t>(space));
  return 1;
}
