// Live view and still capture: the settings of each, and the frames pulled
// with KESA_CaptureEx.
#include <algorithm>
#include <bit>
#include <cwchar>

#include "kesa_context.h"

namespace kesa {

namespace {

int BinningModeOf(const ICameraMode& mode) {
  const std::uint32_t h = mode.GetBinning().factor;
  return h == 0 ? 0 : static_cast<int>(std::bit_width(h)) - 1;
}

KesaRect ToRect(const tRoi& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
tRoi ToRoi(const KesaRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The live size as a live capture writes it: the mode's size, but for raw
// frames the area the sensor reads out for the whole mode, which a mode scaled
// down from a larger area (1920 x 1080 from 2880 x 1620) has larger.
bool LiveFrameSize(const KesaCameraContext& c, int* width, int* height) {
  const auto mode = c.live->GetMode(CurrentMode);
  if (!mode) return false;
  const tImageSize size = mode->GetImageSize();
  *width = size.width;
  *height = size.height;
  if (c.liveImageType == 0) return true;
  const auto whole = c.live->Clone();
  if (!whole) return false;
  whole->SetRoi({0, 0, size.width, size.height});
  CCamRawFrame raw;
  raw.layout = LayoutPlanar;
  if (whole->DescribeRawFrame(raw) != CamOk) return false;
  *width = raw.width;
  *height = raw.height;
  return true;
}

int GetSize(KesaCameraHandle handle, int flag, int* width, int* height, bool live,
            std::initializer_list<std::uint32_t> states) {
  const auto c = Enter(handle, flag, {width, height}, states);
  if (!c) return 0;
  return Guarded(c, [&] {
    if (live) return LiveFrameSize(*c, width, height) ? 1 : Fail(*c, ErrFailed);
    const auto mode = c->still->GetMode(CurrentMode);
    if (!mode) return Fail(*c, ErrFailed);
    const tImageSize size = mode->GetImageSize();
    *width = size.width;
    *height = size.height;
    return 1;
  });
}

int GetModeValue(KesaCameraHandle handle, int flag, int* out, bool live, std::initializer_list<std::uint32_t> states,
                 int (*read)(const ICameraMode&)) {
  const auto c = Enter(handle, flag, {out}, states);
  if (!c) return 0;
  return Guarded(c, [&] {
    const auto mode = (live ? c->live : c->still)->GetMode(CurrentMode);
    if (!mode) {
      c->Record(ErrFailed);
      return 0;
    }
    *out = read(*mode);
    return 1;
  });
}

int BytesOf(const ICameraMode& mode) { return mode.GetPixelFormat().bytesPerChannel; }

int Search(KesaCameraHandle handle, int flag, bool live, std::initializer_list<std::uint32_t> states,
           SearchAttribute attribute, std::int32_t a, std::int32_t b, std::int32_t failure, bool apply) {
  const auto c = Enter(handle, flag, {}, states);
  if (!c) return 0;
  return Guarded(c, [&] {
    if (!SearchMode(*c, live ? *c->live : *c->still, attribute, a, b)) {
      c->Record(failure);
      return 0;
    }
    return apply && !ApplyLive(*c) ? 0 : 1;
  });
}

int SetRoi(KesaCameraHandle handle, int flag, const KesaRect* region, bool live, std::int32_t failure) {
  const auto c = Enter(handle, flag, {region}, {StateInitialised, StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    if ((live ? c->live : c->still)->SetRoi(ToRoi(*region)) != CamOk) {
      c->Record(failure);
      return 0;
    }
    return live && !ApplyLive(*c) ? 0 : 1;
  });
}

int GetRoi(KesaCameraHandle handle, int flag, KesaRect* region, bool live, std::initializer_list<std::uint32_t> states) {
  const auto c = Enter(handle, flag, {region}, states);
  if (!c) return 0;
  *region = ToRect((live ? c->live : c->still)->GetRoi());
  return 1;
}

int SetImageType(KesaCameraHandle handle, int flag, int type, std::initializer_list<int> allowed, std::int32_t failure,
                 std::uint32_t KesaCameraContext::*field) {
  const auto c = Enter(handle, flag, {}, {StateInitialised});
  if (!c) return 0;
  if (std::find(allowed.begin(), allowed.end(), type) == allowed.end()) {
    c->Record(failure);
    return 0;
  }
  (*c).*field = static_cast<std::uint32_t>(type);
  return 1;
}

int GetImageType(KesaCameraHandle handle, int flag, int* type, std::uint32_t KesaCameraContext::*field) {
  const auto c = Enter(handle, flag, {type}, {StateInitialised, StateLive, StateStill});
  if (!c) return 0;
  *type = static_cast<int>((*c).*field);
  return 1;
}

}  // namespace

void ShadingStillSize(KesaCameraContext& c, int* width, int* height) {
  CCamString model;
  c.camera->GetInfoString(InfoModelName, &model, 0);
  const bool qz460 = std::wcsstr(model.GetText(), L"QZ460") != nullptr;
  *width = qz460 ? 3158 : 416;
  *height = qz460 ? 9008 : 44651;
}

namespace {

// Entered with the settings lock in `hold`, which it lets go of while it waits for the frame.
int Capture(KesaCameraContext& c, void* buffer, std::unique_lock<std::recursive_mutex>& hold) {
  const bool still = c.state.load() == StateInitialised;
  ICameraSettings& settings = still ? *c.still : *c.live;
  const std::uint32_t type = still ? c.stillImageType : c.liveImageType;
  const bool raw = type != 0;
  if (still) {
    c.stillStopped = false;
    if (c.camera->SetSettings(settings) != CamOk || c.camera->StartAcquisition() != CamOk) {
      c.Record(ErrFailed);
      return 0;
    }
    c.state = StateStill;
  }
  CCamRawFrame frame;
  frame.layout = LayoutPlanar;
  eCamResult r = raw ? settings.DescribeRawFrame(frame) : settings.DescribeFrame(frame);
  frame.data = static_cast<std::uint8_t*>(buffer);
  frame.bufferSize = FrameImageSize(frame);
  // The caller sized its buffer from the size queries: a frame larger than
  // they announce is refused, never written past that buffer. A still's query
  // describes the frame itself; the shading still bounds its own writes.
  if (r == CamOk && !(still && type == 9)) {
    int width = frame.width, height = frame.height;
    if (!still && !LiveFrameSize(c, &width, &height)) r = CamFailed;
    const std::uint64_t announced = std::uint64_t(width) * std::uint64_t(height) * frame.channels * frame.bytesPerSample;
    if (frame.bufferSize > announced) r = CamFailed;
  }
  const std::uint64_t timeout = std::uint64_t{c.timeout.load()} * 1'000'000;
  const std::uint64_t liveStops = c.liveStops.load();
  // The settings are only read from here on, and no setting is made while a
  // capture runs: a getter, or a stop of the still, goes ahead meanwhile.
  hold.unlock();
  if (r == CamOk) {
    if (!raw) r = c.camera->AcquireFrame(frame, timeout, nullptr);
    else if (still && type == 9) {
      int width = 0, height = 0;
      ShadingStillSize(c, &width, &height);
      r = AcquireShadingRefImages(c, timeout, buffer, std::uint64_t(width) * std::uint64_t(height) * 2);
    }
    else r = c.camera->AcquireRawFrame(frame, timeout);
  }
  hold.lock();
  if (still) {
    c.state = StateInitialised;
    c.camera->StopAcquisition();
    // However the stop met the frame call (waiting, or between two frames),
    // a stopped still ends as a stop does.
    if (r != CamOk && c.stillStopped.load()) r = CamNoFrame;
  } else if (r == CamOk && c.liveStops.load() != liveStops) {
    // The frame came while live view was being stopped: the stop has returned, and no frame follows it.
    r = CamNoFrame;
  }
  if (r != CamOk) {
    if (r == CamNoFrame) return 0;
    c.Record(r == CamTimeout ? ErrTimeout : still ? ErrStillFrame : ErrLiveFrame);
    return 0;
  }
  const auto current = c.camera->GetSettings();
  if (!current) return 1;
  if (!still && c.live->GetExposureMode(0) == 2) {
    const std::uint64_t exposure = current->GetExposureTime(0);
    if (exposure != c.live->GetExposureTime(0)) {
      c.live->SetExposureTime(exposure, 0);
      c.still->SetExposureTime(exposure, 0);
    }
  }
  std::int32_t wbMode = 0;
  c.live->GetWhiteBalanceMode(&wbMode, 0);
  const bool oneShot = wbMode == 16 && c.whiteBalanceOneShot.load();
  if (wbMode == 2 || oneShot) {
    for (std::uint32_t ch = 1; ch <= 3; ++ch) {
      double gain = 1.0;
      if (current->GetChannelValue(ch, &gain) != CamOk) continue;
      c.live->SetChannelValue(ch, gain);
      c.still->SetChannelValue(ch, gain);
    }
    if (oneShot) c.whiteBalanceOneShot = false;
  }
  if (!raw) UpdateFocus(c, frame);
  return 1;
}

}  // namespace

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API int KESA_LV_SetImageSizeEx(KesaCameraHandle handle, int flag, int width, int height) {
  const auto c = Enter(handle, flag, {}, {StateInitialised});
  if (!c) return 0;
  return Guarded(c, [&] {
    if (const auto mode = c->live->GetMode(CurrentMode)) {
      const tImageSize size = mode->GetImageSize();
      c->live->SetRoi({0, 0, size.width, size.height});
    }
    if (c->camera->SetSettings(*c->live) != CamOk) c->Record(ErrFailed);
    if (!SearchMode(*c, *c->live, SearchAttribute::ImageSize, width, height)) {
      c->Record(ErrLiveSize);
      return 0;
    }
    return 1;
  });
}

KESA_API int KESA_LV_GetImageSizeEx(KesaCameraHandle handle, int flag, int* width, int* height) {
  return GetSize(handle, flag, width, height, true, {StateInitialised, StateLive});
}

KESA_API int KESA_LV_SetBinningModeEx(KesaCameraHandle handle, int flag, int mode) {
  if (mode < 0 || mode > 3) {
    if (const auto c = Enter(handle, flag, {}, {StateInitialised})) c->Record(ErrLiveBinning);
    return 0;
  }
  return Search(handle, flag, true, {StateInitialised}, SearchAttribute::Binning, mode, 0, ErrLiveBinning, false);
}

KESA_API int KESA_LV_GetBinningModeEx(KesaCameraHandle handle, int flag, int* mode) {
  return GetModeValue(handle, flag, mode, true, {StateInitialised, StateLive}, &BinningModeOf);
}

KESA_API int KESA_LV_StartMovieEx(KesaCameraHandle handle, int flag) {
  const auto c = Enter(handle, flag, {}, {StateInitialised});
  if (!c) return 0;
  return Guarded(c, [&] {
    if (c->camera->SetSettings(*c->live) != CamOk || c->camera->StartAcquisition() != CamOk) {
      c->Record(ErrLiveStart);
      return 0;
    }
    c->state = StateLive;
    return 1;
  });
}

KESA_API int KESA_LV_StopMovieEx(KesaCameraHandle handle, int flag) {
  const auto c = Enter(handle, flag, {}, {StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    ++c->liveStops;  // before the stop, which may end the capture under way with its frame
    c->camera->StopAcquisition();
    c->state = StateInitialised;
    return 1;
  });
}

KESA_API int KESA_LV_SetBytesAChannelEx(KesaCameraHandle handle, int flag, int bytes) {
  return Search(handle, flag, true, {StateInitialised, StateLive}, SearchAttribute::BytesPerChannel, bytes, 0,
                ErrValue, true);
}

KESA_API int KESA_LV_GetBytesAChannelEx(KesaCameraHandle handle, int flag, int* bytes) {
  return GetModeValue(handle, flag, bytes, true, {StateInitialised, StateLive}, &BytesOf);
}

KESA_API int KESA_LV_SetROI(KesaCameraHandle handle, int flag, const KesaRect* region) {
  return SetRoi(handle, flag, region, true, ErrLiveRoi);
}

KESA_API int KESA_LV_GetROI(KesaCameraHandle handle, int flag, KesaRect* region) {
  return GetRoi(handle, flag, region, true, {StateInitialised, StateLive});
}

KESA_API int KESA_LV_SetCCDImageTypeEx(KesaCameraHandle handle, int flag, int type) {
  return SetImageType(handle, flag, type, {0, 1}, ErrLiveType, &KesaCameraContext::liveImageType);
}

KESA_API int KESA_LV_GetCCDImageTypeEx(KesaCameraHandle handle, int flag, int* type) {
  return GetImageType(handle, flag, type, &KesaCameraContext::liveImageType);
}

KESA_API int KESA_SIA_SetBytesAChannelEx(KesaCameraHandle handle, int flag, int bytes) {
  return Search(handle, flag, false, {StateInitialised, StateLive}, SearchAttribute::BytesPerChannel, bytes, 0,
                ErrValue, false);
}

KESA_API int KESA_SIA_GetBytesAChannelEx(KesaCameraHandle handle, int flag, int* bytes) {
  return GetModeValue(handle, flag, bytes, false, {StateInitialised, StateLive, StateStill}, &BytesOf);
}

KESA_API int KESA_SIA_SetImageSizeEx(KesaCameraHandle handle, int flag, int width, int height) {
  return Search(handle, flag, false, {StateInitialised, StateLive}, SearchAttribute::ImageSize, width, height,
                ErrStillSize, false);
}

KESA_API int KESA_SIA_GetImageSizeEx(KesaCameraHandle handle, int flag, int* width, int* height) {
  return GetSize(handle, flag, width, height, false, {StateInitialised, StateLive, StateStill});
}

KESA_API int KESA_SIA_SetBinningModeEx(KesaCameraHandle handle, int flag, int mode) {
  if (mode < 0 || mode > 3) {
    if (const auto c = Enter(handle, flag, {}, {StateInitialised, StateLive})) c->Record(ErrStillBinning);
    return 0;
  }
  return Search(handle, flag, false, {StateInitialised, StateLive}, SearchAttribute::Binning, mode, 0,
                ErrStillBinning, false);
}

KESA_API int KESA_SIA_GetBinningModeEx(KesaCameraHandle handle, int flag, int* mode) {
  return GetModeValue(handle, flag, mode, false, {StateInitialised, StateLive, StateStill}, &BinningModeOf);
}

KESA_API int KESA_SIA_GetCaptureImageSizeEx(KesaCameraHandle handle, int flag, int* width, int* height) {
  const auto c = Enter(handle, flag, {width, height}, {StateInitialised, StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    if (c->stillImageType == 9) {
      std::uint64_t bytes = 0;
      if (!CountShadingSet(*c, *c->still, bytes)) return 0;
      ShadingStillSize(*c, width, height);
      return 1;
    }
    CCamRawFrame frame;
    frame.layout = LayoutPlanar;
    const eCamResult r = c->stillImageType == 0 ? c->still->DescribeFrame(frame) : c->still->DescribeRawFrame(frame);
    if (r != CamOk) {
      c->Record(ErrFailed);
      return 0;
    }
    *width = frame.width;
    *height = frame.height;
    return 1;
  });
}

KESA_API int KESA_SIA_StopEx(KesaCameraHandle handle, int flag) {
  const auto c = Enter(handle, flag, {}, {StateStill});
  if (!c) return 0;
  return Guarded(c, [&] {
    c->stillStopped = true;  // before the stop, so that a restart under way sees it
    c->camera->StopAcquisition();
    return 1;
  });
}

KESA_API int KESA_SIA_SetROI(KesaCameraHandle handle, int flag, const KesaRect* region) {
  return SetRoi(handle, flag, region, false, ErrStillRoi);
}

KESA_API int KESA_SIA_GetROI(KesaCameraHandle handle, int flag, KesaRect* region) {
  return GetRoi(handle, flag, region, false, {StateInitialised, StateLive, StateStill});
}

KESA_API int KESA_SIA_SetCCDImageTypeEx(KesaCameraHandle handle, int flag, int type) {
  return SetImageType(handle, flag, type, {0, 1, 9}, ErrStillType, &KesaCameraContext::stillImageType);
}

KESA_API int KESA_SIA_GetCCDImageTypeEx(KesaCameraHandle handle, int flag, int* type) {
  return GetImageType(handle, flag, type, &KesaCameraContext::stillImageType);
}

KESA_API int KESA_CaptureEx(KesaCameraHandle handle, void* buffer) {
  auto c = Enter(handle, 1, {}, {StateInitialised, StateLive});
  if (!c) return 0;
  if (!buffer) {
    c->Record(ErrNoArgument);
    return 0;
  }
  return Guarded(c, [&] { return Capture(*c, buffer, c.Hold()); });
}

}  // extern "C"
