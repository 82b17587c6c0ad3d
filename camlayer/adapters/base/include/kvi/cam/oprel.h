#pragma once
// What the wrapper and the adapters call of the camera layer "Oprel".

#include <cstdint>
#include <memory>
#include <vector>

#include "kvi/cam/camera.h"
#include "kvi/cam/customization.h"

#define OPREL_API __attribute__((visibility("default")))

namespace kvi::cam {

class KVICAM_INTERFACE ICameraFactory {
 public:
  // Loads a driver plug-in by base name and makes its cameras creatable.
  virtual eCamResult RegisterDriver(const wchar_t* fileName) = 0;                          // 0
  virtual eCamResult UnregisterDriver(std::uint64_t driver) = 0;                           // 1
  virtual eCamResult GetDrivers(std::vector<std::uint64_t>& drivers) = 0;                  // 2
  virtual eCamResult GetCameraName(std::uint64_t driver, std::uint32_t index, ICamString* name) = 0;  // 3
  virtual eCamResult Slot4(tSlotArg, tSlotArg) = 0;                                        // 4
  virtual eCamResult Slot5(tSlotArg, tSlotArg) = 0;                                        // 5
  virtual eCamResult CreateCamera(std::shared_ptr<ICamera>& out, std::uint64_t driver, const wchar_t* model,
                                  std::uint16_t index) = 0;                                // 6
  virtual eCamResult CreateFrameProcessor(std::shared_ptr<ICameraFrameProcessor>& out, std::uint64_t driver,
                                          const wchar_t* model, std::uint16_t index) = 0;  // 7
  virtual eCamResult CreateReferenceFrameRepository(std::shared_ptr<ICameraReferenceFrameRepository>& out,
                                                    std::uint64_t driver, const wchar_t* model,
                                                    std::uint16_t index) = 0;              // 8
  virtual ~ICameraFactory() = default;
};

class KVICAM_INTERFACE ICameraFeatureRepository {
 public:
  // The one repository of the process.
  static OPREL_API ICameraFeatureRepository* Get();

  virtual eCamResult Slot0(tSlotArg) = 0;
  virtual eCamResult Slot1(tSlotArg) = 0;
  virtual eCamResult Slot2(tSlotArg) = 0;
  virtual ICameraCustomization* FindCustomization(const wchar_t* modelName) = 0;  // 3
  virtual eCamResult Slot4(tSlotArg) = 0;
  virtual eCamResult Slot5(tSlotArg) = 0;
  virtual eCamResult Slot6(tSlotArg) = 0;
  virtual eCamResult Slot7(tSlotArg) = 0;
  virtual eCamResult AttachCustomization(ICameraCustomization* customization, std::shared_ptr<ICamera> camera,
                                         std::uint32_t reserved) = 0;  // 8

 protected:
  ~ICameraFeatureRepository() = default;
};

OPREL_API void InitOprel(const wchar_t* options);
OPREL_API void ExitOprel();
// Empty while the layer is not initialised.
OPREL_API std::shared_ptr<ICameraFactory> GetCameraFactory();

OPREL_API ICamHistogram* CreateHistogram(std::uint32_t channels, std::uint32_t bins, eCamHistogramType type);
OPREL_API void DeleteHistogram(ICamHistogram* histogram);
// Fills the histogram from a frame in memory; a one-channel frame into a
// three-channel histogram is read as an RGGB mosaic.
OPREL_API bool CalcHistogram(const CCamFrame& frame, ICamHistogram& histogram);

}  // namespace kvi::cam
