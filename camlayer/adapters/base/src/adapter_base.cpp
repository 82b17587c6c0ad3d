#include "kvi/cam/adapter_base.h"

#include <stdexcept>

namespace kvi::cam {

using Guard = std::lock_guard<std::recursive_mutex>;

CAdapterBase::CAdapterBase(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                           std::shared_ptr<ICameraReferenceFrameRepository> repository,
                           std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension)
    : camera_(std::move(camera)),
      processor_(std::move(processor)),
      lensCorrector_(std::move(lensCorrector)),
      repository_(std::move(repository)),
      extension_(std::move(extension)) {
  if (!camera_) throw std::invalid_argument("CAdapterBase, no valid source camera");
}

CAdapterBase::~CAdapterBase() = default;

void CAdapterBase::SetSelfReferences(const std::shared_ptr<CAdapterBase>& self) {
  selfCamera_ = std::static_pointer_cast<ICamera>(self);
  selfProcessor_ = std::static_pointer_cast<ICameraFrameProcessor>(self);
  selfRepository_ = std::static_pointer_cast<ICameraReferenceFrameRepository>(self);
  selfLensCorrector_ = std::static_pointer_cast<ICameraLensCorrector>(self);
}

// ---------------------------------------------------------------- IMultithreadAware, unlocked

eCamResult CAdapterBase::MultithreadOp0(tSlotArg a, tSlotArg b, tSlotArg c) { return camera_->MultithreadOp0(a, b, c); }
eCamResult CAdapterBase::MultithreadOp1(tSlotArg a, tSlotArg b, tSlotArg c) { return camera_->MultithreadOp1(a, b, c); }

// ---------------------------------------------------------------- ICamera

eCamResult CAdapterBase::GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t reserved) {
  Guard g(lock_);
  return camera_->GetInfoString(type, out, reserved);
}

tPixelSize CAdapterBase::GetPixelSize() {
  Guard g(lock_);
  return camera_->GetPixelSize();
}

tSlotRecord CAdapterBase::Slot5() {
  Guard g(lock_);
  return camera_->Slot5();
}

eCamResult CAdapterBase::Slot6(tSlotArg a) {
  Guard g(lock_);
  return camera_->Slot6(a);
}

eCamResult CAdapterBase::Initialize(const tCameraOptions* options) {
  Guard g(lock_);
  const eCamResult r = camera_->Initialize(options);
  if (r != CamOk && r != CamAlreadyDone) return r;
  const eCamResult h = OnSourceInitialized(options, r);
  if (h != CamOk && h != CamAlreadyDone) {
    initialized_ = false;
    return h;
  }
  initialized_ = true;
  return h == CamOk ? CamOk : r;
}

eCamResult CAdapterBase::OnSourceInitialized(const tCameraOptions*, eCamResult) {
  return initialized_ ? CamAlreadyDone : CamOk;
}

eCamResult CAdapterBase::Uninitialize() {
  Guard g(lock_);
  const eCamResult r = camera_->Uninitialize();
  if (r == CamOk) initialized_ = false;
  return r;
}

eCamResult CAdapterBase::SetSettings(const ICameraSettings& settings) {
  Guard g(lock_);
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  return camera_->SetSettings(*source);
}

eCamResult CAdapterBase::StartAcquisition() {
  Guard g(lock_);
  return camera_->StartAcquisition();
}

// Without the lock: a stop reaches the source while a frame call waits.
eCamResult CAdapterBase::StopAcquisition() { return camera_->StopAcquisition(); }

eCamResult CAdapterBase::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  Guard g(lock_);
  return camera_->AcquireFrame(frame, timeoutNs, histogram);
}

eCamResult CAdapterBase::AcquireRawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) {
  Guard g(lock_);
  return camera_->AcquireRawFrame(frame, timeoutNs);
}

eCamResult CAdapterBase::Slot15(void* a, bool b, tSlotArg c) {
  Guard g(lock_);
  return camera_->Slot15(a, b, c);
}

std::uint32_t CAdapterBase::GetModeCount() { return camera_->GetModeCount(); }
std::shared_ptr<ICameraMode> CAdapterBase::GetMode(std::uint32_t index) { return camera_->GetMode(index); }

eCamResult CAdapterBase::GetStatus(std::int32_t* flags, std::uint32_t reserved) {
  Guard g(lock_);
  return camera_->GetStatus(flags, reserved);
}

eCamResult CAdapterBase::Slot19(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) {
  Guard g(lock_);
  return camera_->Slot19(a, b, c, d);
}

eCamResult CAdapterBase::GetHistogramOffset(std::int32_t* out) {
  Guard g(lock_);
  return camera_->GetHistogramOffset(out);
}

#define KVICAM_FORWARD_UNLOCKED(n)                                                      \
  eCamResult CAdapterBase::Slot##n(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) { \
    return camera_->Slot##n(a, b, c, d);                                                \
  }
KVICAM_FORWARD_UNLOCKED(21)
KVICAM_FORWARD_UNLOCKED(22)
KVICAM_FORWARD_UNLOCKED(23)
KVICAM_FORWARD_UNLOCKED(24)
KVICAM_FORWARD_UNLOCKED(25)
KVICAM_FORWARD_UNLOCKED(26)
KVICAM_FORWARD_UNLOCKED(27)
KVICAM_FORWARD_UNLOCKED(28)
KVICAM_FORWARD_UNLOCKED(29)
KVICAM_FORWARD_UNLOCKED(30)
KVICAM_FORWARD_UNLOCKED(31)
KVICAM_FORWARD_UNLOCKED(32)
KVICAM_FORWARD_UNLOCKED(33)
KVICAM_FORWARD_UNLOCKED(34)
KVICAM_FORWARD_UNLOCKED(35)
KVICAM_FORWARD_UNLOCKED(36)
KVICAM_FORWARD_UNLOCKED(37)
KVICAM_FORWARD_UNLOCKED(38)
KVICAM_FORWARD_UNLOCKED(39)
KVICAM_FORWARD_UNLOCKED(40)
#undef KVICAM_FORWARD_UNLOCKED

// ---------------------------------------------------------------- ICameraFrameProcessor

eCamResult CAdapterBase::ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) {
  Guard g(lock_);
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  if (!processor_) return CamNotSupported;
  return processor_->ProcessFrame(input, *source, out);
}

eCamResult CAdapterBase::ProcessorSlot1(std::uint32_t modeA, tSlotArg a, std::uint32_t modeB, tSlotArg b) {
  Guard g(lock_);
  if (!processor_) return CamNotSupported;
  return processor_->ProcessorSlot1(modeA, a, modeB, b);
}

eCamResult CAdapterBase::ProcessorSlot2(tSlotArg a, const ICameraSettings& settings, tSlotArg b) {
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  if (!processor_) return CamNotSupported;
  return processor_->ProcessorSlot2(a, *source, b);
}

eCamResult CAdapterBase::ProcessorSlot3(const ICameraSettings& settings, tSlotArg a) {
  Guard g(lock_);
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  if (!processor_) return CamNotSupported;
  return processor_->ProcessorSlot3(*source, a);
}

// ---------------------------------------------------------------- ICameraReferenceFrameRepository, unlocked

eCamResult CAdapterBase::StoreReferenceFrames(std::uint64_t key, std::uint32_t referenceIndex,
                                              const CCamRawFrame& first, const CCamRawFrame& second,
                                              tAllocate allocate, tFree free) {
  if (!repository_) return CamNotSupported;
  return repository_->StoreReferenceFrames(key, referenceIndex, first, second, std::move(allocate), std::move(free));
}

eCamResult CAdapterBase::Reset() { return repository_ ? repository_->Reset() : CamNotSupported; }
bool CAdapterBase::RepositorySlot2(tSlotArg a, tSlotArg b, tSlotArg c) { return repository_ && repository_->RepositorySlot2(a, b, c); }
bool CAdapterBase::RepositorySlot3(tSlotArg a, tSlotArg b, tSlotArg c) { return repository_ && repository_->RepositorySlot3(a, b, c); }

// ---------------------------------------------------------------- ICameraLensCorrector, unlocked

eCamResult CAdapterBase::LensSlot0(tSlotArg a, const ICameraSettings& settings, tSlotArg b) {
  if (!lensCorrector_) return CamNotSupported;
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  return lensCorrector_->LensSlot0(a, *source, b);
}

eCamResult CAdapterBase::LensSlot1(tSlotArg a, const ICameraSettings& settings, tSlotArg b, tSlotArg c, tSlotArg d,
                               tSlotArg e) {
  if (!lensCorrector_) return CamNotSupported;
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  return lensCorrector_->LensSlot1(a, *source, b, c, d, e);
}

eCamResult CAdapterBase::LensSlot2(tSlotArg a, const ICameraSettings& settings, tSlotArg b) {
  if (!lensCorrector_) return CamNotSupported;
  ICameraSettings* source = CAdapterBaseSettings::Unwrap(settings);
  if (!source) return CamWrongKind;
  return lensCorrector_->LensSlot2(a, *source, b);
}

eCamResult CAdapterBase::LensSlot3(tSlotArg a, tSlotArg b, tSlotArg c) {
  return lensCorrector_ ? lensCorrector_->LensSlot3(a, b, c) : CamNotSupported;
}
eCamResult CAdapterBase::LensSlot4(tSlotArg a, tSlotArg b, tSlotArg c) {
  return lensCorrector_ ? lensCorrector_->LensSlot4(a, b, c) : CamNotSupported;
}
eCamResult CAdapterBase::LensSlot5(tSlotArg a, tSlotArg b, tSlotArg c) {
  return lensCorrector_ ? lensCorrector_->LensSlot5(a, b, c) : CamNotSupported;
}

}  // namespace kvi::cam
