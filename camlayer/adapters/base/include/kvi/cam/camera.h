#pragma once
// The camera and its companion interfaces, declared in their slot order, and
// the interface set that the adapter binders take and return.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kvi/cam/mode.h"
#include "kvi/cam/types.h"

namespace kvi::cam {

// The options of Initialize; callers pass an empty map.
using tCameraOptions = std::map<std::wstring, std::wstring>;

class KVICAM_INTERFACE IMultithreadAware {
 public:
  virtual eCamResult MultithreadOp0(tSlotArg, tSlotArg, tSlotArg) = 0;  // 0
  virtual eCamResult MultithreadOp1(tSlotArg, tSlotArg, tSlotArg) = 0;  // 1
  virtual ~IMultithreadAware() = default;                              // 2
};

// Info string types.
inline constexpr std::uint32_t InfoSerialNumber = 2;
inline constexpr std::uint32_t InfoModelName = 8;
inline constexpr std::uint32_t InfoDriverPath = 10;

class KVICAM_INTERFACE ICamera : public IMultithreadAware {
 public:
  virtual eCamResult GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t reserved) = 0;  // 3
  virtual tPixelSize GetPixelSize() = 0;                                                              // 4
  virtual tSlotRecord Slot5() = 0;                                                                    // 5
  virtual eCamResult Slot6(tSlotArg) = 0;                                                             // 6
  virtual eCamResult Initialize(const tCameraOptions* options) = 0;                                   // 7
  virtual eCamResult Uninitialize() = 0;                                                              // 8
  virtual std::shared_ptr<ICameraSettings> GetSettings() = 0;                                         // 9
  virtual eCamResult SetSettings(const ICameraSettings& settings) = 0;                                // 10
  virtual eCamResult StartAcquisition() = 0;                                                          // 11
  virtual eCamResult StopAcquisition() = 0;                                                           // 12
  virtual eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) = 0;  // 13
  virtual eCamResult AcquireRawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) = 0;              // 14
  virtual eCamResult Slot15(void*, bool, tSlotArg) = 0;                                               // 15
  virtual std::uint32_t GetModeCount() = 0;                                                           // 16
  virtual std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) = 0;                              // 17
  virtual eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) = 0;                      // 18
  virtual eCamResult Slot19(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;                              // 19
  virtual eCamResult GetHistogramOffset(std::int32_t* out) = 0;                                       // 20
  virtual eCamResult Slot21(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot22(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot23(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot24(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot25(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot26(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot27(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot28(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot29(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot30(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot31(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot32(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot33(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot34(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot35(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot36(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot37(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot38(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot39(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult Slot40(tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
};

// Status bits 12 to 14: the automatic-exposure state.
inline constexpr std::int32_t StatusAeMask = 0x7000;

class KVICAM_INTERFACE ICameraFrameProcessor {
 public:
  virtual eCamResult ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) = 0;  // 0
  virtual eCamResult ProcessorSlot1(std::uint32_t modeA, tSlotArg, std::uint32_t modeB, tSlotArg) = 0;  // 1
  virtual eCamResult ProcessorSlot2(tSlotArg, const ICameraSettings& settings, tSlotArg) = 0;          // 2
  virtual eCamResult ProcessorSlot3(const ICameraSettings& settings, tSlotArg) = 0;                    // 3
  virtual ~ICameraFrameProcessor() = default;                                                 // 4
};

class KVICAM_INTERFACE ICameraReferenceFrameRepository {
 public:
  using tAllocate = std::function<void*(std::uint32_t bytes)>;
  using tFree = std::function<void(void*)>;

  virtual eCamResult StoreReferenceFrames(std::uint64_t key, std::uint32_t referenceIndex, const CCamRawFrame& first,
                                          const CCamRawFrame& second, tAllocate allocate, tFree free) = 0;  // 0
  virtual eCamResult Reset() = 0;                                 // 1
  virtual bool RepositorySlot2(tSlotArg, tSlotArg, tSlotArg) = 0;           // 2
  virtual bool RepositorySlot3(tSlotArg, tSlotArg, tSlotArg) = 0;           // 3
  virtual ~ICameraReferenceFrameRepository() = default;           // 4
};

// Never deleted through this interface.
class KVICAM_INTERFACE ICameraLensCorrector {
 public:
  virtual eCamResult LensSlot0(tSlotArg, const ICameraSettings& settings, tSlotArg) = 0;
  virtual eCamResult LensSlot1(tSlotArg, const ICameraSettings& settings, tSlotArg, tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult LensSlot2(tSlotArg, const ICameraSettings& settings, tSlotArg) = 0;
  virtual eCamResult LensSlot3(tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult LensSlot4(tSlotArg, tSlotArg, tSlotArg) = 0;
  virtual eCamResult LensSlot5(tSlotArg, tSlotArg, tSlotArg) = 0;

 protected:
  ~ICameraLensCorrector() = default;
};

// What the wrapper hands to each adapter binder, in this memory order.
struct tCameraInterfaceSet {
  std::shared_ptr<void> extension;
  std::shared_ptr<ICameraLensCorrector> lensCorrector;
  std::shared_ptr<ICameraReferenceFrameRepository> repository;
  std::shared_ptr<ICameraFrameProcessor> processor;
  std::shared_ptr<ICamera> camera;
};

}  // namespace kvi::cam
