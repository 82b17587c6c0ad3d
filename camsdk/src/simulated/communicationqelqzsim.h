#pragma once
// CCommunicationQelQZSim: a simulated camera's link to the camera simulator
// library QelQZSim64 beside the SDK library. It loads the library, makes one
// simulator camera object for the camera's model and forwards each camera
// operation to it, turning the object's yes/no answer into a tagCAM_ERROR.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "camsdk/camtypes.h"
#include "platform/module.h"
#include "qzsim/camerasimulator.h"

class CCommunicationQelQZSim {
 public:
  CCommunicationQelQZSim();
  virtual ~CCommunicationQelQZSim();
  CCommunicationQelQZSim(const CCommunicationQelQZSim&) = delete;
  CCommunicationQelQZSim& operator=(const CCommunicationQelQZSim&) = delete;

  virtual tagCAM_ERROR Initialize();
  virtual tagCAM_ERROR Finalize();
  virtual tagCAM_ERROR CreateCamera(const char* cameraName);
  virtual tagCAM_ERROR DeleteCamera();

  virtual tagCAM_ERROR GetVersion(int32_t device, char* text256);
  virtual tagCAM_ERROR GetSerialNumberEx(int32_t device, char* text255);
  virtual tagCAM_ERROR SetReceiveThreadID(uint32_t threadId, uint32_t message);
  virtual tagCAM_ERROR SetAeAdjustmentEx(int32_t value);
  virtual tagCAM_ERROR GetAeAdjustmentEx(int32_t* value);
  virtual tagCAM_ERROR SetAeRegionEx(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetAeRegionEx(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetExpModeEx(int32_t mode);
  virtual tagCAM_ERROR GetExpModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetExpShutterSpeed(const tagCAM_RATIONAL* speed);
  virtual tagCAM_ERROR GetExpShutterSpeed(tagCAM_RATIONAL* speed);
  virtual tagCAM_ERROR SetExpGainedExposureModeEx(int32_t mode);
  virtual tagCAM_ERROR GetExpGainedExposureModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetExpRealExposureLimitEx(const tagCAM_RATIONAL* limit);
  virtual tagCAM_ERROR GetExpRealExposureLimitEx(tagCAM_RATIONAL* limit);
  virtual tagCAM_ERROR SetExpIso(int32_t iso);
  virtual tagCAM_ERROR GetExpIso(int32_t* iso);
  virtual tagCAM_ERROR SetFcsRegion(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetFcsRegion(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR FcsStart();
  virtual tagCAM_ERROR FcsStop();
  virtual tagCAM_ERROR WBCalibrateBalance();
  virtual tagCAM_ERROR SetWbMode(int32_t mode);
  virtual tagCAM_ERROR GetWbMode(int32_t* mode);
  virtual tagCAM_ERROR SetWbRegion(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetWbRegion(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetWbRGBGain(double red, double green, double blue);
  virtual tagCAM_ERROR GetWbRGBGain(double* red, double* green, double* blue);
  virtual tagCAM_ERROR BBCalibrateBalance();
  virtual tagCAM_ERROR SetBbMode(int32_t mode);
  virtual tagCAM_ERROR GetBbMode(int32_t* mode);
  virtual tagCAM_ERROR SetBbRegion(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetBbRegion(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetBbRGBOffset(uint16_t red, uint16_t green, uint16_t blue);
  virtual tagCAM_ERROR GetBbRGBOffset(uint16_t* red, uint16_t* green, uint16_t* blue);
  virtual tagCAM_ERROR SetIpColor(int32_t mode);
  virtual tagCAM_ERROR GetIpColor(int32_t* mode);
  virtual tagCAM_ERROR SetIpColorSpace(int32_t value);
  virtual tagCAM_ERROR GetIpColorSpace(int32_t* value);
  virtual tagCAM_ERROR SetIpSharpnessMode(int32_t value);
  virtual tagCAM_ERROR GetIpSharpnessMode(int32_t* value);
  virtual tagCAM_ERROR SetIpContrastMode(int32_t mode);
  virtual tagCAM_ERROR GetIpContrastMode(int32_t* mode);
  virtual tagCAM_ERROR SetIpCustomBWCoefficient(double red, double green, double blue);
  virtual tagCAM_ERROR GetIpCustomBWCoefficient(double* red, double* green, double* blue);
  virtual tagCAM_ERROR StartLvMovie();
  virtual tagCAM_ERROR PauseLvMovie(int32_t pause);
  virtual tagCAM_ERROR StopLvMovie();
  virtual tagCAM_ERROR SetLvImageSize(int32_t width, int32_t height);
  virtual tagCAM_ERROR GetLvImageSize(int32_t* width, int32_t* height);
  virtual tagCAM_ERROR SetLvBinningMode(int32_t binning);
  virtual tagCAM_ERROR GetLvBinningMode(int32_t* binning);
  virtual tagCAM_ERROR SetLvBytesAChannel(int32_t bytes);
  virtual tagCAM_ERROR GetLvBytesAChannel(int32_t* bytes);
  virtual tagCAM_ERROR SetLvRoi(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetLvRoi(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetLvCCDImageType(int32_t type);
  virtual tagCAM_ERROR GetLvCCDImageType(int32_t* type);
  virtual tagCAM_ERROR CaptureSia();
  virtual tagCAM_ERROR StopSia();
  virtual tagCAM_ERROR SetSiaImageSize(int32_t width, int32_t height);
  virtual tagCAM_ERROR GetSiaImageSize(int32_t* width, int32_t* height);
  virtual tagCAM_ERROR SetSiaBinningMode(int32_t binning);
  virtual tagCAM_ERROR GetSiaBinningMode(int32_t* binning);
  virtual tagCAM_ERROR SetSiaBytesAChannel(int32_t bytes);
  virtual tagCAM_ERROR GetSiaBytesAChannel(int32_t* bytes);
  virtual tagCAM_ERROR SetSiaRoi(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetSiaRoi(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetSiaCCDImageType(int32_t type);
  virtual tagCAM_ERROR GetSiaCCDImageType(int32_t* type);

  // Binds the two entry points; 1, or 0 with both cleared.
  int LoadFunctionPointer(const platform::Module* library);
  void ClearFunctionPointers();

  // The simulator model index of a camera name (-1: no model prefix).
  static int32_t ModelIndexOf(const char* cameraName);

  // Where the library is looked for; empty: beside the SDK library (tests point elsewhere).
  static void SetLibraryPathOverride(const std::filesystem::path& path);

  bool HasCameraObject() const { return m_pCameraObj != nullptr; }

 private:
  using CreateEntry = int32_t (*)(int32_t, qzsim::CCameraSimulator**);
  using DeleteEntry = int32_t (*)(qzsim::CCameraSimulator*);

  template <typename Call>
  tagCAM_ERROR Forward(const char* source, tagCAM_ERROR refused, Call call, const char* refusedText = nullptr,
                       bool streamOperation = false);

  std::unique_ptr<platform::Module> m_hLibrary;
  qzsim::CCameraSimulator* m_pCameraObj = nullptr;
  CreateEntry m_pCreate = nullptr;
  DeleteEntry m_pDelete = nullptr;
};
