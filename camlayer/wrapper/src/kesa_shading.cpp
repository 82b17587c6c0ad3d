// Shading reference data: every function walks the camera's mode groups
// (the distinct reference mode indices, ascending), one raw frame per group
// back to back in a reference set.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "kesa_context.h"
#include "kesa_values.h"

namespace kesa {

namespace {

using GroupVisit = std::function<eCamResult(std::uint32_t reference, CCamRawFrame& frame)>;

eCamResult WalkGroups(KesaCameraContext& c, bool acquire, const ICameraSettings& s, const GroupVisit& visit) {
  std::set<std::uint32_t> groups;
  for (std::uint32_t i = 0;; ++i) {
    const auto mode = c.camera->GetMode(i);
    if (!mode) break;
    groups.insert(mode->GetReferenceModeIndex());
  }
  const auto clone = s.Clone();
  if (!clone || groups.empty()) return CamFailed;
  eCamResult result = CamOk;
  for (const std::uint32_t r : groups) {
    clone->SetModeIndex(r);
    const auto mode = c.camera->GetMode(r);
    if (!mode) return CamFailed;
    const tImageSize size = mode->GetImageSize();
    clone->SetRoi({0, 0, size.width, size.height});
    if (acquire) {
      s.TransferTo(*clone);
      // A driver takes another mode's area only while stopped: the acquisition
      // restarts for the group. A stop of the still asked for meanwhile holds,
      // though the restart undid it on the camera.
      if (c.camera->SetSettings(*clone) != CamOk) {
        c.camera->StopAcquisition();
        const eCamResult applied = c.camera->SetSettings(*clone);
        if (applied != CamOk) return applied;
        if (const eCamResult started = c.camera->StartAcquisition(); started != CamOk) return started;
      }
      if (c.stillStopped.load()) return CamNoFrame;
    }
    CCamRawFrame frame;
    frame.layout = LayoutPlanar;
    clone->DescribeRawFrame(frame);
    // The sensor reads out a hardware area raised to its size steps (1544 x 1040
    // for a 1544 x 1038 mode); a reference frame holds the mode's rows only, so
    // that a set is as large as the still size of image type 9 says. A mode
    // scaled from a larger area keeps the whole area.
    if (frame.width == size.width && frame.height > size.height) {
      frame.height = size.height;
      frame.imageSize = 0;
      frame.imageSize = FrameImageSize(frame);
    }
    result = visit(r, frame);
    if (result != CamOk) break;
  }
  return result;
}

}  // namespace

bool CountShadingSet(KesaCameraContext& c, const ICameraSettings& settings, std::uint64_t& bytes) {
  bytes = 0;
  return WalkGroups(c, false, settings, [&](std::uint32_t, CCamRawFrame& frame) {
           bytes += FrameImageSize(frame);
           return CamOk;
         }) == CamOk;
}

eCamResult AcquireShadingRefImages(KesaCameraContext& c, std::uint64_t timeoutNs, void* buffer,
                                   std::uint64_t bufferBytes) {
  const auto current = c.camera->GetSettings();
  if (!current) return CamFailed;
  std::uint64_t setBytes = 0;
  const eCamResult counted = CountShadingSet(c, *current, setBytes) ? CamOk : CamFailed;
  constexpr int kSets = 8;
  // Not cleared: a still that fails early touches little of it. What the
  // groups leave of a set is cleared once they are all taken.
  const std::size_t roomSamples = setBytes * kSets / 2;
  const auto room = std::make_unique_for_overwrite<std::uint16_t[]>(roomSamples);
  // The eight frames of a group are taken one after another, into the group's
  // place in each of the eight sets: the average is the same as that of eight
  // walks, and a driver that restarts for another mode's area (200 ms on the
  // QZ430) restarts once a group, not eight times.
  std::uint64_t offset = 0;
  const eCamResult walked = WalkGroups(c, true, *c.still, [&](std::uint32_t, CCamRawFrame& frame) {
    const std::uint32_t bytes = FrameImageSize(frame);
    // The walk's own settings may give larger frames than the count: never past a set.
    if (offset + bytes > setBytes) return CamFailed;
    for (int set = 0; set < kSets; ++set) {
      frame.data = reinterpret_cast<std::uint8_t*>(room.get()) + std::uint64_t(set) * setBytes + offset;
      frame.bufferSize = bytes;
      if (const eCamResult r = c.camera->AcquireRawFrame(frame, timeoutNs); r != CamOk) return r;
    }
    offset += bytes;
    return CamOk;
  });
  // A stopped or timed-out frame leaves a hole in the average: the still
  // fails with that reason, and the caller's buffer stays as it was.
  if (walked != CamOk) return walked;
  for (int set = 0; set < kSets; ++set)
    std::memset(reinterpret_cast<std::uint8_t*>(room.get()) + std::uint64_t(set) * setBytes + offset, 0,
                setBytes - offset);
  const std::size_t samples = setBytes / 2;
  const std::uint16_t* sets[kSets];
  for (int set = 0; set < kSets; ++set) sets[set] = room.get() + set * samples;
  AverageSets(sets, kSets, std::min<std::uint64_t>(samples, bufferBytes / 2), static_cast<std::uint16_t*>(buffer));
  return counted;
}

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API int KESA_IP_GetShadingDataSize(KesaCameraHandle handle, int flag, long* size) {
  return Run(handle, flag, {size}, [&](KesaCameraContext& c) {
    std::uint64_t bytes = 0;
    if (!CountShadingSet(c, *c.still, bytes)) return 0;
    *size = static_cast<long>(bytes);
    return 1;
  });
}

KESA_API int KESA_IP_CalcShadingData(KesaCameraHandle handle, int flag, uint32_t firstCount, uint16_t** firstSets,
                                     uint32_t secondCount, uint16_t** secondSets, uint16_t* firstResult,
                                     uint16_t* secondResult) {
  const auto c = Enter(handle, flag, {firstSets, secondSets}, {StateInitialised});
  if (!c) return 0;
  return Guarded(c, [&] {
    // An average of no sets, or into nowhere, is a caller's mistake.
    if (firstCount == 0 || secondCount == 0 || !firstResult || !secondResult) return Fail(*c, ErrNoArgument);
    for (std::uint32_t i = 0; i < firstCount; ++i)
      if (!firstSets[i]) return Fail(*c, ErrNoArgument);
    for (std::uint32_t i = 0; i < secondCount; ++i)
      if (!secondSets[i]) return Fail(*c, ErrNoArgument);
    std::uint64_t bytes = 0;
    CountShadingSet(*c, *c->still, bytes);
    AverageSets(firstSets, firstCount, bytes / 2, firstResult);
    AverageSets(secondSets, secondCount, bytes / 2, secondResult);
    return 1;
  });
}

KESA_API int KESA_IP_SetShadingMode(KesaCameraHandle handle, int flag, int key, int mode) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (mode != 0 && mode != 3) return Fail(c, ErrNoArgument);
    const std::uint32_t settingsMode = mode == 3 ? 2 : 0;
    if (c.live->SetShadingMode(settingsMode) != CamOk || c.still->SetShadingMode(settingsMode) != CamOk)
      return Fail(c, ErrFailed);
    for (ICameraSettings* s : {c.live.get(), c.still.get()}) {
      c.shadingKey = static_cast<std::uint32_t>(key);
      const auto current = s->GetMode(CurrentMode);
      if (!current || s->SetShadingKey(ShadingKey(*current, c.shadingKey)) != CamOk) return Fail(c, ErrFailed);
    }
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_IP_GetShadingMode(KesaCameraHandle handle, int flag, int* mode) {
  return Run(handle, flag, {mode}, [&](KesaCameraContext& c) {
    *mode = c.live->GetShadingMode() != 0 ? 3 : 0;
    return 1;
  });
}

KESA_API int KESA_IP_SetShadingDataToCamera(KesaCameraHandle handle, int flag, long key, void* first, void* second) {
  // The sets are read as far as the groups reach: without them there is nothing to store.
  const auto c = Enter(handle, flag, {first, second}, {StateInitialised});
  if (!c) return 0;
  return Guarded(c, [&] {
    c->repository->Reset();
    std::uint64_t position = 0;
    WalkGroups(*c, false, *c->still, [&](std::uint32_t r, CCamRawFrame& frame) {
      const std::uint32_t bytes = FrameImageSize(frame);
      CCamRawFrame firstFrame = frame;
      firstFrame.data = static_cast<std::uint8_t*>(first) + position;
      frame.data = static_cast<std::uint8_t*>(second) + position;
      c->shadingKey = static_cast<std::uint32_t>(key);
      c->repository->StoreReferenceFrames(StoreKey(r, c->shadingKey), r, firstFrame, frame, {}, {});
      position += bytes;
      return CamOk;
    });
    return 1;
  });
}

}  // extern "C"
