#pragma once
// The device part of the RB/TK cameras (RB210, RB220, RB240, TK310, TK320,
// TK330): opening and preparing the device, binning with its image areas,
// hardware colour gains, exposure with its pixel clock and frame rate, the
// two-buffer capture ring and the frame wait that repairs the camera's hot
// pixels, and closing.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "convenience.h"
#include "platform/events.h"
#include "rbtk_geometry.h"
#include "timing_tables.h"

namespace cmos {

struct Ccmosdrv {
  class Hidden;
};

class Ccmosdrv::Hidden : public VRNConvenience {
 public:
  Hidden() = default;
  ~Hidden() override = default;
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;

  // The camera index is 1-based; false on failure, with OpenError() telling bus speed (1) or a
  // missing driver firmware path (2).
  bool OpenDevice(int cameraIndex, int model);
  void CloseDevice();

  bool IsBinningSupported(int binning) const;
  BinningArea GetBinningArea(int binning) const;
  bool SetBinningArea(int binning);
  void GetBinningImageSize(int binning, std::uint16_t* width, std::uint16_t* height) const;
  bool SelectBinning(int binning);

  void SnapGainsToList(double* red, double* green, double* blue) const;
  bool SetHardwareGains(double red, double green, double blue, bool restart);
  bool SetExposureAndClock(double exposureMs);

  // 0, 11 (the device refused to start), 16 (no buffers) or 0xFFFF.
  int StartCapture(bool continuous, bool allocate);
  void StopCapture(bool freeBuffers);
  // True when a frame was copied into the buffer (at most `capacity` bytes).
  bool WaitForImage(void* buffer, std::size_t capacity, std::uint32_t timeoutMs);

  // The timing look-ups over the current pass.
  double NextExposureStep(int binning, double exposureMs) const { return timing_.NextExposureStep(binning, exposureMs); }
  double FramePeriodForExposure(int binning, double exposureMs) const {
    return timing_.FramePeriodForExposure(binning, exposureMs);
  }
  int ExposureRangeForBinning(int binning, double* minimum, double* maximum) const {
    return timing_.ExposureRangeForBinning(binning, minimum, maximum);
  }
  void SetTimingPass(int pass) { timing_.SetPass(pass); }
  int TimingPass() const { return timing_.Pass(); }
  const CTimingTables& Timing() const { return timing_; }

  int OpenError() const { return openError_; }
  int BitDepth() const { return bitDepth_; }
  bool HwClipping() const { return hwClipping_; }
  int CurrentBinning() const { return binning_; }
  double MinimumExposure() const { return timing_.MinimumExposure(); }
  double MaximumExposure() const { return timing_.MaximumExposure(); }
  int FastestClock() const { return timing_.FastestClock() - timing_.Pass(); }
  int PixelClockLimit() const { return clockLimit_; }
  int CurrentPixelClock() const { return currentClock_; }
  double CurrentExposure() const { return currentExposure_; }
  double CurrentFrameRate() const { return frameRate_; }
  const std::vector<float>& GainList() const { return gains_; }
  const std::array<double, 3>& HardwareGains() const { return hardwareGains_; }
  const std::vector<HotPixel>& CameraHotPixels() const { return hotPixels_; }
  const std::vector<HotPixel>& BinnedHotPixels() const { return binnedHotPixels_; }
  bool PixelClockReset() const { return pixelClockReset_; }
  bool Capturing() const { return capturing_; }
  bool Continuous() const { return continuous_; }
  int CameraIndex() const { return cameraIndex_; }
  platform::Event& RemovalEvent() { return removeEvent_; }

 private:
  bool ReportError(int code, const char* call, int line);
  void LoadTimingTables(int rangeMinimum, int rangeMaximum);
  void ReadCameraHotPixels();
  void BindEvent(int id, platform::Event* event);
  void UnbindEvent(int id);
  void FreeRing();

  int cameraIndex_ = 0;
  int openError_ = 0;
  int bitDepth_ = 8;
  bool hwClipping_ = false;
  CTimingTables timing_;
  int binning_ = 1;
  int clockLimit_ = 0;
  int currentClock_ = 0;
  double currentExposure_ = 0;
  double frameRate_ = 0;
  std::vector<float> gains_;
  std::array<double, 3> hardwareGains_{};
  std::vector<HotPixel> hotPixels_;
  std::vector<HotPixel> binnedHotPixels_;
  platform::Event frameEvent_{platform::Event::Reset::Auto};
  platform::Event transferEvent_{platform::Event::Reset::Auto};
  platform::Event removeEvent_{platform::Event::Reset::Manual};
  platform::Event stopEvent_{platform::Event::Reset::Manual};
  // The frame wait, exposure changes and the capture stop; the stop event ends a wait first.
  std::recursive_mutex lock_;
  char* ring_[2] = {nullptr, nullptr};
  int ringIds_[2] = {0, 0};
  bool continuous_ = false;
  bool capturing_ = false;
  bool lastFrameOk_ = false;
  int transferFailures_ = 0;
  bool pixelClockReset_ = false;
};

}  // namespace cmos
