#pragma once
// The camera base of the quvi sensor models (QZ430, QZ430M, QZ460, KS and
// PVC7710M): opening and preparing the device, programming it from settings,
// a two-buffer capture ring with raw frames, a signal receiver's event and the
// temperature.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/frame.h"
#include "convenience.h"
#include "platform/events.h"
#include "vrn_base_mode.h"

namespace cmos {
class CCameraStoredHotPixels;
}

namespace kvi::cdk {

// Binning pairs ordered by area, then by the vertical factor.
struct BinningPairLess {
  bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const {
    return std::make_tuple(a.first * a.second, a.second) < std::make_tuple(b.first * b.second, b.second);
  }
};
using BinningPairs = std::set<std::pair<int, int>, BinningPairLess>;

class CVRNBaseCamera : public CCameraBase, public cmos::VRNConvenience, public ISerialNumber, public IHotPixelFuncs {
 public:
  class CTempCtrl : public CTempCtrlBase {
   public:
    explicit CTempCtrl(CVRNBaseCamera* camera) : camera_(camera) {}
    ResultCode GetTemperature(std::int32_t sensor, double* degrees) override;

   private:
    CVRNBaseCamera* camera_;
  };

  CVRNBaseCamera(std::uint16_t cameraIndex, int kind);
  ~CVRNBaseCamera() override;

  std::shared_ptr<ICameraTemperatureCtrl> GetTemperatureCtrl() override;
  std::int32_t GetSignalType() override { return 2; }
  ResultCode RegisterSignalReceiver(ICamSignalReceiver* receiver) override;
  void UnregisterSignalReceiver(ICamSignalReceiver* receiver) override;

  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  std::wstring GetInfoStringImpl(std::int32_t type, void* argument) override;
  bool IsConnectedImpl() override;
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode StopCamera() override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode OnInitialized() override { return NoMode; }

  virtual ResultCode GetCurrentPixelClock(std::uint32_t* clock, double* factor);
  virtual void FilterBinningMask(int* mask) { *mask &= ~0xF0; }
  virtual int GetSensorValue() { return 0; }
  virtual bool IsUsablePixelClock(std::uint32_t clock) = 0;
  virtual int GetExposureRange(std::uint32_t clock, double* range);

  bool GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) override;
  int GetStoredHotPixelCount() override { return 0; }

  bool SetExposure(std::uint64_t exposureNs);
  bool SetAlignedArea(int x, int y, int width, int height);
  BinningPairs GetBinningPairs() const;
  bool SelectFeatureMode2();

  const std::shared_ptr<SharedModeProperties>& Properties() const { return properties_; }
  std::string SerialNumber() const;
  bool GainBoostSupported() const { return gainBoost_; }
  // The discrete pixel clocks, ascending (at most 152 are read).
  std::vector<std::uint32_t> DiscreteClocks();

 protected:
  // Writes the library error to the debugger output, closes the device when the library loads; 2.
  ResultCode ReportError(int code, const char* call, int line);
  void CloseDevice();
  std::recursive_mutex& DeviceLock() { return deviceLock_; }
  // Held by a read without the device lock: the handle neither closes nor changes meanwhile.
  std::shared_lock<std::shared_mutex> KeepHandle() { return std::shared_lock(handleLifetime_); }
  platform::Event& FrameEvent() { return frameEvent_; }
  // The model's camera-stored data; a new one frees the one of an earlier open.
  void SetStoredHotPixels(std::unique_ptr<cmos::CCameraStoredHotPixels> store);
  cmos::CCameraStoredHotPixels* StoredHotPixels() const { return storedHotPixels_.get(); }
  // For each mode built so far: its area constraints (variant 0), measured once per binning, and
  // with gain boost a twin made by `twin`, appended behind the modes.
  std::shared_ptr<SharedParams> MeasureAreasAddTwins(
      const std::function<AreaConstraints(std::uint16_t, std::uint16_t)>& measure,
      const std::function<std::shared_ptr<CCameraModeBase>(const ICameraMode&)>& twin);

  std::shared_ptr<SharedModeProperties> properties_;

 private:
  void BindEvent(int id, platform::Event* event);
  void UnbindEvent(int id);

  platform::Event frameEvent_{platform::Event::Reset::Auto};
  platform::Event waitEvent_{platform::Event::Reset::Auto};
  platform::Event stopEvent_{platform::Event::Reset::Manual};
  platform::Event removeEvent_{platform::Event::Reset::Manual};
  platform::Event returnEvent_{platform::Event::Reset::Auto};
  int triggerCaps_ = 0;
  bool exposureRangeReadable_ = false;
  bool gainBoost_ = false;
  std::uint32_t clockSet_ = 0;
  std::unique_ptr<cmos::CCameraStoredHotPixels> storedHotPixels_;
  std::shared_ptr<CTempCtrl> tempCtrl_;
  std::recursive_mutex deviceLock_;
  // Held shared by reads without the device lock, alone where the handle or list entry changes.
  mutable std::shared_mutex handleLifetime_;
  char* ring_[2] = {nullptr, nullptr};
  int ringIds_[2] = {0, 0};
  CCamRawFrame frame_;
  ICamSignalReceiver* receiver_ = nullptr;
};

}  // namespace kvi::cdk
